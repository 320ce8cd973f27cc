/*
 * Exercises the synchronisation and inquiry calls of a ConsoleSession against two kinds of server:
 * a ScriptedHttpServer that replays queued answers and records each request, and a SandboxProcess
 * that serves its own lists and records posted bodies. init gives every test a fresh temporary
 * folder and scripted server. A session helper then writes the chosen server's base address into
 * that folder's settings file before building the session, so the settings come first and the
 * session second. Results are checked three ways: the returned structure, the rows left in the
 * SQLite store read back by tableRows, and the settings keys read back by key.
 */
#include "apppaths.h"
#include "inquiries/inquiries.h"
#include "paycell/auth.h"
#include "sandboxprocess.h"
#include "scriptedhttpserver.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"
#include "synchronisation/categories.h"
#include "synchronisation/devices.h"
#include "synchronisation/mirrors.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace zelta::sync;

namespace {

// Rows of a table as "value|value|…" with each value's SQLite type, e.g.
// "integer:1|text:PC1|null".
QStringList tableRows(const QString &folder, const QString &table, const QStringList &columns)
{
    // The query lives in its own block so that the QSqlDatabase and QSqlQuery are destroyed before
    // removeDatabase runs; removing a connection that is still in use makes Qt warn and leaves it
    // open.
    QStringList rows;
    {
        // A fixed connection name lets removeDatabase below drop exactly this connection, so each
        // call opens the store afresh.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rows");
        db.setDatabaseName(zelta::storeFilePath(folder));
        db.open();
        QStringList selected;
        // Each column is selected twice, as typeof() and as its value, so column i's type sits at
        // index 2*i and its value at 2*i+1; for columns a and b the query selects typeof("a"),
        // "a", typeof("b"), "b".
        for (const QString &c : columns)
            selected << QStringLiteral("typeof(\"%1\"), \"%1\"").arg(c);
        QSqlQuery q(db);
        // ORDER BY rowid gives insertion order, so the expected lists follow the order in which
        // the listing's elements were stored.
        q.exec(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY rowid").arg(selected.join(", "), table));
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < columns.size(); ++i) {
                const QString type = q.value(2 * i).toString();
                // A null is written as the bare word null, so a missing value reads "null" while
                // an empty text reads "text:".
                values << (type == "null" ? type : type + ':' + q.value(2 * i + 1).toString());
            }
            rows << values.join('|');
        }
    }
    QSqlDatabase::removeDatabase("rows");
    return rows;
}

QByteArray ok(const QByteArray &body)
{
    // Wraps a body in a complete HTTP/1.1 200 answer with a Content-Length equal to its byte count
    // and Connection: close; for the body [] the length is 2.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

class TestSynchronisation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void deviceListFromTheService();
    void deviceListRefusedOrEmpty();
    void deviceStatus_data();
    void deviceStatus();
    void mirrorMappings_data();
    void mirrorMappings();
    void mirrorKeptUnlessAList_data();
    void mirrorKeptUnlessAList();
    void parameterListsTouchOnlyTheirTable();
    void categoryAdd();
    void inquiries();

private:
    zelta::ConsoleSession &scriptedSession();
    zelta::ConsoleSession &sandboxSession(const QStringList &arguments = {});
    // Reads one key from the ayar section of the test folder's settings file, where the calls
    // under test leave the records that the tests compare.
    QString key(const char *name)
    {
        return zelta::settings::readValue("ayar", QLatin1String(name), zelta::settingsFilePath(m_dir->path()));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<zelta::testing::ScriptedHttpServer> m_server;
    std::unique_ptr<zelta::testing::SandboxProcess> m_sandbox;
    // Declared last so it is destroyed first, before the servers and the folder it uses.
    std::unique_ptr<zelta::ConsoleSession> m_session;
};

void TestSynchronisation::init()
{
    // The session and the sandbox are dropped before the folder is replaced, so nothing still uses
    // the old folder when its QTemporaryDir deletes it.
    m_session.reset();
    m_sandbox.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<zelta::testing::ScriptedHttpServer>();
}

zelta::ConsoleSession &TestSynchronisation::scriptedSession()
{
    if (!zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_server->baseAddress(),
                                     zelta::settingsFilePath(m_dir->path())))
        qFatal("the settings file of the test cannot be written");
    m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
    // The token carries blanks on both sides, so each request shows whether a call sends it as
    // stored or trimmed: the device listing sends "Bearer  tok ", while fetchOrder sends "Bearer
    // tok".
    m_session->setToken(QStringLiteral(" tok "));
    return *m_session;
}

zelta::ConsoleSession &TestSynchronisation::sandboxSession(const QStringList &arguments)
{
    // The sandbox must exist before its baseAddress can be written into the settings.
    m_sandbox = std::make_unique<zelta::testing::SandboxProcess>(arguments);
    if (!zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_sandbox->baseAddress(),
                                     zelta::settingsFilePath(m_dir->path())))
        qFatal("the settings file of the test cannot be written");
    m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
    // Unlike scriptedSession, this session authenticates with the sandbox's fixed key, secret and
    // merchant id instead of being handed a token.
    m_session->authenticate({zelta::testing::SandboxProcess::ApiKey, zelta::testing::SandboxProcess::SecretKey,
                             zelta::testing::SandboxProcess::MerchantId});
    return *m_session;
}

void TestSynchronisation::deviceListFromTheService()
{
    zelta::ConsoleSession &session = sandboxSession();
    const DeviceList list = listDevices(session);
    // Two of the sandbox's three devices share a branch code, and the lists keep both the
    // duplicates and the listing order.
    QCOMPARE(*list.serials, (QStringList{"PC2024A000001", "PC2024A000002", "PC2023B000417"}));
    QCOMPARE(*list.branchCodes, (QStringList{"001.01.A000001", "001.01.A000001", "001.02.B000318"}));
    const QStringList rows = tableRows(m_dir->path(), "pos", {"pos_id", "serial_no", "branch_id", "created_at"});
    QCOMPARE(rows.size(), 3);
    // Each device is also mirrored into the pos table with typed columns: ids as integers and the
    // creation time as text.
    QCOMPARE(rows.first(), QStringLiteral("integer:1201|text:PC2024A000001|integer:301|text:2024-03-12 10:15:00"));
    // The listing's full URL is recorded in the settings.
    QCOMPARE(key("Paycell_sonurl"), m_sandbox->baseAddress() + "/v1/pos");
}

void TestSynchronisation::deviceListRefusedOrEmpty()
{
    zelta::ConsoleSession &session = scriptedSession();
    // A first successful listing fills the pos mirror with one row, so the later calls can show
    // whether that row survives.
    m_server->enqueue(zelta::testing::ScriptedHttpServer::Answer{ok("[{\"serial_no\":\"A\",\"branch_code\":\"B\"}]")});
    listDevices(session);
    // A refusal keeps the boxes (nothing to replace them with) and the mirror.
    m_server->enqueue(401, "Unauthorized", "{}");
    const DeviceList refused = listDevices(session);
    // On refusal serials is a null optional, which tells the caller to leave its lists alone, and
    // the answer box shows the status code and text.
    QVERIFY(!refused.serials);
    QCOMPARE(refused.answerBox, QStringLiteral("Hata Kodu: 401 - Unauthorized"));
    QCOMPARE(tableRows(m_dir->path(), "pos", {"serial_no"}), QStringList{"text:A"});
    // An empty list empties both.
    m_server->enqueue(zelta::testing::ScriptedHttpServer::Answer{ok("[]")});
    const DeviceList empty = listDevices(session);
    // An empty but valid list differs from a refusal: serials is set and empty, and the mirror is
    // cleared.
    QVERIFY(empty.serials && empty.serials->isEmpty());
    QVERIFY(tableRows(m_dir->path(), "pos", {"serial_no"}).isEmpty());
    QCOMPARE(m_server->received().last().header("Authorization"), QByteArray("Bearer  tok "));
}

void TestSynchronisation::deviceStatus_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("labels"); // "-" where the label keeps its text
    // A key present in an object answer fills its label, and a key missing from it gives an empty
    // string rather than keeping the old text; batery_status is spelled as the answer sends it.
    QTest::newRow("whole answer") << ok("{\"batery_status\":87,\"app_version\":\"2.4.1\",\"online_status\":true}")
                                  << QStringList{"87", "2.4.1", "true"};
    QTest::newRow("only the battery") << ok("{\"batery_status\":80}") << QStringList{"80", "", ""};
    QTest::newRow("null leaves the label")
        << ok("{\"batery_status\":null,\"app_version\":\"1\",\"online_status\":false}")
        << QStringList{"-", "1", "false"};
    // A status that did not come clears every label: an old battery level
    // must not stand as the device's now.
    QTest::newRow("refused") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                             << QStringList{"", "", ""};
    // An answer that is not a JSON object counts as no status, just like a missing answer.
    QTest::newRow("not an object") << ok("[1]") << QStringList{"", "", ""};
    QTest::newRow("no answer") << QByteArray() << QStringList{"", "", ""};
}

void TestSynchronisation::deviceStatus()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, labels);
    zelta::ConsoleSession &session = scriptedSession();
    m_server->enqueue(zelta::testing::ScriptedHttpServer::Answer{answer});
    const DeviceStatus status = queryDeviceStatus(session, QStringLiteral("PC2024A000001 "));
    QStringList actual;
    // Each label is an optional: an empty one means keep the label's current text and is shown
    // here as "-", while a set one replaces the text, even with an empty string.
    for (const auto &label : {status.battery, status.version, status.online})
        actual << (label ? *label : QStringLiteral("-"));
    QCOMPARE(actual, labels);
    // The serial goes into the path as it stands, trailing blank included.
    QCOMPARE(m_server->received().first().requestLine, QByteArray("GET /v1/pos/status/PC2024A000001%20 HTTP/1.1"));
}

void TestSynchronisation::mirrorMappings_data()
{
    QTest::addColumn<QString>("mirror");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("rows");

    // is_active is taken from is_available, not from the listing's own is_active; a null or
    // missing flag is stored as 0, and an id sent as a string is stored as text.
    QTest::newRow("categories: is_active from is_available, flags")
        << "kategori"
        << QByteArray("[{\"id\":5,\"code\":\"ICE\",\"name\":\"İçecek\",\"is_available\":true,\"is_various\":false,"
                      "\"is_active\":false},{\"id\":6,\"code\":\"T\",\"name\":\"Tatlı\",\"is_available\":null},"
                      "{\"id\":\"7\",\"code\":\"X\",\"name\":\"X\",\"is_available\":false,\"is_various\":true}]")
        << QStringList{"kategori_id", "Code", "ad", "is_active", "is_various"}
        << QStringList{"integer:5|text:ICE|text:İçecek|integer:1|integer:0",
                       "integer:6|text:T|text:Tatlı|integer:0|integer:0", "text:7|text:X|text:X|integer:0|integer:1"};
    // Price and tax_rate keep their JSON number types as real and integer, a null stock and a
    // missing code become NULL, and missing flags become 0.
    QTest::newRow("products: exact numbers, null stock, missing keys")
        << "urun"
        << QByteArray("[{\"id\":1,\"title\":\"Çay\",\"price\":12.5,\"stock\":null,\"tax_rate\":8,"
                      "\"is_available\":true,\"is_weighed\":false}]")
        << QStringList{"urun_id", "Title",     "price",      "stock",     "tax_rate",
                       "Code",    "is_active", "is_weighed", "is_various"}
        << QStringList{"integer:1|text:Çay|real:12.5|null|integer:8|null|integer:1|integer:0|integer:0"};
    // The methods array is stored as compact JSON text, nested objects included, while
    // is_available keeps a column of its own here.
    QTest::newRow("payment types: methods as JSON text")
        << "tahsilattipi"
        << QByteArray("[{\"code\":\"CC\",\"title\":\"Kart\",\"image\":null,\"methods\":[\"VISA\",{\"n\":1}],"
                      "\"is_available\":true}]")
        << QStringList{"Code", "Title", "Image", "methods", "is_available"}
        << QStringList{"text:CC|text:Kart|null|text:[\"VISA\",{\"n\":1}]|integer:1"};
    QTest::newRow("exemption codes") << "muafiyet"
                                     << QByteArray("[{\"code\":\"301\",\"title\":\"İhracat\",\"type\":\"ISTISNA\"}]")
                                     << QStringList{"Code", "Title", "Type"}
                                     << QStringList{"text:301|text:İhracat|text:ISTISNA"};
    // Elements that are not objects are skipped, and a missing title becomes NULL.
    QTest::newRow("non-object elements give no row") << "muafiyet" << QByteArray("[1,{\"code\":\"A\"},null]")
                                                     << QStringList{"Code", "Title"} << QStringList{"text:A|null"};
}

void TestSynchronisation::mirrorMappings()
{
    QFETCH(QString, mirror);
    QFETCH(QByteArray, list);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, rows);
    const Mirror *m = nullptr;
    // Mirrors are looked up by their table name, so each data row only has to name the table.
    for (const Mirror *candidate :
         {&categoriesMirror(), &productsMirror(), &paymentTypesMirror(), &exemptionCodesMirror(), &devicesMirror()}) {
        if (mirror == QLatin1String(candidate->table))
            m = candidate;
    }
    QVERIFY(m);
    m_server->enqueue(zelta::testing::ScriptedHttpServer::Answer{ok(list)});
    // The answer can be queued before scriptedSession builds the session because the server
    // already exists from init.
    const RefreshResult r = refreshMirror(scriptedSession(), *m);
    QVERIFY(r.stored);
    // The listing each mirror is filled from.
    const QHash<QString, QByteArray> paths{{"kategori", "/v1/category"},
                                           {"urun", "/v1/products"},
                                           {"tahsilattipi", "/v1/parameters/payment-types"},
                                           {"muafiyet", "/v1/parameters/exemption-codes"},
                                           {"pos", "/v1/pos"}};
    QCOMPARE(m_server->received().first().requestLine, "GET " + paths.value(mirror) + " HTTP/1.1");
    QCOMPARE(tableRows(m_dir->path(), mirror, columns), rows);
}

void TestSynchronisation::mirrorKeptUnlessAList_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: no answer at all
    // A refusal is not stored even when its body is a valid empty list.
    QTest::newRow("refused") << QByteArray(
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]");
    // Only a JSON array at the root counts as a list.
    QTest::newRow("object root") << ok("{\"items\":[]}");
    QTest::newRow("unreadable") << ok("<html>busy</html>");
    QTest::newRow("no answer") << QByteArray();
    // hang is a marker rather than bytes to send; the test slot turns it into a different kind of
    // queued Answer.
    QTest::newRow("time-out") << QByteArray("hang");
}

void TestSynchronisation::mirrorKeptUnlessAList()
{
    QFETCH(QByteArray, answer);
    zelta::ConsoleSession &session = scriptedSession();
    // A first refresh stores one product, so every failure case can show that the old row is kept.
    m_server->enqueue(zelta::testing::ScriptedHttpServer::Answer{ok("[{\"id\":1,\"title\":\"Eski\"}]")});
    QVERIFY(refreshMirror(session, productsMirror()).stored);
    // The answer-box key is preset, so the comparison below checks that a failed refresh still
    // writes its answer box to the settings.
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_soncevap", "earlier", zelta::settingsFilePath(m_dir->path()))
                .ok());
    if (answer == "hang") {
        // A listing that outlasts the configured time-out counts as no answer.
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_zamanasimi", "1", zelta::settingsFilePath(m_dir->path()))
                    .ok());
        // A new session is built after the time-out is written so that it uses the new setting.
        m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
        m_server->enqueue(zelta::testing::ScriptedHttpServer::Answer{{}, false, true});
    } else {
        m_server->enqueue(answer.isEmpty() ? zelta::testing::ScriptedHttpServer::Answer{{}, true, false}
                                           : zelta::testing::ScriptedHttpServer::Answer{answer});
    }
    // *m_session is used instead of session because the hang case replaced the session, and
    // session would then refer to the destroyed one.
    const RefreshResult r = refreshMirror(*m_session, productsMirror());
    QVERIFY(!r.stored);
    QCOMPARE(tableRows(m_dir->path(), "urun", {"Title"}), QStringList{"text:Eski"});
    QCOMPARE(key("Paycell_soncevap"), r.answerBox);
    if (answer == "hang")
        QVERIFY2(r.answerBox.contains(QStringLiteral("zaman aşımı")), qPrintable(r.answerBox));
}

void TestSynchronisation::parameterListsTouchOnlyTheirTable()
{
    zelta::ConsoleSession &session = sandboxSession();
    // Refreshing the exemption codes must not create payment-type rows, and refreshing payment
    // types afterwards must leave the exemption rows exactly as they were.
    QVERIFY(refreshMirror(session, exemptionCodesMirror()).stored);
    const QStringList exemptions = tableRows(m_dir->path(), "muafiyet", {"Code"});
    QVERIFY(!exemptions.isEmpty());
    QVERIFY(tableRows(m_dir->path(), "tahsilattipi", {"Code"}).isEmpty());
    QVERIFY(refreshMirror(session, paymentTypesMirror()).stored);
    QVERIFY(!tableRows(m_dir->path(), "tahsilattipi", {"Code"}).isEmpty());
    QCOMPARE(tableRows(m_dir->path(), "muafiyet", {"Code"}), exemptions);
    // Realistic lists: at least one unavailable payment type, methods kept.
    QVERIFY(tableRows(m_dir->path(), "tahsilattipi", {"is_available"}).contains("integer:0"));
    QVERIFY(tableRows(m_dir->path(), "tahsilattipi", {"methods"}).first().startsWith("text:["));
}

void TestSynchronisation::categoryAdd()
{
    // This first sandbox is started with arguments that make it refuse POST /v1/category with 401.
    zelta::ConsoleSession &session = sandboxSession({"--fail", "POST /v1/category=401"});
    const CategoryAdd refused = addCategory(session, QStringLiteral("Çorba"));
    QVERIFY(!refused.added);
    // A refusal shows the fixed CategoryConflictText rather than the status line, while the raw
    // status code and its text are still stored in their own keys.
    QCOMPARE(refused.answerBox, QString::fromUtf8(CategoryConflictText));
    QCOMPARE(key("Paycell_soncevap"), QString::fromUtf8(CategoryConflictText));
    QCOMPARE(key("Paycell_sonstatus"), QStringLiteral("401"));
    QCOMPARE(key("Paycell_sonstatustext"), QStringLiteral("Unauthorized"));

    // A second sandboxSession replaces both the refusing sandbox and the session; the folder and
    // its settings stay.
    zelta::ConsoleSession &live = sandboxSession();
    // The name holds a double quote to check how the posted JSON is escaped.
    const QString name = QStringLiteral("12\" Pizza");
    const CategoryAdd added = addCategory(live, name);
    QVERIFY(added.added);
    // The body is valid JSON with the name escaped, and the record keeps it.
    const QJsonObject body =
        QJsonDocument::fromJson(m_sandbox->recorded("POST", "/v1/category").first().value("body").toString().toUtf8())
            .object();
    QCOMPARE(body.value("name").toString(), name);
    QCOMPARE(body.value("code").toString(), name);
    // The recorded post data has the key order code, name, is_active, is_various, with a blank
    // after each colon and comma and the quote escaped as \"; both code and name carry the
    // category name.
    QCOMPARE(key("Paycell_sonpostData"), QStringLiteral("{\"code\": \"12\\\" Pizza\", \"name\": \"12\\\" Pizza\", "
                                                        "\"is_active\": true, \"is_various\": true}"));
    // The list ran afterwards: its answer is shown and the mirror holds the new one.
    QCOMPARE(key("Paycell_sonurl"), m_sandbox->baseAddress() + "/v1/category");
    QVERIFY(tableRows(m_dir->path(), "kategori", {"ad"}).contains("text:" + name));

    // Adding the same name again gets a 409 from the sandbox, and the answer box shows the same
    // conflict text as for the 401.
    const CategoryAdd again = addCategory(live, name);
    QCOMPARE(again.answerBox, QString::fromUtf8(CategoryConflictText));
    QCOMPARE(key("Paycell_sonstatus"), QStringLiteral("409"));
}

void TestSynchronisation::inquiries()
{
    zelta::ConsoleSession &session = scriptedSession();
    const QString base = m_server->baseAddress();

    // Each call below queues one answer first and then checks the request the server recorded.
    m_server->enqueue(400, "Bad Request", "{}");
    // Preset so the check after sendOrder shows that the call leaves this key alone.
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_sonpostData", "kept", zelta::settingsFilePath(m_dir->path()))
                .ok());
    // sendOrder posts the text unchanged even when it is not JSON, and with an empty branch code
    // the branch_code header is still sent, with no value.
    QCOMPARE(zelta::inquiries::sendOrder(session, QStringLiteral("not json\r\n"), QString()),
             QStringLiteral("Hata Kodu: 400 - Bad Request"));
    auto r = m_server->received().last();
    QCOMPARE(r.requestLine, QByteArray("POST /v1/orders HTTP/1.1"));
    QCOMPARE(r.body, QByteArray("not json\r\n"));
    QCOMPARE(r.header("branch_code"), QByteArray());
    QVERIFY(r.headerNames().contains("branch_code"));
    QCOMPARE(r.header("Authorization"), QByteArray("Bearer  tok "));
    QCOMPARE(key("Paycell_sonpostData"), QStringLiteral("kept"));

    m_server->enqueue(404, "Not Found", "{\"error\":\"x\"}");
    // fetchOrder returns the URL, the status line and the body joined with CRLF and leading
    // blanks, and an empty order id leaves the path ending in a slash.
    QCOMPARE(zelta::inquiries::fetchOrder(session, QString()),
             base + "/v1/orders/\r\n  Hata Kodu: 404 - Not Found\r\n {\"error\":\"x\"}\r\n");
    r = m_server->received().last();
    QCOMPARE(r.requestLine, QByteArray("GET /v1/orders/ HTTP/1.1"));
    // Unlike the device listing and sendOrder, this request trims the token.
    QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(r.header("accept"), QByteArray("application/json"));

    m_server->enqueue(200, "OK", "{\"printed\":true}");
    QCOMPARE(zelta::inquiries::printOrderReceipt(session), QStringLiteral("{\"printed\":true}"));
    r = m_server->received().last();
    // The call takes only the session, yet the request names an order in its path and carries a
    // serial and a branch code; the body has a blank before its closing brace.
    QCOMPARE(r.requestLine, QByteArray("POST /v1/orders/dulpen2/print HTTP/1.1"));
    QCOMPARE(r.body, QByteArray("{\"serial_no\":\"PC2024A000001\" }"));
    QCOMPARE(r.header("branch_code"), QByteArray("001.01.A000001"));

    m_server->enqueue(401, "Unauthorized", "{}");
    QCOMPARE(zelta::inquiries::listTransactions(session), QStringLiteral("Hata Kodu: 401 - Unauthorized"));
    // Transactions and orders are listed over a fixed range, with the blank and the colon of each
    // bound percent-encoded in the query.
    QCOMPARE(m_server->received().last().requestLine,
             QByteArray("GET /v1/transactions?start_date=2021-09-12%2000%3A00&end_date=2023-09-12%2023%3A59 HTTP/1.1"));
    // A failed listing records its answer box in the settings.
    QCOMPARE(key("Paycell_soncevap"), QStringLiteral("Hata Kodu: 401 - Unauthorized"));

    m_server->enqueue(200, "OK", "[]");
    QCOMPARE(zelta::inquiries::listOrders(session), QStringLiteral("[]"));
    QCOMPARE(m_server->received().last().requestLine,
             QByteArray("GET /v1/orders?start_date=2021-09-12%2000%3A00&end_date=2023-09-12%2023%3A59 HTTP/1.1"));

    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_soncevap", "earlier", zelta::settingsFilePath(m_dir->path()))
                .ok());
    m_server->enqueue(404, "Not Found", "");
    // fetchTransaction asks for one fixed transaction id and returns its failure in the URL,
    // status and body form, and unlike listTransactions it leaves the answer-box key at its preset
    // value.
    QCOMPARE(zelta::inquiries::fetchTransaction(session),
             base + "/v1/transactions/3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d\r\n  Hata Kodu: 404 - Not Found\r\n \r\n");
    QCOMPARE(key("Paycell_soncevap"), QStringLiteral("earlier"));
}

// The moc include is needed because a Q_OBJECT class is defined inside this .cpp file.
QTEST_GUILESS_MAIN(TestSynchronisation)
#include "tst_synchronisation.moc"
