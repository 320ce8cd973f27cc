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
        auto store = zelta::store::Store::open(dir->path());
        zelta::store::ReceiptHeader h;
        h.orderDate = QDateTime::currentDateTime();
        h.total = 10.0;
        if (!store || !store->appendReceipt(h, {zelta::store::ReceiptLine(), zelta::store::ReceiptLine()})) {
            std::fprintf(stderr, "the unsent receipt was not written\n");
            std::exit(1);
        }
    }
    return *dir;
}

void NewestUnsentWithLines(benchmark::State &state)
{
    QTemporaryDir &dir = folderWith(int(state.range(0)));
    for (auto _ : state) {
        auto store = zelta::store::Store::open(dir.path()); // each action opens the store anew
        const auto receipt = store ? store->newestUnsentReceipt()
                                   : zelta::store::StoreResult<std::optional<zelta::store::StoredReceipt>>(
                                       zelta::failure(store.error(), store.kind()));
        if (!receipt || !receipt->has_value()) {
            state.SkipWithError("no unsent receipt");
            break;
        }
        benchmark::DoNotOptimize(store->receiptLines((*receipt)->orderCode));
    }
    state.counters["receipts"] = double(state.range(0));
}

void AppendReceipt(benchmark::State &state)
{
    QTemporaryDir &dir = folderWith(int(state.range(0)));
    zelta::store::ReceiptHeader h;
    h.orderDate = QDateTime::currentDateTime();
    h.paymentMethod = QStringLiteral("CASH");
    h.total = 90.0;
    h.cash = 90.0;
    zelta::store::ReceiptLine line;
    line.productId = QStringLiteral("7");
    line.title = QStringLiteral("LAHMACUN");
    line.price = 45.0;
    line.quantity = 2.0;
    for (auto _ : state) {
        auto store = zelta::store::Store::open(dir.path());
        if (!store || !store->appendReceipt(h, {line, line}))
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
