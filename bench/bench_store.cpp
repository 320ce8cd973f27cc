// The store's hand-over queue with 1,000 and with 1,000,000 receipts: the
// newest unsent receipt with its lines, and a receipt appended. The indexes
// keep both independent of the history: the two sizes should take about the
// same time.
#include "benchsupport.h"

#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

#include <map>

namespace {

QTemporaryDir &folderWith(int receipts)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto &dir = folders[receipts];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        fillStore(dir->path(), receipts);
        // One unsent receipt among them, as the exporter leaves it.
        LocalStore store(dir->path());
        ReceiptHeader h;
        h.orderDate = QDateTime::currentDateTime();
        h.toplam = 10.0;
        store.appendReceipt(h, {ReceiptLine(), ReceiptLine()});
    }
    return *dir;
}

void NewestUnsentWithLines(benchmark::State &state)
{
    QTemporaryDir &dir = folderWith(int(state.range(0)));
    for (auto _ : state) {
        LocalStore store(dir.path()); // each action opens the store anew
        const std::optional<StoredReceipt> receipt = store.newestUnsentReceipt();
        if (!receipt)
            state.SkipWithError("no unsent receipt");
        benchmark::DoNotOptimize(store.receiptLines(receipt->orderCode));
    }
    state.counters["receipts"] = double(state.range(0));
}

void AppendReceipt(benchmark::State &state)
{
    QTemporaryDir &dir = folderWith(int(state.range(0)));
    ReceiptHeader h;
    h.orderDate = QDateTime::currentDateTime();
    h.paymentMethod = QStringLiteral("CASH");
    h.toplam = 90.0;
    h.nakit = 90.0;
    ReceiptLine line;
    line.urunId = QStringLiteral("7");
    line.title = QStringLiteral("LAHMACUN");
    line.price = 45.0;
    line.quantity = 2.0;
    for (auto _ : state) {
        LocalStore store(dir.path());
        if (!store.appendReceipt(h, {line, line}))
            state.SkipWithError("append failed");
    }
    state.counters["receipts"] = double(state.range(0));
}

} // namespace

BENCHMARK(NewestUnsentWithLines)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AppendReceipt)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
