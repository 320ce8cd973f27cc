// The download against a real HTTP server on loopback.
#include "download.h"
#include "scriptedhttpserver.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using zelta::testing::ScriptedHttpServer;
using zelta::updater::Download;

using Answer = ScriptedHttpServer::Answer;
using Piece = ScriptedHttpServer::Piece;
// Registering Answer as a metatype lets it serve as a QTest data column and as a QFETCH target.
Q_DECLARE_METATYPE(zelta::testing::ScriptedHttpServer::Answer)

namespace {

// Bytes that look like an archive: no piece of them starts with "HTTP".
QByteArray body(qsizetype size)
{
    // Makes deterministic bytes from a fixed seed, so body(n).left(m) equals body(m) for any m ≤
    // n.
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Only the state's top byte is used for each output byte.
        data[i] = char(x >> 24);
    }
    return data;
}

// `text` with "%1" (if any) replaced by `port`.
QString withPort(QString text, quint16 port)
{
    return text.replace(QLatin1String("%1"), QString::number(port));
}

// lengthLine(5) gives "Content-Length: 5\r\n"; the `name` parameter lets a test change the
// header's spelling, such as its case or the blank after the colon.
QByteArray lengthLine(qsizetype n, const QByteArray &name = "Content-Length: ")
{
    return name + QByteArray::number(n) + "\r\n";
}

// How long a test waits for what must come: generous, for a loaded machine.
constexpr int Patience = 30000;

} // namespace

// QtTest runs init before each data row and cleanup after it, so each row gets a new folder,
// server, Download and set of spies.
class TestDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void requestBytes_data();
    void requestBytes();
    void endOfTransfer_data();
    void endOfTransfer();
    void redirects_data();
    void redirects();
    void connectionErrors_data();
    void connectionErrors();
    void bodyIsWrittenAsItArrives();
    void progressAtMostOncePerSecond();
    void abortDeletesTheFile();
    void bounds_data();
    void bounds();

private:
    void startAndWait(const QString &url);
    QByteArray fileContent() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<Download> m_download;
    std::unique_ptr<QSignalSpy> m_finished;
    std::unique_ptr<QSignalSpy> m_failed;
    QString m_file;
    // m_done, m_loaded and m_progress hold every text or value emitted by doneShown, loadedShown
    // and progressShown, in the order they were emitted.
    QStringList m_done;
    QStringList m_loaded;
    QList<int> m_progress;
};

void TestDownload::init()
{
    // A new temporary folder for each row, so a file left by one row is never read by the next.
    m_dir = std::make_unique<QTemporaryDir>();
    m_file = m_dir->filePath("guncel.zip");
    m_server = std::make_unique<ScriptedHttpServer>();
    m_download = std::make_unique<Download>();
    // The spies are built after the Download, so they watch this row's instance.
    m_finished = std::make_unique<QSignalSpy>(m_download.get(), &Download::finished);
    m_failed = std::make_unique<QSignalSpy>(m_download.get(), &Download::failed);
    m_done.clear();
    m_loaded.clear();
    m_progress.clear();
    connect(m_download.get(), &Download::doneShown, this, [this](const QString &t) { m_done << t; });
    connect(m_download.get(), &Download::loadedShown, this, [this](const QString &t) { m_loaded << t; });
    connect(m_download.get(), &Download::progressShown, this, [this](int p) { m_progress << p; });
}

void TestDownload::cleanup()
{
    // The spies go before the Download they watch, and the Download goes before the server it
    // talks to.
    m_finished.reset();
    m_failed.reset();
    m_download.reset();
    m_server.reset();
}

void TestDownload::startAndWait(const QString &url)
{
    m_download->start(url, m_file);
    // QTRY keeps the event loop running until the state leaves Running, and fails the test after
    // Patience ms.
    QTRY_VERIFY_WITH_TIMEOUT(m_download->state() != Download::State::Running, Patience);
    // Exactly one end, and it stays the only one.
    QTest::qWait(50);
    QCOMPARE(m_finished->count() + m_failed->count(), 1);
}

QByteArray TestDownload::fileContent() const
{
    // A missing file reads as "<no file>", so comparing it with an expected empty content fails.
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly))
        return "<no file>";
    return f.readAll();
}

void TestDownload::requestBytes_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("fileName");

    // Every request is expected to end with this same tail.
    const QByteArray rest = "Connection: close\r\nAccept: */*\r\nAccept-Encoding: binary\r\n\r\n";
    QTest::newRow("download address, www. dropped from the host")
        << "http://www.127.0.0.1:%1/bayi/zelta-pos-paycell/guncel.zip"
        << "GET /bayi/zelta-pos-paycell/guncel.zip HTTP/1.0\r\nHost: 127.0.0.1\r\n" + rest << "guncel.zip";
    QTest::newRow("upper-case scheme and www") << "HTTP://WWW.127.0.0.1:%1/a/b.zip"
                                               << "GET /a/b.zip HTTP/1.0\r\nHost: 127.0.0.1\r\n" + rest << "b.zip";
    // With no path in the URL, the name shown for the file is the host and port.
    QTest::newRow("no path after the host") << "http://127.0.0.1:%1"
                                            << "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n" + rest << "127.0.0.1:%1";
}

void TestDownload::requestBytes()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, request);
    QFETCH(QString, fileName);
    QSignalSpy fileShown(m_download.get(), &Download::fileNameShown);
    // A 200 head with a one-byte body, so that the download ends on its own.
    m_server->enqueue(Answer{{Piece{ScriptedHttpServer::head("200 OK") + "x"}}});
    startAndWait(withPort(url, m_server->port()));
    // Exactly one request, compared byte for byte with the expected one.
    QCOMPARE(m_server->requests(), QList<QByteArray>{request});
    QCOMPARE(fileShown.value(0).value(0).toString(), withPort(fileName, m_server->port()));
}

void TestDownload::endOfTransfer_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QByteArray>("file"); // expected content; null: not checked
    QTest::addColumn<QString>("loaded");  // lbl_Loaded at the end; null: not checked
    QTest::addColumn<bool>("fullBar");    // PB set to 100 at some point

    const QByteArray data = body(300 * 1024);
    const QByteArray half = data.left(data.size() / 2);
    using H = ScriptedHttpServer;

    // Pieces of 4096 bytes with 1 ms after each: about 77 pieces for the 300 KiB body plus head,
    // so the body arrives in many chunks.
    QTest::newRow("200 with Content-Length in many chunks")
        << H::inPieces(H::head("200 OK", lengthLine(data.size())) + data, 4096, 1) << true << data << "300 KB / 300 KB"
        << true;
    QTest::newRow("200 without Content-Length in many chunks")
        << H::inPieces(H::head("200 OK") + data, 4096, 1) << true << data << "300 KB / ?" << true;
    QTest::newRow("200 whole in one chunk") << Answer{{Piece{H::head("200 OK", lengthLine(5)) + "hello"}}} << true
                                            << QByteArray("hello") << "5 B / 5 B" << true;
    QTest::newRow("lower-case content-length, complete")
        << H::inPieces(H::head("200 OK", lengthLine(data.size(), "content-length: ")) + data, 8192, 1) << true << data
        << "300 KB / 300 KB" << true;
    // Lower-case "content-length" is recognised, so 150 KiB of a promised 300 KiB is a failure,
    // and the file keeps the half that came.
    QTest::newRow("lower-case content-length, cut short")
        << H::inPieces(H::head("200 OK", lengthLine(data.size(), "content-length: ")) + half, 8192, 1) << false << half
        << QString() << false;
    // Without the blank after the colon the length is not found: unknown size.
    QTest::newRow("Content-Length without blank, cut short")
        << H::inPieces(H::head("200 OK", lengthLine(data.size(), "Content-Length:")) + half, 8192, 1) << true << half
        << "150 KB / ?" << true;
    // The connection closes after 150 KiB of the 300 KiB promised: a failure that still leaves
    // those bytes in the file.
    QTest::newRow("server closes early") << H::inPieces(H::head("200 OK", lengthLine(data.size())) + half, 8192, 1)
                                         << false << half << QString() << false;
    // Five body bytes against a length of 3 fail, even though the file holds all five.
    QTest::newRow("more than Content-Length") << Answer{{Piece{H::head("200 OK", lengthLine(3)) + "hello"}}} << false
                                              << QByteArray("hello") << QString() << false;
    QTest::newRow("empty body, Content-Length 0")
        << Answer{{Piece{H::head("200 OK", lengthLine(0))}}} << true << QByteArray("") << "0 B / 0 B" << true;
    QTest::newRow("empty body, no Content-Length")
        << Answer{{Piece{H::head("200 OK")}}} << true << QByteArray("") << "0 B / ?" << true;
    // A 404 fails with an empty file, yet the bar is still expected to reach 100.
    QTest::newRow("404") << Answer{{Piece{H::head("404 Not Found", lengthLine(9)) + "not found"}}} << false
                         << QByteArray("") << QString() << true;
    QTest::newRow("500") << Answer{{Piece{H::head("500 Internal Server Error")}}} << false << QByteArray("")
                         << QString() << false;
    // A 301 is expected to fail without its Location being followed; only the 302 cases in
    // redirects go on to a second server.
    QTest::newRow("301") << Answer{{Piece{H::head("301 Moved", "Location: http://127.0.0.1:1/x\r\n")}}} << false
                         << QByteArray("") << QString() << false;
    QTest::newRow("302 without Location")
        << Answer{{Piece{H::head("302 Found")}}} << false << QByteArray("") << QString() << false;
    // However the network cuts the answer, its head is the head and the rest
    // is body.
    QTest::newRow("head split over two chunks")
        << Answer{{Piece{"HTTP/1.0 200 OK\r\nContent-Le", 300}, Piece{"ngth: 5\r\n\r\nhello"}}} << true
        << QByteArray("hello") << QString() << true;
    QTest::newRow("head split inside its blank line")
        << Answer{{Piece{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r", 300}, Piece{"\nhello"}}} << true
        << QByteArray("hello") << QString() << true;
    QTest::newRow("body chunk starting with HTTP")
        << Answer{{Piece{H::head("200 OK", lengthLine(10)) + "abc", 300}, Piece{"HTTPxyz"}}} << true
        << QByteArray("abcHTTPxyz") << QString() << true;
    // Bytes with no status line fail, and none of them reach the file.
    QTest::newRow("no head, only bytes") << Answer{{Piece{QByteArray(70 * 1024, 'x')}}} << false << QByteArray("")
                                         << QString() << false;
    // An answer with no pieces: the server closes the connection right after reading the request.
    QTest::newRow("no answer at all") << Answer{} << false << QByteArray("") << QString() << false;
}

void TestDownload::endOfTransfer()
{
    QFETCH(Answer, answer);
    QFETCH(bool, finished);
    QFETCH(QByteArray, file);
    QFETCH(QString, loaded);
    QFETCH(bool, fullBar);

    m_server->enqueue(answer);
    startAndWait(m_server->url("/bayi/zelta-pos-paycell/guncel.zip"));

    QCOMPARE(m_finished->count(), finished ? 1 : 0);
    QCOMPARE(m_download->state(), finished ? Download::State::Finished : Download::State::Failed);
    if (!finished)
        QVERIFY(!m_failed->value(0).value(0).toString().isEmpty());
    // "100%" is shown only for a finished transfer.
    QCOMPARE(m_done.contains("100%"), finished);
    if (!file.isNull())
        QCOMPARE(fileContent(), file);
    if (!loaded.isNull())
        QCOMPARE(m_loaded.value(m_loaded.size() - 1), loaded);
    QCOMPARE(m_progress.contains(100), fullBar);
}

void TestDownload::redirects_data()
{
    QTest::addColumn<QString>("location"); // %1: the second server's port
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QByteArray>("secondRequest"); // null: none expected

    QTest::newRow("absolute http location")
        << "http://127.0.0.1:%1/yeni/guncel.zip" << true
        << QByteArray("GET /yeni/guncel.zip HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      "Accept: */*\r\nAccept-Encoding: binary\r\n\r\n");
    // "https://" is not dropped: the port text is empty and reads as 0.
    QTest::newRow("https location") << "https://127.0.0.1:%1/yeni/guncel.zip" << false << QByteArray();
    // A relative location leaves the host empty: the connection fails.
    QTest::newRow("relative location") << "/yeni/guncel.zip" << false << QByteArray();
}

void TestDownload::redirects()
{
    QFETCH(QString, location);
    QFETCH(bool, finished);
    QFETCH(QByteArray, secondRequest);

    // A second server on its own port is the redirect target, and its answer is a 64 KiB body.
    ScriptedHttpServer second;
    const QByteArray data = body(64 * 1024);
    second.enqueue(
        ScriptedHttpServer::inPieces(ScriptedHttpServer::head("200 OK", lengthLine(data.size())) + data, 4096, 1));
    // The rest of the 302 is dropped; the old connection is not read further.
    m_server->enqueue(
        Answer{{Piece{ScriptedHttpServer::head("302 Found", "Location: " + withPort(location, second.port()).toUtf8()
                                                                + "\r\nContent-Length: 4\r\n")
                          + "junk",
                      2000}}});
    startAndWait(m_server->url("/bayi/zelta-pos-paycell/guncel.zip"));

    // The first server gets only the one request; the redirect is not sent back to it.
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_finished->count(), finished ? 1 : 0);
    QCOMPARE(m_progress.value(0), 100); // the 302 fills the bar
    if (secondRequest.isNull()) {
        QVERIFY(second.requests().isEmpty());
        QCOMPARE(fileContent(), QByteArray());
    } else {
        QCOMPARE(second.requests(), QList<QByteArray>{secondRequest});
        QCOMPARE(fileContent(), data);
    }
}

void TestDownload::connectionErrors_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("connects");

    // Listening on port 0 and then closing leaves a port on which nothing listens, so connecting
    // to it is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 freePort = closed.serverPort();
    closed.close();
    QTest::newRow("connection refused") << QString("http://127.0.0.1:%1/guncel.zip").arg(freePort) << true;
    // The .invalid top-level domain never resolves, so the name lookup fails.
    QTest::newRow("host not found") << QString("http://host.invalid/guncel.zip") << true;
    QTest::newRow("https address") << QString("https://127.0.0.1/guncel.zip") << false;
    QTest::newRow("port 0") << QString("http://127.0.0.1:0/guncel.zip") << false;
    QTest::newRow("empty port") << QString("http://127.0.0.1:/guncel.zip") << false;
}

void TestDownload::connectionErrors()
{
    QFETCH(QString, url);
    QFETCH(bool, connects);
    m_download->start(url, m_file);
    // An address without a usable port fails at once, without a connection.
    if (!connects)
        QCOMPARE(m_download->state(), Download::State::Failed);
    // Rows that do connect fail later, from the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(m_download->state() != Download::State::Running, Patience);
    QCOMPARE(m_download->state(), Download::State::Failed);
    QCOMPARE(m_failed->count(), 1);
    QCOMPARE(m_finished->count(), 0);
    // A failed start shows no done text at all, not even a percentage.
    QVERIFY(m_done.isEmpty());
}

void TestDownload::bodyIsWrittenAsItArrives()
{
    const QByteArray data = body(512 * 1024);
    const QByteArray head = ScriptedHttpServer::head("200 OK", lengthLine(data.size()));
    // The server holds the rest back until the test has looked.
    bool looked = false;
    m_server->enqueue(
        Answer{{Piece{head + data.left(200 * 1024)}, Piece{data.mid(200 * 1024), 0, [&] { return looked; }}}});
    m_download->start(m_server->url("/guncel.zip"), m_file);

    // While the server waits, the first part is on disk already.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(m_file).size(), qint64(200 * 1024), Patience);
    QCOMPARE(m_download->state(), Download::State::Running);
    // This releases the remaining 312 KiB.
    looked = true;
    QTRY_VERIFY_WITH_TIMEOUT(m_download->state() != Download::State::Running, Patience);
    QCOMPARE(m_download->state(), Download::State::Finished);
    QCOMPARE(fileContent(), data);
}

void TestDownload::progressAtMostOncePerSecond()
{
    // 25 pieces of 1 KB, each arriving 400 ms after the one before on the
    // download's clock, which the test drives: the progress shows once
    // 1000 ms have passed since it last did, then at the end.
    const QByteArray data = body(25 * 1024);
    const qsizetype total = data.size();
    qint64 now = 0;
    // The Download reads the time only through this clock, and `now` moves only inside the pieces'
    // conditions below.
    m_download->setClock([&now] { return now; });
    Answer answer{{Piece{ScriptedHttpServer::head("200 OK", lengthLine(total))}}};
    for (int i = 0; i < 25; ++i) {
        // Each piece once the download has taken in all before it.
        answer.pieces << Piece{data.mid(i * 1024, 1024), 0, [this, &now, i, total] {
                                   // Piece i goes out only once the Download knows the total and
                                   // holds exactly i KiB; the clock is then set to 400 × i ms. So
                                   // piece 3 arrives at 1200 ms, piece 24 at 9600 ms, and the end
                                   // of the transfer adds a second 9600.
                                   if (m_download->totalSize() != total || m_download->received() != i * 1024)
                                       return false;
                                   now = 400 * i;
                                   return true;
                               }};
    }
    m_server->enqueue(answer);
    QList<qint64> at;
    QStringList speeds;
    // Records the clock's time at each loadedShown, which is what the expected list is compared
    // with.
    connect(m_download.get(), &Download::loadedShown, this, [&] { at << now; });
    connect(m_download.get(), &Download::speedShown, this, [&](const QString &t) { speeds << t; });
    startAndWait(m_server->url("/guncel.zip"));
    QCOMPARE(m_download->state(), Download::State::Finished);

    // The first piece starts the count; then every third piece is 1200 ms on.
    // The last update is the end of the transfer.
    QCOMPARE(at, QList<qint64>({1200, 2400, 3600, 4800, 6000, 7200, 8400, 9600, 9600}));
    QVERIFY(speeds.first().endsWith(" B/saniye") || speeds.first().endsWith(" KB/saniye"));
    QCOMPARE(speeds.last(), QStringLiteral("0 Bit/saniye"));
    // The first done text is a percentage of one to three digits.
    QVERIFY(QRegularExpression("^\\d{1,3}%$").match(m_done.first()).hasMatch());
    QCOMPARE(m_done.last(), QStringLiteral("100%"));
}

void TestDownload::abortDeletesTheFile()
{
    const QByteArray data = body(64 * 1024);
    // The rest never comes: the download is aborted first.
    m_server->enqueue(Answer{{Piece{ScriptedHttpServer::head("200 OK", lengthLine(data.size())) + data.left(1000)},
                              Piece{data.mid(1000), 0, [] { return false; }}}});
    m_download->start(m_server->url("/guncel.zip"), m_file);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(m_file).size(), qint64(1000), Patience);
    // abort acts at once: the state is Failed and the file is gone as soon as the call returns,
    // without the event loop running.
    m_download->abort();
    QCOMPARE(m_download->state(), Download::State::Failed);
    QVERIFY(!QFile::exists(m_file));
    QCOMPARE(m_failed->count(), 1);
    // 100 ms of event loop, so that a late finished signal would be counted.
    QTest::qWait(100);
    QCOMPARE(m_finished->count(), 0);
}

void TestDownload::bounds_data()
{
    QTest::addColumn<QList<Answer>>("answers"); // %1 in a piece: the server's port
    QTest::addColumn<qint64>("freeSpace");      // -1: unknown
    QTest::addColumn<QString>("failure");       // a part of the reason
    QTest::addColumn<int>("requests");
    QTest::addColumn<qint64>("maxOnDisk"); // the file is never larger

    using H = ScriptedHttpServer;
    // The body is one byte over the 256 KiB limit set in bounds.
    const qint64 limit = 256 * 1024;
    const QByteArray data = body(limit + 1);
    // No pieces and close off: the connection stays open and nothing is ever sent.
    Answer silent;
    silent.close = false;
    // A head that promises 1000 bytes and then sends nothing, over a connection left open.
    Answer headOnly({Piece{H::head("200 OK", lengthLine(1000))}});
    headOnly.close = false;
    // 1000 of 5000 promised bytes, and then the connection stays open without sending more.
    Answer stallsHalfway({Piece{H::head("200 OK", lengthLine(5000)) + data.left(1000)}});
    stallsHalfway.close = false;
    // A head without Content-Length; with `repeat` set, this row expects the body to pass the
    // limit and the file to grow no larger than the limit.
    Answer endless({Piece{H::head("200 OK")}});
    endless.repeat = body(16 * 1024);
    // A 302 back to this same server; bounds fills in %1 with its port.
    const Answer loop({Piece{H::head("302 Found", "Location: http://127.0.0.1:%1/guncel.zip\r\n")}});

    // Each failure column is a fragment that the reason text must contain; the "1" matches the
    // 1000 ms stall timeout set in bounds.
    QTest::newRow("silent server") << QList<Answer>{silent} << qint64(-1) << "sunucu 1 saniyedir yanıt vermiyor" << 1
                                   << qint64(0);
    QTest::newRow("headers only") << QList<Answer>{headOnly} << qint64(-1) << "yanıt vermiyor" << 1 << qint64(0);
    QTest::newRow("stalls halfway") << QList<Answer>{stallsHalfway} << qint64(-1) << "yanıt vermiyor" << 1
                                    << qint64(1000);
    // A declared length far over the limit fails from the head alone, with nothing written.
    QTest::newRow("huge Content-Length") << QList<Answer>{Answer(
        {Piece{H::head("200 OK", "Content-Length: 999999999999\r\n") + data.left(100)}})}
                                         << qint64(-1) << "güncelleme dosyası çok büyük" << 1 << qint64(0);
    // A Content-Length of limit + 1 is refused before any body byte is written.
    QTest::newRow("Content-Length one above the limit")
        << QList<Answer>{H::inPieces(H::head("200 OK", lengthLine(data.size())) + data, 4096, 0)} << qint64(-1)
        << "çok büyük" << 1 << qint64(0);
    QTest::newRow("endless body") << QList<Answer>{endless} << qint64(-1) << "sınırını aşıyor" << 1 << limit;
    QTest::newRow("body above the limit without Content-Length")
        << QList<Answer>{H::inPieces(H::head("200 OK") + data, 4096, 0)} << qint64(-1) << "sınırını aşıyor" << 1
        << limit;
    // Three loop answers are queued, but only two requests are expected: the second 302 ends the
    // download.
    QTest::newRow("redirect loop") << QList<Answer>{loop, loop, loop} << qint64(-1) << "bir yönlendirmeden fazlası" << 2
                                   << qint64(0);
    // The probe reports 4999 free bytes for a 5000-byte length, so the download fails before
    // writing.
    QTest::newRow("disk too small") << QList<Answer>{Answer(
        {Piece{H::head("200 OK", lengthLine(5000)) + data.left(5000)}})}
                                    << qint64(4999) << "diskte yer yok" << 1 << qint64(0);
}

void TestDownload::bounds()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(qint64, freeSpace);
    QFETCH(QString, failure);
    QFETCH(int, requests);
    QFETCH(qint64, maxOnDisk);

    // Each answer is taken by value, so the %1 replacement edits the copy that is then queued.
    for (Answer answer : answers) {
        for (Piece &piece : answer.pieces)
            piece.data.replace("%1", QByteArray::number(m_server->port()));
        m_server->enqueue(answer);
    }
    m_download->setSizeLimit(256 * 1024);
    m_download->setStallTimeout(1000);
    if (freeSpace >= 0)
        m_download->setFreeSpaceProbe([freeSpace](const QString &) { return freeSpace; });
    startAndWait(m_server->url("/guncel.zip"));
    QCOMPARE(m_download->state(), Download::State::Failed);
    const QString reason = m_failed->value(0).value(0).toString();
    QVERIFY2(reason.contains(failure), qPrintable(reason));
    QCOMPARE(m_server->requests().size(), requests);
    // A missing file has size 0, which passes for every row.
    QVERIFY2(QFileInfo(m_file).size() <= maxOnDisk, qPrintable(QString::number(QFileInfo(m_file).size())));
    QVERIFY(!m_done.contains("100%"));
}

// The main function builds a QCoreApplication, with no GUI, and runs every slot of TestDownload.
QTEST_GUILESS_MAIN(TestDownload)
#include "tst_updaterdownload.moc"
