// GÜNÜN SATIŞLARI on a store of 100,000 receipts spread over 100 days (1,000
// on the chosen day, each with its journal rows, half of them with a payment
// result): the time from opening the window to the day's totals, and to the
// first paint of the list. Run offscreen by scripts/bench.sh.
#include "benchsupport.h"
#include "daysalesdialog.h"
#include "handover/daysales.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

constexpr int Receipts = 100000;
constexpr int Days = 100;
const QDate FirstDay(2025, 1, 1);
// A day in the middle of the history.
const QDate ChosenDay = FirstDay.addDays(57);

void run(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        std::exit(1);
    }
}

// The store: fillStore's sent receipts moved onto 100 days (receipt id modulo
// 100 is its day, spread from 08:00 over twelve hours), an order row and a
// payment row in the send journal for each, and a stored payment result for
// every second one.
QTemporaryDir &storeFolder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (dir)
        return *dir;
    dir = std::make_unique<QTemporaryDir>();
    fillStore(dir->path(), Receipts);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "days");
        db.setDatabaseName(zelta::storeFilePath(dir->path()));
        db.open();
        QSqlQuery q(db);
        run(q, "PRAGMA synchronous=OFF");
        run(q, "BEGIN");
        run(q, QStringLiteral("UPDATE fis SET order_date = strftime('%Y-%m-%d %H:%M:%S', '")
                   + FirstDay.toString("yyyy-MM-dd")
                   + QStringLiteral(" 08:00:00', '+' || (id % %1) || ' days', '+' || ((id / %1) * 43) || ' seconds')")
                         .arg(Days));
        for (const char *step : {"siparis", "odeme1"}) {
            run(q, QStringLiteral("INSERT INTO gonderimgunlugu (fis_id, order_code, adim, deneme, giden, baslangic,"
                                  " durum, cevap, bitis) SELECT id, order_code, '%1', 1, '{}', order_date || '.000',"
                                  " '200', '{\"status\":\"OK\"}', order_date || '.500' FROM fis")
                       .arg(QLatin1String(step)));
        }
        run(q, "INSERT INTO tahsilatsonucu (fis_id, order_code, durum, cevap, sorguzamani) SELECT id, order_code,"
               " '200', '{\"order_code\":\"' || order_code || '\",\"status\":\"SUCCESS\",\"paid_amount\":100}',"
               " order_date || '.900' FROM fis WHERE id % 2 = 0");
        run(q, "COMMIT");
        run(q, QStringLiteral("SELECT count(*) FROM fis WHERE order_date >= '%1' AND order_date < '%2'")
                   .arg(ChosenDay.toString("yyyy-MM-dd"), ChosenDay.addDays(1).toString("yyyy-MM-dd")));
        if (!q.next() || q.value(0).toInt() != Receipts / Days) {
            std::fprintf(stderr, "the chosen day does not hold %d receipts\n", Receipts / Days);
            std::exit(1);
        }
    }
    QSqlDatabase::removeDatabase("days");
    return *dir;
}

// Notes the first paint of a widget.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void OpenTheDay(benchmark::State &state)
{
    QTemporaryDir &dir = storeFolder();
    zelta::ConsoleSession session(dir.path());
    double totalsMs = 0;
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        zelta::gui::DaySalesDialog dialog(
            session, [] { return zelta::paycell::Credentials(); }, nullptr, ChosenDay);
        dialog.resize(zelta::gui::DaySalesDialog::DesignSize);
        const qint64 totalsNs = clock.nsecsElapsed();
        PaintWatch watch;
        auto *list = dialog.findChild<QTableView *>("satislar");
        list->viewport()->installEventFilter(&watch);
        dialog.show();
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        totalsMs += double(totalsNs) / 1e6;
        rows = dialog.model().rowCount();
        if (dialog.totals().sent.count + dialog.totals().failed.count + dialog.totals().pending.count != rows) {
            state.SkipWithError("the totals do not count the listed sales");
            break;
        }
    }
    state.counters["rows"] = rows;
    state.counters["receipts"] = Receipts;
    // From opening to the totals under the list; the iteration time is to the
    // list's first paint.
    state.counters["totals_ms"] = benchmark::Counter(totalsMs / double(state.iterations()));
}

// The store's part of it: opening the store, the day's list, the day's totals.
void DayQueries(benchmark::State &state)
{
    QTemporaryDir &dir = storeFolder();
    double openMs = 0, listMs = 0, totalsMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto store = zelta::store::Store::open(dir.path());
        if (!store) {
            state.SkipWithError("the store did not open");
            break;
        }
        openMs += clock.nsecsElapsed() / 1e6;
        clock.restart();
        const auto sales = zelta::handover::daySales(*store, ChosenDay);
        listMs += clock.nsecsElapsed() / 1e6;
        clock.restart();
        const zelta::handover::DayTotals totals = zelta::handover::dayTotals(sales.valueOr({}));
        benchmark::DoNotOptimize(totals);
        totalsMs += clock.nsecsElapsed() / 1e6;
        if (!sales || sales->size() != Receipts / Days) {
            state.SkipWithError("the day was not read");
            break;
        }
    }
    const double n = double(state.iterations());
    state.counters["open_ms"] = openMs / n;
    state.counters["list_ms"] = listMs / n;
    state.counters["totals_ms"] = totalsMs / n;
}

} // namespace

BENCHMARK(DayQueries)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(OpenTheDay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
