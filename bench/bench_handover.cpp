// The `gonder` hand-over as a whole process (the console started, its start
// sequence, the order and the payment start against the stand-in service,
// the outcome written) with 1,000 and with 1,000,000 receipts in the store:
// the indexes must keep the larger store as fast as the small one.
#include "benchsupport.h"
#include "consolecopy.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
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
        zelta::testing::copyConsoleInto(dir.path());
        fillStore(dir.path(), receipts);
    }

    void markNewestUnsent()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "mark");
            db.setDatabaseName(zelta::storeFilePath(dir.path()));
            db.open();
            QSqlQuery(db).exec("UPDATE fis SET gonderildimi = '0' WHERE id = (SELECT MAX(id) FROM fis)");
        }
        QSqlDatabase::removeDatabase("mark");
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
