// The `gonder` hand-over as a whole process (the console started, its start
// sequence, the order and the payment start against the stand-in service,
// the outcome written) with 1,000 and with 1,000,000 receipts in the store:
// the indexes must keep the larger store as fast as the small one.
#include "benchsupport.h"
#include "store/localstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <map>

namespace {

// A folder with the console and a store of `receipts` sent receipts (two
// lines each) of which the newest is unsent again before every run.
struct HandOverFolder : ServiceFolder
{
    explicit HandOverFolder(int receipts)
    {
        QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::ConsoleProgram),
                    zelta::programPath(dir.path(), zelta::ConsoleProgram));
        {
            LocalStore store(dir.path()); // the store's own schema and indexes
        }
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
        db.setDatabaseName(zelta::storeFilePath(dir.path()));
        db.open();
        QSqlQuery q(db);
        auto run = [&q](const QString &sql) {
            if (!q.exec(sql)) {
                std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
                std::exit(1);
            }
        };
        run("PRAGMA synchronous=OFF");
        run("BEGIN");
        run(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO fis (order_code, order_date, discount_amount, payment_type, payment_method, installment,"
                " serial_no, yazilimid, gonderildimi, toplam, indirim, geneltoplam, nakit, POS, gidencevap, gelencevap)"
                " SELECT printf('2%013d', i), '2025-01-01 12:00:00', 0, 'POS', 'CASH', '0', 'PC2024A000001', i, '1',"
                " 100, 0, 100, 40, 60, 'sent', 'answered' FROM n")
                .arg(receipts));
        run("INSERT INTO fisdetayi (order_code, urun_id, sku, Title, vat_include, price, quantity, tax_rate, unit,"
            " product_type, discount_value, yazilimid) SELECT order_code, '1', '8690000000011', 'ÇAY', 1, 25, 2, 10,"
            " 'ADET', 'PHYSICALLY', '0', yazilimid FROM fis");
        run("INSERT INTO fisdetayi (order_code, urun_id, sku, Title, vat_include, price, quantity, tax_rate, unit,"
            " product_type, discount_value, yazilimid) SELECT order_code, '2', '8690000000028', 'SİMİT', 1, 25, 2, 10,"
            " 'ADET', 'PHYSICALLY', '0', yazilimid FROM fis");
        run("COMMIT");
        q.finish();
        db.close();
    }

    void markNewestUnsent()
    {
        QSqlDatabase db = QSqlDatabase::database("fill");
        db.open();
        QSqlQuery(db).exec("UPDATE fis SET gonderildimi = '0' WHERE id = (SELECT MAX(id) FROM fis)");
        db.close();
    }
};

void GonderHandOver(benchmark::State &state)
{
    static std::map<int, std::unique_ptr<HandOverFolder>> folders;
    auto &f = folders[int(state.range(0))];
    if (!f)
        f = std::make_unique<HandOverFolder>(int(state.range(0)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (auto _ : state) {
        state.PauseTiming();
        f->markNewestUnsent();
        QProcess console;
        console.setProcessEnvironment(env);
        state.ResumeTiming();
        console.start(zelta::programPath(f->dir.path(), zelta::ConsoleProgram), {"gonder"});
        if (!console.waitForFinished(60000) || console.exitCode() != 0)
            state.SkipWithError("the console did not finish the hand-over");
    }
    state.counters["receipts"] = double(state.range(0));
}

} // namespace

BENCHMARK(GonderHandOver)
    ->Arg(1000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
