#include "apppaths.h"
#include "paycell/auth.h"
#include "paycell/paycellclient.h"
#include "paycell/service.h"
#include "scriptedhttpserver.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zelta::paycell;

namespace {

QString key(const QString &file, const char *name)
{
    return zelta::settings::readValue("ayar", QLatin1String(name), file);
}

// The keys of section ayar in the order the file holds them.
QStringList keyOrder(const QString &file)
{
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

    void authenticate_data();
    void authenticate();
    void authenticateWithoutAllCredentialsDoesNothing();
    void secretKeyIsEscapedAndNeverRecorded();

private:
    zelta::ConsoleSession &session();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<zelta::testing::ScriptedHttpServer> m_server;
    std::unique_ptr<zelta::ConsoleSession> m_session;
    QString m_settings;
};

void TestPaycellClient::init()
{
    m_session.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<zelta::testing::ScriptedHttpServer>();
    m_settings = zelta::settingsFilePath(m_dir->path());
    zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_server->baseAddress(), m_settings);
}

zelta::ConsoleSession &TestPaycellClient::session()
{
    if (!m_session)
        m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
    return *m_session;
}

void TestPaycellClient::loggedExchangeRecordsInOrder()
{
    QFile::remove(m_settings);
    zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_server->baseAddress(), m_settings);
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
    if (status == 302) {
        m_server->enqueue({"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n"
                           "Connection: close\r\n\r\n"});
    } else {
        m_server->enqueue(status, reason, status == 204 ? QByteArray() : QByteArray("{\"ok\":true}"));
    }
    const auto out = session().client().logged({"GET", "/v1/pos", {}, {}});
    QCOMPARE(out.reply.ok(), status == 200);
    QCOMPARE(out.answerBox, answerBox);
    QCOMPARE(key(m_settings, "Paycell_soncevap"), answerBox);
    QCOMPARE(key(m_settings, "Paycell_sonstatus"), QString::number(status));
    QCOMPARE(m_server->received().size(), 1);
}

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
    const auto out = session().client().logged({"POST", "/v1/category", {}, QStringLiteral("{}")}, QStringLiteral("{}"),
                                               QStringLiteral("own text"));
    QCOMPARE(out.answerBox, QStringLiteral("own text"));
    QCOMPARE(key(m_settings, "Paycell_soncevap"), QStringLiteral("own text"));
    QCOMPARE(key(m_settings, "Paycell_sonstatus"), QStringLiteral("401"));
}

void TestPaycellClient::verboseExchangeShowsThreeLines()
{
    zelta::settings::writeValue("ayar", "Paycell_soncevap", "earlier", m_settings);
    m_server->enqueue(404, "Not Found", "{\"error\":\"no such order\"}");
    const auto out = session().client().verbose({"GET", "/v1/orders/123", {}, {}});
    const QString url = m_server->baseAddress() + "/v1/orders/123";
    QCOMPARE(out.answerBox, url + "\r\n  Hata Kodu: 404 - Not Found\r\n {\"error\":\"no such order\"}\r\n");
    QCOMPARE(key(m_settings, "Paycell_soncevap"), QStringLiteral("earlier"));

    m_server->enqueue(200, "OK", "{\"order\":1}");
    QCOMPARE(session().client().verbose({"GET", "/v1/orders/123", {}, {}}).answerBox, QStringLiteral("{\"order\":1}"));
}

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
    const Reply reply = session().client().send({"GET", "/v1/pos/status/PC2024A000001 ", {}, {}});
    QCOMPARE(reply.url, m_server->baseAddress() + "/v1/pos/status/PC2024A000001 ");
    QCOMPARE(m_server->received().last().requestLine, QByteArray("GET /v1/pos/status/PC2024A000001%20 HTTP/1.1"));
}

void TestPaycellClient::bearerTrimmedOnlyWhenAsked()
{
    QCOMPARE(bearer(" tok "), QByteArray("Bearer  tok "));
    QCOMPARE(trimmedBearer(" tok "), QByteArray("Bearer tok"));
}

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
                                                 << "chunk too large";
}

void TestPaycellClient::noAnswerIsNeverSuccess()
{
    QFETCH(QString, situation);
    QFETCH(QString, cause);
    if (situation == "refused") {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        zelta::settings::writeValue("ayar", "Paycell_apiadresi", QStringLiteral("http://127.0.0.1:%1").arg(port),
                                    m_settings);
    } else if (situation == "unresolved") {
        zelta::settings::writeValue("ayar", "Paycell_apiadresi", "http://no-such-host.invalid", m_settings);
    } else if (situation == "hang") {
        zelta::settings::writeValue("ayar", "Paycell_zamanasimi", "1", m_settings);
        m_server->enqueue({{}, false, true});
    } else if (situation == "drop") {
        m_server->enqueue({{}, true, false});
    } else if (situation == "huge chunk") {
        m_server->enqueue({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n{}\r\n"});
    } else {
        m_server->enqueue({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"partial\":"});
    }
    zelta::settings::writeValue("ayar", "Paycell_soncevap", "earlier answer", m_settings);

    const auto out = session().client().logged({"GET", "/v1/pos", {}, {}});
    QVERIFY(!out.reply.answered);
    QVERIFY(!out.reply.ok());
    QVERIFY2(out.answerBox.startsWith("Hata"), qPrintable(out.answerBox));
    QVERIFY2(out.answerBox.contains(cause), qPrintable(out.answerBox));
    QVERIFY(!out.answerBox.contains('\n'));
    QCOMPARE(key(m_settings, "Paycell_soncevap"), out.answerBox);
    QCOMPARE(key(m_settings, "Paycell_sonstatus"), QStringLiteral("0"));
}

void TestPaycellClient::baseAddressFromSettings()
{
    QFile::remove(m_settings);
    QCOMPARE(PaycellClient(m_settings).baseAddress(), QStringLiteral("https://api.paycell.example"));
    zelta::settings::writeValue("ayar", "Paycell_apiadresi", " http://127.0.0.1:8080/ ", m_settings);
    QCOMPARE(PaycellClient(m_settings).baseAddress(), QStringLiteral("http://127.0.0.1:8080"));
}

void TestPaycellClient::authenticate_data()
{
    QTest::addColumn<QByteArray>("answer"); // raw HTTP answer; empty: no answer at all
    QTest::addColumn<QString>("answerBox");
    QTest::addColumn<bool>("tokenReceived");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expiry");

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
    QTest::newRow("200 but not an object") << ok("[1]") << "İNTERNETİNİZİ KONTROL EDİNİZ" << false << "old"
                                           << "old-expiry";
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

    zelta::settings::writeValue("ayar", "Paycell_token", "old", m_settings);
    zelta::settings::writeValue("ayar", "Paycell_tokenkulanmatarihi", "old-expiry", m_settings);
    m_server->enqueue(answer.isEmpty() ? zelta::testing::ScriptedHttpServer::Answer{{}, true, false}
                                       : zelta::testing::ScriptedHttpServer::Answer{answer});
    session().setToken("old");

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

void TestPaycellClient::authenticateWithoutAllCredentialsDoesNothing()
{
    zelta::settings::writeValue("ayar", "Paycell_soncevap", "AYARLAR KAYIT EDİLDİ", m_settings);
    const AuthResult r = session().authenticate({"key", "", "merchant"});
    QVERIFY(!r.attempted);
    QVERIFY(m_server->received().isEmpty());
    QCOMPARE(key(m_settings, "Paycell_soncevap"), QStringLiteral("AYARLAR KAYIT EDİLDİ"));
}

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

QTEST_GUILESS_MAIN(TestPaycellClient)
#include "tst_paycellclient.moc"
