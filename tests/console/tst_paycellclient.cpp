/*
 * Tests the HTTP client for the payment service and the session's authentication against a
 * scripted local HTTP server. init gives each test a fresh temporary directory, a new server and a
 * settings file whose section ayar points the client's base address at that server; the session is
 * built lazily over that directory, so a test can write settings first. Tests check the returned
 * Reply and answer box, the last-exchange keys written to the settings file, and the raw requests
 * the server received. Covered: which statuses count as success, failures with no answer, header
 * values with line breaks, answer size bounds, cutting of recorded texts, time-out parsing, token
 * handling and answers about another order.
 */
#include "apppaths.h"
#include "paycell/auth.h"
#include "paycell/paycellclient.h"
#include "paycell/service.h"
#include "scriptedhttpserver.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zelta::paycell;

namespace {

// Reads one key of section ayar. Tests pass a buffer of 200000 to read values longer than the
// default buffer allows.
QString key(const QString &file, const char *name, int bufferSize = zelta::settings::DefaultBufferSize)
{
    return zelta::settings::readValue("ayar", QLatin1String(name), file, bufferSize);
}

// The keys of section ayar in the order the file holds them.
QStringList keyOrder(const QString &file)
{
    // Reads the raw file and takes the text before the first '=' of each line. eq > 0 skips lines
    // with no '=' or a leading one; section headers are not checked, so this lists keys of section
    // ayar only while the file holds no other section.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            keys << QString::fromUtf8(line.left(eq));
    }
    return keys;
}

} // namespace

// Each slot runs after init with a fresh server and settings file; the session helper and members
// give the slots a shared client, server and settings path.
class TestPaycellClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void loggedExchangeRecordsInOrder();
    void onlyStatus200IsSuccess_data();
    void onlyStatus200IsSuccess();
    void requestTextOfAnEarlierExchangeStays();
    void verboseExchangeShowsThreeLines();
    void headersAndBodyAsGiven();
    void bearerTrimmedOnlyWhenAsked();
    void noAnswerIsNeverSuccess_data();
    void noAnswerIsNeverSuccess();
    void baseAddressFromSettings();
    void timeoutBounded_data();
    void timeoutBounded();
    void normalRequestBytes();
    void headerValueWithLineBreakIsRefused_data();
    void headerValueWithLineBreakIsRefused();
    void answerBeyondItsBound_data();
    void answerBeyondItsBound();
    void recordedTextsAreCut_data();
    void recordedTextsAreCut();
    void recordedKeysHoldAtMost64K();
    void answerAboutAnotherOrderIsNoAnswer_data();
    void answerAboutAnotherOrderIsNoAnswer();

    void authenticate_data();
    void authenticate();
    void authenticateWithoutAllCredentialsDoesNothing();
    void secretKeyIsEscapedAndNeverRecorded();

private:
    // Returns the session, creating it on first call.
    zelta::ConsoleSession &session();

    // Owns the directory that holds the settings file and the session's files; replaced in every
    // init.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Scripted server: answers are queued with enqueue before a request, and received(),
    // connections() and bytesSent() report what reached it.
    std::unique_ptr<zelta::testing::ScriptedHttpServer> m_server;
    std::unique_ptr<zelta::ConsoleSession> m_session;
    // Path of the settings file inside m_dir, where all recorded keys are read back.
    QString m_settings;
};

// Runs before every test function and every data row, so no server queue, settings or session
// carries over.
void TestPaycellClient::init()
{
    // The session is dropped before m_dir is replaced, so no session outlives the directory it was
    // built on.
    m_session.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<zelta::testing::ScriptedHttpServer>();
    m_settings = zelta::settingsFilePath(m_dir->path());
    // Every test starts with the base address key pointing at this test's server.
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_server->baseAddress(), m_settings).ok());
}

zelta::ConsoleSession &TestPaycellClient::session()
{
    // Built on first use, so settings written earlier in a test are in the file before the session
    // is built.
    if (!m_session)
        m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
    return *m_session;
}

void TestPaycellClient::loggedExchangeRecordsInOrder()
{
    // The file is removed and rewritten with the base address alone, so keyOrder sees exactly the
    // keys the logged exchange appends, in order.
    QFile::remove(m_settings);
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_server->baseAddress(), m_settings).ok());
    m_server->enqueue(200, "OK", "[{\"id\":1}]");
    const auto out = session().client().logged({"GET", "/v1/pos", {{"Authorization", "Bearer t"}}, {}});
    QVERIFY(out.reply.ok());
    QCOMPARE(out.answerBox, QStringLiteral("[{\"id\":1}]"));
    QCOMPARE(keyOrder(m_settings), (QStringList{"Paycell_apiadresi", "Paycell_sonstatus", "Paycell_sonstatustext",
                                                "Paycell_sonurl", "Paycell_soncevap"}));
    QCOMPARE(key(m_settings, "Paycell_sonstatus"), QStringLiteral("200"));
    QCOMPARE(key(m_settings, "Paycell_sonstatustext"), QStringLiteral("OK"));
    QCOMPARE(key(m_settings, "Paycell_sonurl"), m_server->baseAddress() + "/v1/pos");
    QCOMPARE(key(m_settings, "Paycell_soncevap"), QStringLiteral("[{\"id\":1}]"));
}

// Only 200 is success. Any other status gives "Hata Kodu: <status> - <reason>", with the reason
// phrase taken as the server sent it, as the answer box and recorded answer.
void TestPaycellClient::onlyStatus200IsSuccess_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QString>("answerBox");
    QTest::newRow("200") << 200 << QByteArray("OK") << "{\"ok\":true}";
    QTest::newRow("201") << 201 << QByteArray("Created") << "Hata Kodu: 201 - Created";
    QTest::newRow("204") << 204 << QByteArray("No Content") << "Hata Kodu: 204 - No Content";
    QTest::newRow("302 not followed") << 302 << QByteArray("Found") << "Hata Kodu: 302 - Found";
    QTest::newRow("401") << 401 << QByteArray("Unauthorized") << "Hata Kodu: 401 - Unauthorized";
    QTest::newRow("404") << 404 << QByteArray("Not Found") << "Hata Kodu: 404 - Not Found";
    QTest::newRow("own reason phrase") << 500 << QByteArray("Sunucu Hatasi") << "Hata Kodu: 500 - Sunucu Hatasi";
}

void TestPaycellClient::onlyStatus200IsSuccess()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QString, answerBox);
    // The 302 is scripted as raw bytes with a Location on port 1; the single received request
    // shows the redirect was not followed.
    if (status == 302) {
        m_server->enqueue({"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n"
                           "Connection: close\r\n\r\n"});
    } else {
        // A 204 is sent with no body.
        m_server->enqueue(status, reason, status == 204 ? QByteArray() : QByteArray("{\"ok\":true}"));
    }
    const auto out = session().client().logged({"GET", "/v1/pos", {}, {}});
    QCOMPARE(out.reply.ok(), status == 200);
    QCOMPARE(out.answerBox, answerBox);
    QCOMPARE(key(m_settings, "Paycell_soncevap"), answerBox);
    QCOMPARE(key(m_settings, "Paycell_sonstatus"), QString::number(status));
    QCOMPARE(m_server->received().size(), 1);
}

// The second argument of logged is the text recorded as Paycell_sonpostData. A later GET without a
// body leaves that key as it was while Paycell_soncevap moves on to the newer answer.
void TestPaycellClient::requestTextOfAnEarlierExchangeStays()
{
    m_server->enqueue(200, "OK", "{}");
    m_server->enqueue(200, "OK", "[]");
    session().client().logged({"POST", "/v1/category", {}, QStringLiteral("{\"code\":\"x\"}")},
                              QStringLiteral("{\"code\":\"x\"}"));
    session().client().logged({"GET", "/v1/category", {}, {}});
    QCOMPARE(key(m_settings, "Paycell_sonpostData"), QStringLiteral("{\"code\":\"x\"}"));
    QCOMPARE(key(m_settings, "Paycell_soncevap"), QStringLiteral("[]"));

    // A refusal text of the operation's own replaces the error line.
    m_server->enqueue(401, "Unauthorized", "{}");
    // The third argument replaces the error line in both the answer box and the recorded answer,
    // while the real status still goes to Paycell_sonstatus.
    const auto out = session().client().logged({"POST", "/v1/category", {}, QStringLiteral("{}")}, QStringLiteral("{}"),
                                               QStringLiteral("own text"));
    QCOMPARE(out.answerBox, QStringLiteral("own text"));
    QCOMPARE(key(m_settings, "Paycell_soncevap"), QStringLiteral("own text"));
    QCOMPARE(key(m_settings, "Paycell_sonstatus"), QStringLiteral("401"));
}

// On failure, verbose returns the URL, the error line and the body on three \r\n-ended lines, and
// leaves the recorded answer untouched; on success it returns the body alone.
void TestPaycellClient::verboseExchangeShowsThreeLines()
{
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_soncevap", "earlier", m_settings).ok());
    m_server->enqueue(404, "Not Found", "{\"error\":\"no such order\"}");
    const auto out = session().client().verbose({"GET", "/v1/orders/123", {}, {}});
    const QString url = m_server->baseAddress() + "/v1/orders/123";
    QCOMPARE(out.answerBox, url + "\r\n  Hata Kodu: 404 - Not Found\r\n {\"error\":\"no such order\"}\r\n");
    QCOMPARE(key(m_settings, "Paycell_soncevap"), QStringLiteral("earlier"));

    m_server->enqueue(200, "OK", "{\"order\":1}");
    QCOMPARE(session().client().verbose({"GET", "/v1/orders/123", {}, {}}).answerBox, QStringLiteral("{\"order\":1}"));
}

// Given headers go out in the given order with the body's UTF-8 bytes unchanged. Headers the
// client adds itself, such as Host, are filtered out before comparing the order.
void TestPaycellClient::headersAndBodyAsGiven()
{
    m_server->enqueue(200, "OK", "{}");
    const QString body = QStringLiteral("{\r\n\"title\" :\"ÇAY\" \r\n}\r\n");
    session().client().send({"POST",
                             "/v1/orders",
                             {{"Authorization", "Bearer abc"},
                              {"accept", "application/json"},
                              {"Content-Type", "application/json"},
                              {"branch_code", "001.01.A000001"}},
                             body});
    QCOMPARE(m_server->received().size(), 1);
    const auto &r = m_server->received().first();
    QCOMPARE(r.requestLine, QByteArray("POST /v1/orders HTTP/1.1"));
    QCOMPARE(r.body, body.toUtf8());
    QList<QByteArray> ours;
    for (const QByteArray &name : r.headerNames()) {
        if (QList<QByteArray>{"Authorization", "accept", "Content-Type", "branch_code"}.contains(name))
            ours << name;
    }
    QCOMPARE(ours, (QList<QByteArray>{"Authorization", "accept", "Content-Type", "branch_code"}));
    QCOMPARE(r.header("branch_code"), QByteArray("001.01.A000001"));

    // A path is inserted as it stands; a blank reaches the wire encoded.
    m_server->enqueue(200, "OK", "{}");
    // reply.url keeps the path's trailing blank as given, while the request line carries it
    // percent-encoded as %20.
    const Reply reply = session().client().send({"GET", "/v1/pos/status/PC2024A000001 ", {}, {}});
    QCOMPARE(reply.url, m_server->baseAddress() + "/v1/pos/status/PC2024A000001 ");
    QCOMPARE(m_server->received().last().requestLine, QByteArray("GET /v1/pos/status/PC2024A000001%20 HTTP/1.1"));
}

// bearer keeps the token as given, blanks included, while trimmedBearer trims it first.
void TestPaycellClient::bearerTrimmedOnlyWhenAsked()
{
    QCOMPARE(bearer(" tok "), QByteArray("Bearer  tok "));
    QCOMPARE(trimmedBearer(" tok "), QByteArray("Bearer tok"));
}

// Each situation must give a one-line answer box that starts with "Hata" and contains its Turkish
// cause text; the cut body row only needs the common checks, hence its empty cause.
void TestPaycellClient::noAnswerIsNeverSuccess_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("cause");
    QTest::newRow("connection refused") << "refused"
                                        << "reddetti";
    QTest::newRow("name not resolved") << "unresolved"
                                       << "çözülemedi";
    QTest::newRow("time-out") << "hang"
                              << "zaman aşımı";
    QTest::newRow("dropped before answering") << "drop"
                                              << "kapattı";
    QTest::newRow("cut in the middle of the body") << "cut"
                                                   << "";
    QTest::newRow("chunk size beyond the bound") << "huge chunk"
                                                 << "cevabı okunamadı";
}

void TestPaycellClient::noAnswerIsNeverSuccess()
{
    QFETCH(QString, situation);
    QFETCH(QString, cause);
    if (situation == "refused") {
        // Listening on port 0 takes a free port; closing it at once leaves a port that refuses
        // connections.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi",
                                            QStringLiteral("http://127.0.0.1:%1").arg(port), m_settings)
                    .ok());
    } else if (situation == "unresolved") {
        // The reserved .invalid domain never resolves.
        QVERIFY(
            zelta::settings::writeValue("ayar", "Paycell_apiadresi", "http://no-such-host.invalid", m_settings).ok());
    } else if (situation == "hang") {
        // A one-second time-out and an answer scripted to hang make the client give up by timing
        // out.
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_zamanasimi", "1", m_settings).ok());
        m_server->enqueue({{}, false, true});
    } else if (situation == "drop") {
        m_server->enqueue({{}, true, false});
    } else if (situation == "huge chunk") {
        // A chunk size near 2^63 must be refused as unreadable rather than read.
        m_server->enqueue({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n{}\r\n"});
    } else {
        // Content-Length promises 100 bytes, but the connection closes after fewer.
        m_server->enqueue({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"partial\":"});
    }
    // An earlier recorded answer is seeded, so the check below shows that the failure overwrote
    // it.
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_soncevap", "earlier answer", m_settings).ok());

    const auto out = session().client().logged({"GET", "/v1/pos", {}, {}});
    QVERIFY(!out.reply.answered);
    QVERIFY(!out.reply.ok());
    QVERIFY2(out.answerBox.startsWith("Hata"), qPrintable(out.answerBox));
    QVERIFY2(out.answerBox.contains(cause), qPrintable(out.answerBox));
    QVERIFY(!out.answerBox.contains('\n'));
    // A person reads Turkish: the platform's own description stays in the log.
    QVERIFY2(!out.answerBox.contains('('), qPrintable(out.answerBox));
    QCOMPARE(key(m_settings, "Paycell_soncevap"), out.answerBox);
    // A failure with no answer is recorded with status 0.
    QCOMPARE(key(m_settings, "Paycell_sonstatus"), QStringLiteral("0"));
}

void TestPaycellClient::baseAddressFromSettings()
{
    QFile::remove(m_settings);
    // With no settings file the built-in default address is used; a stored address has its outer
    // blanks and trailing slash removed.
    QCOMPARE(PaycellClient(m_settings).baseAddress(), QStringLiteral("https://api.paycell.example"));
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", " http://127.0.0.1:8080/ ", m_settings).ok());
    QCOMPARE(PaycellClient(m_settings).baseAddress(), QStringLiteral("http://127.0.0.1:8080"));
}

// The stored value is a number of seconds. 1 to 600 is taken times 1000, anything larger is capped
// at 600000, and zero, negative, non-numeric or fractional values fall back to 60000.
void TestPaycellClient::timeoutBounded_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("not stored") << QString() << 60000;
    QTest::newRow("one second") << "1" << 1000;
    QTest::newRow("blanks around") << " 30 " << 30000;
    QTest::newRow("upper bound") << "600" << 600000;
    QTest::newRow("above the bound") << "601" << 600000;
    // 2147484 × 1000 = 2147484000 exceeds the largest int, 2147483647; the result must still be
    // the cap rather than a wrapped value.
    QTest::newRow("would overflow int milliseconds") << "2147484" << 600000;
    QTest::newRow("largest int") << "2147483647" << 600000;
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << 600000;
    QTest::newRow("zero") << "0" << 60000;
    QTest::newRow("negative") << "-5" << 60000;
    QTest::newRow("not a number") << "abc" << 60000;
    QTest::newRow("fraction") << "1.5" << 60000;
}

void TestPaycellClient::timeoutBounded()
{
    QFETCH(QString, stored);
    QFETCH(int, timeoutMs);
    if (!stored.isNull())
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_zamanasimi", stored, m_settings).ok());
    QCOMPARE(PaycellClient(m_settings).timeoutMs(), timeoutMs);
}

// The bytes of an ordinary request, whole: the check on header values and the
// answer bound leave them as they were; the connection is kept (HTTP/1.1's
// own rule), so no Connection header goes out.
void TestPaycellClient::normalRequestBytes()
{
    // Host comes first, then the request's own headers in order, then Content-Length, with no
    // Connection header.
    m_server->enqueue(200, "OK", "{}");
    const QString document = QStringLiteral("{\"title\":\"ÇAY\"}");
    session().client().send(orderRequest("tok", document, "001.01.A000001"));
    QCOMPARE(m_server->received().size(), 1);
    const QByteArray body = document.toUtf8();
    QCOMPARE(m_server->received().first().raw,
             "POST /v1/orders HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_server->port())
                 + "\r\nAuthorization: Bearer tok\r\naccept: application/json\r\nContent-Type: application/json\r\n"
                   "branch_code: 001.01.A000001\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

void TestPaycellClient::headerValueWithLineBreakIsRefused_data()
{
    QTest::addColumn<QString>("branchCode");
    // Each row puts a carriage return, a line feed or both into the branch_code header value.
    QTest::newRow("injected header") << "001.01.A000001\r\nX-Injected: 1";
    QTest::newRow("line feed alone") << "001.01.A000001\nX-Injected: 1";
    QTest::newRow("carriage return alone") << "001.01.A000001\r";
    QTest::newRow("pasted with its line end") << "001.01.A000001\r\n";
}

// A line break in a header value never reaches the wire: the request fails
// before a connection is made, recorded like any other failure.
void TestPaycellClient::headerValueWithLineBreakIsRefused()
{
    QFETCH(QString, branchCode);
    m_server->enqueue(200, "OK", "{}");
    // The answer is queued but never requested: connections() stays 0, and the status text names
    // the offending header.
    const auto out = session().client().logged(orderRequest("tok", "{}", branchCode), QStringLiteral("{}"));
    QVERIFY(!out.reply.answered);
    const QString line = QStringLiteral("Hata: geçersiz başlık değeri (branch_code): satır sonu içeremez");
    QCOMPARE(out.answerBox, line);
    QCOMPARE(m_server->connections(), 0);
    QCOMPARE(key(m_settings, "Paycell_soncevap"), line);
    QCOMPARE(key(m_settings, "Paycell_sonstatus"), QStringLiteral("0"));
    QCOMPARE(key(m_settings, "Paycell_sonstatustext"), QStringLiteral("geçersiz başlık değeri (branch_code)"));

    // The token is a header value too.
    const Reply reply = session().client().send(deviceListRequest("tok\r\nX-Injected: 1"));
    QCOMPARE(reply.errorLine(), QStringLiteral("Hata: geçersiz başlık değeri (Authorization): satır sonu içeremez"));
    QCOMPARE(m_server->connections(), 0);
}

void TestPaycellClient::answerBeyondItsBound_data()
{
    QTest::addColumn<QString>("call"); // "order list" (1 MiB) or "category list" (64 MiB)
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("repeat"); // sent again and again after `raw`
    QTest::addColumn<bool>("tooLarge");

    // The order list is held to MaxAnswerBytes, the category list to MaxListAnswerBytes.
    const qint64 small = MaxAnswerBytes;
    const qint64 list = MaxListAnswerBytes;
    // Sends only a head announcing the length, with no body, so a refusal here must come from the
    // announced length alone.
    auto announced = [](qint64 length) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    };
    // Sends the head and exactly `length` bytes of body, then closes.
    auto whole = [](qint64 length) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n"
               + QByteArray(length, 'x');
    };
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // One chunk of 0x1000 = 4096 bytes, repeated for the streaming rows.
    const QByteArray chunk = "1000\r\n" + QByteArray(0x1000, 'x') + "\r\n";

    QTest::newRow("exactly the bound") << "order list" << whole(small) << QByteArray() << false;
    QTest::newRow("announced one byte more") << "order list" << announced(small + 1) << QByteArray() << true;
    QTest::newRow("chunked stream that keeps going") << "order list" << chunkedHead << chunk << true;
    QTest::newRow("tiny chunks that keep going") << "order list" << chunkedHead << QByteArray("1\r\nx\r\n") << true;
    // With no length and no chunking the body runs until the connection ends, which the server
    // never does while it repeats.
    QTest::newRow("till the end of a connection that keeps going")
        << "order list" << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << QByteArray(0x10000, 'x') << true;
    // Header lines keep coming and the blank line that ends the head never arrives.
    QTest::newRow("head that never ends") << "order list" << QByteArray("HTTP/1.1 200 OK\r\n")
                                          << QByteArray("X-Filler: yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\r\n") << true;
    // 2 MiB is above the order-list bound but within the list bound, so it succeeds.
    QTest::newRow("list beyond 1 MiB") << "category list" << whole(2 * small) << QByteArray() << false;
    QTest::newRow("list announced past 64 MiB") << "category list" << announced(list + 1) << QByteArray() << true;
    QTest::newRow("list stream past 64 MiB") << "category list" << chunkedHead << chunk << true;
}

// An answer longer than its request allows fails as soon as that shows, by
// closing the connection: neither the time-out nor the server's end is waited
// for, and what is read stays within the bound.
void TestPaycellClient::answerBeyondItsBound()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, repeat);
    QFETCH(bool, tooLarge);
    // A 120-second time-out makes the 60-second check below show that the failure did not wait for
    // it.
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_zamanasimi", "120", m_settings).ok());
    zelta::testing::ScriptedHttpServer::Answer answer{raw};
    answer.repeat = repeat;
    // The server keeps the connection open, so only the client's own closing ends the exchange.
    answer.close = false;
    m_server->enqueue(answer);

    const Request request = call == "category list"
                                ? categoryListRequest("tok")
                                : orderListRequest("tok", {QDate(2026, 12, 1), QDate(2026, 12, 12)});
    QElapsedTimer clock;
    clock.start();
    const auto out = session().client().logged(request);
    QVERIFY2(clock.elapsed() < 60000, "waited for the time-out");
    if (!tooLarge) {
        QVERIFY(out.reply.ok());
        // The body size is the raw length minus the head up to and including the blank line; for
        // whole(small) that is exactly small bytes.
        QCOMPARE(out.reply.body.size(), raw.size() - raw.indexOf("\r\n\r\n") - 4);
        return;
    }
    QVERIFY(!out.reply.answered);
    QCOMPARE(out.answerBox, QStringLiteral("Hata: cevap çok büyük"));
    QCOMPARE(key(m_settings, "Paycell_soncevap"), QStringLiteral("Hata: cevap çok büyük"));
    QCOMPARE(key(m_settings, "Paycell_sonstatus"), QStringLiteral("0"));
    QVERIFY(key(m_settings, "Paycell_sonstatustext").startsWith(QStringLiteral("cevap çok büyük")));
    // The server was stopped well before its own limit: the client stopped
    // reading and closed.
    QVERIFY2(m_server->bytesSent() < zelta::testing::ScriptedHttpServer::RepeatLimit,
             qPrintable(QString::number(m_server->bytesSent())));
}

void TestPaycellClient::recordedTextsAreCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("recorded");
    // A text exactly MaxRecordedChars long, the bound for recorded texts.
    const QString a64k(MaxRecordedChars, QLatin1Char('a'));
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    QTest::newRow("short") << "ok"
                           << "ok";
    QTest::newRow("exactly 64K") << a64k << a64k;
    QTest::newRow("one more") << a64k + "b" << a64k;
    // Cutting at MaxRecordedChars would split the surrogate pair, so the whole pair is dropped,
    // leaving MaxRecordedChars - 1 units. One place earlier the pair ends exactly at the bound and
    // is kept.
    QTest::newRow("pair across the cut") << a64k.first(MaxRecordedChars - 1) + smile + "b"
                                         << a64k.first(MaxRecordedChars - 1);
    QTest::newRow("pair just inside") << a64k.first(MaxRecordedChars - 2) + smile + "b"
                                      << a64k.first(MaxRecordedChars - 2) + smile;
}

void TestPaycellClient::recordedTextsAreCut()
{
    QFETCH(QString, text);
    QFETCH(QString, recorded);
    QCOMPARE(recordedText(text), recorded);
}

// Every last-exchange key that copies a text of the exchange gets at most
// 64K characters; the answer box keeps the whole text. (A reason phrase
// cannot pass the bound: the answer's head is limited to 64 KiB.)
void TestPaycellClient::recordedKeysHoldAtMost64K()
{
    // A 100000-character posted text and a path of over 70000 characters exceed the bound and are
    // recorded cut. The 60000-byte reason phrase fits and is kept whole, and the recorded answer
    // equals the answer box.
    const QString longText(100000, QLatin1Char('x'));
    const QByteArray reason(60000, 'r');
    m_server->enqueue({"HTTP/1.1 500 " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    const QString path = "/v1/category/" + QString(70000, QLatin1Char('p'));
    auto out = session().client().logged({"POST", path, {}, longText}, longText);
    QCOMPARE(key(m_settings, "Paycell_sonpostData", 200000).size(), MaxRecordedChars);
    QCOMPARE(key(m_settings, "Paycell_sonurl", 200000), (m_server->baseAddress() + path).first(MaxRecordedChars));
    QCOMPARE(key(m_settings, "Paycell_sonstatustext", 200000), QString::fromLatin1(reason));
    QCOMPARE(key(m_settings, "Paycell_soncevap", 200000), out.answerBox);

    // A successful 100000-character answer stays whole in the answer box but is recorded cut to
    // MaxRecordedChars.
    m_server->enqueue(200, "OK", longText.toUtf8());
    out = session().client().logged({"GET", "/v1/category", {}, {}});
    QCOMPARE(out.answerBox, longText);
    QCOMPARE(key(m_settings, "Paycell_soncevap", 200000), longText.first(MaxRecordedChars));
}

void TestPaycellClient::authenticate_data()
{
    // For each answer, the row gives the expected answer box, whether a token came, and the token
    // and expiry expected in the settings afterwards.
    QTest::addColumn<QByteArray>("answer"); // raw HTTP answer; empty: no answer at all
    QTest::addColumn<QString>("answerBox");
    QTest::addColumn<bool>("tokenReceived");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expiry");

    // Builds a complete 200 answer with an exact Content-Length, closing after the body.
    auto ok = [](const QByteArray &body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
               + body;
    };
    const QByteArray both = "{\"access_token\":\"tok-1\",\"expires_in\":\"2030-01-02 10:00:00\"}";
    QTest::newRow("200 with both members") << ok(both) << QString::fromUtf8(both) << true << "tok-1"
                                           << "2030-01-02 10:00:00";
    QTest::newRow("200 without expires_in")
        << ok("{\"access_token\":\"tok-2\"}") << "{\"access_token\":\"tok-2\"}" << true << "tok-2"
        << "";
    // A missing, empty or null access_token is a failure that keeps the old token and expiry.
    QTest::newRow("200 without access_token") << ok("{\"expires_in\":\"2030-01-02 10:00:00\"}")
                                              << "Hata: yetkilendirme cevabında access_token yok" << false << "old"
                                              << "old-expiry";
    QTest::newRow("200 with an empty access_token")
        << ok("{\"access_token\":\"\",\"expires_in\":\"\"}") << "Hata: yetkilendirme cevabında access_token yok"
        << false << "old"
        << "old-expiry";
    QTest::newRow("200 with null access_token")
        << ok("{\"access_token\":null}") << "Hata: yetkilendirme cevabında access_token yok" << false << "old"
        << "old-expiry";
    // A token that pushes the answer past MaxAnswerBytes fails with the size error and keeps the
    // old token.
    QTest::newRow("answer beyond 1 MiB") << ok("{\"access_token\":\"" + QByteArray(MaxAnswerBytes, 't') + "\"}")
                                         << "Hata: cevap çok büyük" << false << "old"
                                         << "old-expiry";
    // A 200 whose body is not an object gets the same answer box as no answer at all.
    QTest::newRow("200 but not an object") << ok("[1]") << "İNTERNETİNİZİ KONTROL EDİNİZ" << false << "old"
                                           << "old-expiry";
    // For a 401 the answer box is the text with the status appended directly.
    QTest::newRow("401") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                         << "HATA KODU401" << false << "old"
                         << "old-expiry";
    QTest::newRow("no answer") << QByteArray() << "İNTERNETİNİZİ KONTROL EDİNİZ" << false << "old"
                               << "old-expiry";
}

void TestPaycellClient::authenticate()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, answerBox);
    QFETCH(bool, tokenReceived);
    QFETCH(QString, token);
    QFETCH(QString, expiry);

    // Old token and expiry are seeded in both the file and the session, so failure rows can show
    // that both stay.
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_token", "old", m_settings).ok());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_tokenkulanmatarihi", "old-expiry", m_settings).ok());
    m_server->enqueue(answer.isEmpty() ? zelta::testing::ScriptedHttpServer::Answer{{}, true, false}
                                       : zelta::testing::ScriptedHttpServer::Answer{answer});
    session().setToken("old");

    // The request must go to /v1/auth with no Authorization header and a JSON body in fixed member
    // order with a blank after each colon and comma.
    const AuthResult r = session().authenticate({"key", "secret", "merchant"});
    QVERIFY(r.attempted);
    QCOMPARE(r.answerBox, answerBox);
    QCOMPARE(r.tokenReceived, tokenReceived);
    QCOMPARE(key(m_settings, "Paycell_soncevap"), answerBox);
    QCOMPARE(key(m_settings, "Paycell_token"), token);
    QCOMPARE(key(m_settings, "Paycell_tokenkulanmatarihi"), expiry);
    QCOMPARE(session().token(), token);

    const auto &request = m_server->received().first();
    QCOMPARE(request.requestLine, QByteArray("POST /v1/auth HTTP/1.1"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(request.header("Authorization").isEmpty());
    QCOMPARE(request.body,
             QByteArray("{\"api_key\": \"key\", \"secret_key\": \"secret\", \"merchant_id\": \"merchant\"}"));
}

// With the secret empty nothing is sent and the recorded answer keeps its seeded text.
void TestPaycellClient::authenticateWithoutAllCredentialsDoesNothing()
{
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_soncevap", "AYARLAR KAYIT EDİLDİ", m_settings).ok());
    const AuthResult r = session().authenticate({"key", "", "merchant"});
    QVERIFY(!r.attempted);
    QVERIFY(m_server->received().isEmpty());
    QCOMPARE(key(m_settings, "Paycell_soncevap"), QStringLiteral("AYARLAR KAYIT EDİLDİ"));
}

// A secret holding quotes, a backslash and text shaped like another member must stay one string in
// a three-member object. The settings file must hold neither the secret nor a Paycell_sonpostData
// key.
void TestPaycellClient::secretKeyIsEscapedAndNeverRecorded()
{
    const QString secret = QStringLiteral("s3\"cr\\et\", \"merchant_id\": \"evil");
    m_server->enqueue(200, "OK", "{\"access_token\":\"t\",\"expires_in\":\"2030-01-01\"}");
    session().authenticate({"key", secret, "merchant"});

    const QJsonDocument doc = QJsonDocument::fromJson(m_server->received().first().body);
    QVERIFY(doc.isObject());
    QCOMPARE(doc.object().size(), 3);
    QCOMPARE(doc.object().value("secret_key").toString(), secret);
    QCOMPARE(doc.object().value("merchant_id").toString(), QStringLiteral("merchant"));

    QFile f(m_settings);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    QVERIFY(!file.contains("s3"));
    QVERIFY(!file.contains("Paycell_sonpostData"));
}

void TestPaycellClient::answerAboutAnotherOrderIsNoAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("stands"); // the reply stays the answer it was

    // Order codes are compared trimmed. An answer naming no order stands, another order as text or
    // number turns into no answer, and a non-200 answer is left as it is.
    QTest::newRow("the order asked") << 200 << R"({"order_code":"20261214031510","status":"SUCCESS"})" << true;
    QTest::newRow("the order asked, padded") << 200 << R"({"order_code":" 20261214031510 ","status":"PAID"})" << true;
    QTest::newRow("names no order") << 200 << R"({"status":"SUCCESS"})" << true;
    QTest::newRow("another order") << 200 << R"({"order_code":"BASKA-SIPARIS-999","status":"SUCCESS"})" << false;
    QTest::newRow("another order, as a number") << 200 << R"({"order_code":999,"status":"CREATED"})" << false;
    QTest::newRow("a refusal is left as it is") << 404 << R"({"order_code":"BASKA","error":"x"})" << true;
}

// An answer about another order says nothing about the one asked: it is
// taken as no answer (which may have reached the service), its body kept in
// the error line as it came.
void TestPaycellClient::answerAboutAnotherOrderIsNoAnswer()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, stands);
    zelta::paycell::Reply reply;
    reply.answered = true;
    reply.status = status;
    reply.reason = QStringLiteral("OK");
    reply.body = body;
    // The asked code carries a trailing blank, so the comparison trims both sides.
    const zelta::paycell::Reply taken = zelta::paycell::answerAboutOrder(reply, QStringLiteral("20261214031510 "));
    QCOMPARE(taken.answered, stands);
    if (stands) {
        QCOMPARE(taken.body, body);
        return;
    }
    // The turned answer is marked NoAnswer::Unknown, since the request may have reached the
    // service.
    QCOMPARE(taken.noAnswer, zelta::paycell::Reply::NoAnswer::Unknown);
    QVERIFY(!taken.ok());
    QVERIFY2(taken.errorLine().startsWith("Hata: cevap başka siparişe ait (") && taken.errorLine().contains(body),
             qPrintable(taken.errorLine()));
}

// Runs the tests with QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestPaycellClient)
#include "tst_paycellclient.moc"
