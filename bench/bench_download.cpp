// The updater's download of a large archive from a loopback HTTP server,
// compared in the same run with curl fetching the same file, and its peak
// memory for two archive sizes. Each download is a child process (the
// updater's through bench-download-client), so both include a process start.
// Goals: the updater's throughput at least half of curl's; its peak memory the
// same for a 50 MB and a 200 MB archive (the body goes to the file as it
// comes). A summary with both medians follows the benchmark table.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <vector>

namespace {

// A fixture built on first use writes two pseudo-random archives into a temporary folder and
// starts a FileServer thread that serves them on a loopback port. Each benchmark iteration starts
// a child process (bench-download-client or curl) against a fixture URL and checks the written
// file's size. It then records the elapsed seconds in `seconds` and, for the updater, the peak KiB
// the client printed into `peakKiB`. main adds a default repetition count before the benchmark
// library reads the arguments, and summary reads both maps only after every benchmark has run.
constexpr qint64 MiB = 1024 * 1024;

// Serves the files of one folder over HTTP/1.0 with a Content-Length, reading
// each file in pieces as the socket drains. Runs on a thread of its own.
class FileServer : public QThread
{
public:
    explicit FileServer(QString folder) : m_folder(std::move(folder)) {}

    // Blocks until run() on the server thread has set the promise. A std::promise hands out its
    // future only once, so a second call throws std::future_error.
    quint16 port() { return m_port.get_future().get(); }

protected:
    void run() override
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port, which port() hands back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [&server, this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
        m_port.set_value(server.serverPort());
        // The thread's own event loop drives every socket; `server` lives on this stack until
        // quit() ends exec().
        exec();
    }

private:
    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, this] {
            // The request is gathered across readyRead calls in a dynamic property until the blank
            // line ending the headers arrives. The "file" property keeps a second response off the
            // same socket.
            QByteArray request = socket->property("request").toByteArray() + socket->readAll();
            socket->setProperty("request", request);
            if (!request.contains("\r\n\r\n") || socket->property("file").isValid())
                return;
            // Takes the second word of the request line, so "GET /guncel-50.zip HTTP/1.0" gives
            // "/guncel-50.zip"; mid(1) drops the slash.
            const QByteArray path = request.split(' ').value(1);
            // Parented to the socket, the file is deleted with it after the disconnect.
            auto *file = new QFile(QDir(m_folder).filePath(QString::fromUtf8(path.mid(1))), socket);
            socket->setProperty("file", true);
            if (!file->open(QIODevice::ReadOnly)) {
                socket->write("HTTP/1.0 404 Not Found\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\nContent-Length: "
                          + QByteArray::number(file->size()) + "\r\n\r\n");
            auto feed = [socket, file] {
                // Keeps no more than about 2 MiB waiting in the socket, topped up in 512 KiB reads
                // on each bytesWritten, so the server's memory does not grow with the file. With
                // 1.9 MiB pending, one more read makes 2.4 MiB and the loop stops.
                while (socket->bytesToWrite() < 2 * MiB && !file->atEnd())
                    socket->write(file->read(512 * 1024));
                // In HTTP/1.0 the closed connection ends the body; disconnectFromHost still sends
                // the pending bytes first.
                if (file->atEnd() && socket->state() == QAbstractSocket::ConnectedState)
                    socket->disconnectFromHost();
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
            // The first fill; later ones come from bytesWritten.
            feed();
        });
    }

    QString m_folder;
    std::promise<quint16> m_port;
};

struct Fixture
{
    // `dir` is declared before `server`, so its path exists when the server is built.
    Fixture() : server(dir.path())
    {
        for (int mb : {50, 200}) {
            QFile f(dir.filePath(QStringLiteral("guncel-%1.zip").arg(mb)));
            f.open(QIODevice::WriteOnly);
            QByteArray block(MiB, Qt::Uninitialized);
            // An xorshift generator restarted for each size, so the 200 MB archive begins with the
            // 50 MB one's bytes.
            quint32 x = 2463534242u;
            for (int i = 0; i < mb; ++i) {
                for (qsizetype j = 0; j < block.size(); ++j) {
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    block[j] = char(x);
                }
                f.write(block);
            }
        }
        server.start();
        // No url() is built before the listening port is known.
        port = server.port();
    }
    ~Fixture()
    {
        // quit() ends exec() in run(), and wait() joins the thread before the QThread is
        // destroyed.
        server.quit();
        server.wait();
    }

    QString url(int mb) const { return QStringLiteral("http://127.0.0.1:%1/guncel-%2.zip").arg(port).arg(mb); }
    QString target() const { return out.filePath(QStringLiteral("guncel.zip")); }

    QTemporaryDir dir;
    QTemporaryDir out;
    FileServer server;
    quint16 port = 0;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Seconds per download and peak memory, by tool and size, for the summary.
std::map<std::pair<std::string, int>, std::vector<double>> seconds;
std::map<int, long> peakKiB;

void UpdaterDownload(benchmark::State &state)
{
    const int mb = int(state.range(0));
    Fixture &f = fixture();
    const QString client =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-download-client"));
    long peak = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess p;
        p.start(client, {f.url(mb), f.target()});
        // Ten minutes at most; the size must be exact, e.g. 50 gives 52,428,800 bytes.
        if (!p.waitForFinished(600000) || p.exitCode() != 0 || QFileInfo(f.target()).size() != mb * MiB) {
            state.SkipWithError("the updater's download failed");
            break;
        }
        const double s = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        seconds[{"updater", mb}].push_back(s);
        // The client prints "<ms> <KiB>", and value(1) is the KiB field. A missing field turns
        // into 0.
        peak = std::max(peak, p.readAllStandardOutput().trimmed().split(' ').value(1).toLong());
        QFile::remove(f.target());
    }
    // Each repetition calls this function again, so the largest peak across all of them is kept.
    peakKiB[mb] = std::max(peakKiB[mb], peak);
    // The byte count lets the library report throughput per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * mb * MiB);
    state.counters["peak_rss_MiB"] = double(peak) / 1024.0;
}

void CurlDownload(benchmark::State &state)
{
    const int mb = int(state.range(0));
    Fixture &f = fixture();
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        state.SkipWithError("curl is missing (scripts/setup.sh --bench)");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess p;
        p.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), f.target(), f.url(mb)});
        if (!p.waitForFinished(600000) || p.exitCode() != 0 || QFileInfo(f.target()).size() != mb * MiB) {
            state.SkipWithError("curl's download failed");
            break;
        }
        const double s = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        seconds[{"curl", mb}].push_back(s);
        QFile::remove(f.target());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * mb * MiB);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Five runs give v[2]; four give the mean of v[1] and v[2].
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void summary()
{
    const double curl = median(seconds[{"curl", 200}]);
    const double updater = median(seconds[{"updater", 200}]);
    if (curl <= 0 || updater <= 0)
        return;
    // Throughput is the inverse of time, so curl 0.4 s against updater 0.8 s gives 0.50, which
    // counts as met.
    const double ratio = curl / updater; // updater's throughput / curl's
    std::printf("\nDownload of a 200 MB archive on loopback, medians of %zu and %zu runs:\n",
                seconds[{"curl", 200}].size(), seconds[{"updater", 200}].size());
    std::printf("  curl     %7.3f s  %7.1f MB/s\n", curl, 200.0 / curl);
    std::printf("  updater  %7.3f s  %7.1f MB/s  = %.2f of curl's throughput (goal: at least 0.50) %s\n", updater,
                200.0 / updater, ratio, ratio >= 0.5 ? "met" : "NOT MET");
    const double small = double(peakKiB[50]) / 1024.0;
    const double large = double(peakKiB[200]) / 1024.0;
    std::printf("Updater's peak memory (VmHWM): 50 MB archive %.1f MiB, 200 MB archive %.1f MiB "
                "(goal: independent of the size) %s\n",
                small, large, std::abs(large - small) < 8.0 ? "met" : "NOT MET");
}

} // namespace

BENCHMARK(CurlDownload)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(UpdaterDownload)->Arg(200)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A median needs several runs: five unless told otherwise.
    std::vector<char *> args(argv, argv + argc);
    // Kept in a named string that outlives Initialize, so the pointer pushed into args stays
    // valid.
    std::string repetitions = "--benchmark_repetitions=5";
    if (std::none_of(args.begin(), args.end(),
                     [](const char *a) { return std::string_view(a).starts_with("--benchmark_repetitions"); }))
        args.push_back(repetitions.data());
    int count = int(args.size());
    // The count goes by pointer because Initialize removes the flags it consumes from the list.
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after every benchmark, so the maps hold all repetitions.
    summary();
    return 0;
}
