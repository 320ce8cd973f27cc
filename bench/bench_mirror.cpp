// A product-list refresh of 10,000 products (the stand-in service's answer,
// read, and written into the mirror in one transaction), against its parts:
// fetching the answer, reading it, mapping it to rows, writing the rows. The
// store's part should not dominate.
#include "benchsupport.h"
#include "json/jsonreader.h"
#include "paycell/service.h"
#include "store/store.h"
#include "synchronisation/mirrors.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace zelta;

namespace {

constexpr int Products = 10000;

ServiceFolder &folder()
{
    static ServiceFolder f({"--products", QString::number(Products)});
    return f;
}

void ProductRefresh(benchmark::State &state)
{
    ServiceFolder &f = folder();
    for (auto _ : state) {
        // Each pass runs the whole refresh. A pass is marked failed when nothing was stored or the
        // item count differs from Products.
        const sync::RefreshResult r = sync::refreshMirror(*f.session, sync::productsMirror());
        if (!r.stored || r.items.size() != Products)
            state.SkipWithError("the refresh failed");
    }
    state.counters["products"] = Products;
}

void ParseProductList(benchmark::State &state)
{
    ServiceFolder &f = folder();
    // The answer is fetched once, before the loop, so only reading it is timed.
    const paycell::Reply reply = f.session->client().send(paycell::productListRequest(f.session->token()));
    for (auto _ : state) {
        const json::Value root = json::readDocument(reply.body).value;
        benchmark::DoNotOptimize(root);
    }
    state.counters["bytes"] = double(reply.body.size());
}

void MapProductRows(benchmark::State &state)
{
    ServiceFolder &f = folder();
    const paycell::Reply reply = f.session->client().send(paycell::productListRequest(f.session->token()));
    // Reading happens once outside the loop, so only mapping the items to rows is timed.
    const json::Array items = json::readDocument(reply.body).value.toArray();
    for (auto _ : state) {
        const QList<QVariantList> rows = sync::mirrorRows(sync::productsMirror(), items);
        benchmark::DoNotOptimize(rows);
    }
}

void FetchProductList(benchmark::State &state)
{
    ServiceFolder &f = folder();
    for (auto _ : state) {
        const paycell::Reply reply = f.session->client().send(paycell::productListRequest(f.session->token()));
        benchmark::DoNotOptimize(reply);
    }
}

void WriteProductMirror(benchmark::State &state)
{
    ServiceFolder &f = folder();
    const paycell::Reply reply = f.session->client().send(paycell::productListRequest(f.session->token()));
    const sync::Mirror &mirror = sync::productsMirror();
    const QList<QVariantList> rows = sync::mirrorRows(mirror, json::readDocument(reply.body).value.toArray());
    const QStringList columns = sync::mirrorColumns(mirror);
    for (auto _ : state) {
        // The store is opened anew on every pass, so its opening cost counts along with the write.
        // The rows were mapped once before the loop.
        auto store = zelta::store::Store::open(f.dir.path());
        if (!store || !store->replaceMirror(QLatin1String(mirror.table), columns, rows))
            state.SkipWithError("the mirror was not written");
    }
}

} // namespace

BENCHMARK(FetchProductList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteProductMirror)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProductRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseProductList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MapProductRows)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // The application object is created before any benchmark runs, so the lazily built
    // ServiceFolder and the stores are made while it exists.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
