// The JSON reader against the libraries a C++ developer would otherwise pick,
// each building its full tree from the same generated documents: a 10 MB
// product list and a 1 KB device status answer.
#include "json/jsonreader.h"

#include <QJsonDocument>
#include <QString>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <string>

namespace {

// A product list shaped like the service's answer, about `bytes` long.
std::string productList(std::size_t bytes)
{
    // The list starts as "[" and the loop appends one product object per pass until the string
    // reaches `bytes`, so it overshoots by at most one object plus the closing bracket; with
    // `bytes` 0 or 1 the loop never runs and the result is "[]".
    std::string out = "[";
    for (int i = 1; out.size() < bytes; ++i) {
        // A comma goes before every object except the first, which keeps the array valid JSON.
        if (i > 1)
            out += ',';
        const std::string n = std::to_string(i);
        // The sku is "869" followed by n zero-padded to ten digits, so i = 42 gives
        // "8690000000042"; price is i % 500 plus ".5", so i = 742 gives 242.5; stock is null for
        // every seventh product and i % 300 otherwise, so parsers meet escapes, non-ASCII text,
        // nulls and both number kinds.
        out += "{\"id\":" + n + ",\"code\":\"URN-" + n + "\",\"title\":\"Ürün " + n + " Türk Kahvesi\",\"sku\":\"869"
               + std::string(10 - std::min<std::size_t>(10, n.size()), '0') + n
               + "\",\"description\":\"Orta şekerli, lokum ile \\\"özel\\\"\",\"unit\":\"ADET\","
                 "\"product_type\":\"PRODUCT\",\"tax_rate\":10,\"is_available\":true,\"purchase_price\":25.03,"
                 "\"price\":"
               + std::to_string(i % 500)
               + ".5,\"price_1\":43.23,\"price_2\":40.95,\"price_with_tax\":50.05,"
                 "\"stock_alert\":10,\"stock\":"
               + (i % 7 == 0 ? std::string("null") : std::to_string(i % 300))
               + ",\"is_weighed\":false,\"is_various\":false}";
    }
    return out + "]";
}

// A device status answer with the device's details, about 1 KB.
std::string deviceStatus()
{
    // The \" sequences stay as backslash-quote inside the raw literals, so the JSON text carries
    // escaped quotes for the parsers to decode.
    return R"({"batery_status":87,"app_version":"2.4.1","online_status":true,"serial_no":"PC2024A000001",)"
           R"("terminal_id":"PT010001","title":"Kasa 1","status":"ACTIVE","mode":"INTEGRATED","branch_id":301,)"
           R"("branch_code":"001.01.A000001","branch_name":"Merkez Şube","created_at":"2024-03-12 10:15:00",)"
           R"("last_seen":"2026-12-12 16:40:05","signal":{"type":"wifi","strength":-61,"ssid":"Kasa-Ag"},)"
           R"("printer":{"paper":"OK","cover":"CLOSED","temperature":41.5},"battery":{"level":87,"charging":false,)"
           R"("health":"GOOD","cycles":412},"software":{"os":"Android 11","kernel":"4.19.157","apps":[{"name":)"
           R"("paycell","version":"2.4.1"},{"name":"fiscal","version":"1.9.12"},{"name":"launcher","version":)"
           R"("3.1.0"}]},"limits":{"daily":50000.0,"single":10000.0,"currency":"TRY"},"location":{"lat":41.0082,)"
           R"("lon":28.9784,"accuracy":12.5},"flags":[true,false,null,true],"note":"Günlük kapanış 23:59'da )"
           R"(yapılır; \"Z raporu\" otomatik.","counters":{"sales":128,"refunds":3,"voids":1,"offline":0},)"
           R"("updated_at":"2026-12-12T16:40:05+03:00","pad":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})";
}

// The function-local statics build each document once, on the first call, and every benchmark then
// shares them; `which` 0 selects the product list and any other value the status answer.
const std::string &document(int which)
{
    static const std::string list = productList(10 * 1024 * 1024);
    static const std::string status = deviceStatus();
    return which == 0 ? list : status;
}

// Bytes processed are iterations times the document size, so the report shows throughput; the
// label follows range(0) in the same way document() does.
void setBytes(benchmark::State &state, const std::string &doc)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
    state.SetLabel(state.range(0) == 0 ? "product list 10 MB" : "device status 1 KB");
}

void Reader(benchmark::State &state)
{
    const std::string &doc = document(int(state.range(0)));
    // The UTF-16 text is decoded once, outside the timed loop, so only readDocument is measured
    // here.
    const QString text = QString::fromUtf8(doc.data(), qsizetype(doc.size()));
    for (auto _ : state) {
        // Only the tree in `.value` is kept, and it is destroyed at the end of each pass, so
        // freeing it is timed too.
        zelta::json::Value root = zelta::json::readDocument(text).value;
        benchmark::DoNotOptimize(root);
    }
    setBytes(state, doc);
}

// As the console reads an answer: the UTF-8 bytes decoded first.
void ReaderFromUtf8(benchmark::State &state)
{
    const std::string &doc = document(int(state.range(0)));
    for (auto _ : state) {
        // Decoding inside the loop adds the UTF-8 to UTF-16 conversion to every pass, unlike
        // Reader.
        const QString text = QString::fromUtf8(doc.data(), qsizetype(doc.size()));
        zelta::json::Value root = zelta::json::readDocument(text).value;
        benchmark::DoNotOptimize(root);
    }
    setBytes(state, doc);
}

void NlohmannJson(benchmark::State &state)
{
    const std::string &doc = document(int(state.range(0)));
    for (auto _ : state) {
        // nlohmann parses the std::string bytes directly, with no decoding step.
        nlohmann::json root = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(root);
    }
    setBytes(state, doc);
}

void QJsonDocumentParse(benchmark::State &state)
{
    const std::string &doc = document(int(state.range(0)));
    // The QByteArray copy is made once, before the loop, so fromJson alone is timed.
    const QByteArray bytes(doc.data(), qsizetype(doc.size()));
    for (auto _ : state) {
        QJsonDocument root = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(root);
    }
    setBytes(state, doc);
}

void RapidJson(benchmark::State &state)
{
    const std::string &doc = document(int(state.range(0)));
    for (auto _ : state) {
        // A fresh Document each pass rebuilds and frees the tree every iteration, like the other
        // benchmarks' locals.
        rapidjson::Document root;
        root.Parse(doc.data(), doc.size());
        benchmark::DoNotOptimize(root);
    }
    setBytes(state, doc);
}

} // namespace

// Arg(0) runs the 10 MB list and Arg(1) the 1 KB status answer.
BENCHMARK(Reader)->Arg(0)->Arg(1);
BENCHMARK(ReaderFromUtf8)->Arg(0)->Arg(1);
BENCHMARK(NlohmannJson)->Arg(0)->Arg(1);
BENCHMARK(QJsonDocumentParse)->Arg(0)->Arg(1);
BENCHMARK(RapidJson)->Arg(0)->Arg(1);

// BENCHMARK_MAIN supplies main(), which runs the registered benchmarks without creating a
// QCoreApplication.
BENCHMARK_MAIN();
