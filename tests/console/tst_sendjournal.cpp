// The send journal in the hand-over: what a console does with a receipt that
// an earlier console left half sent (each journal state against each answer
// of the stand-in service), which requests are sent again in the same run
// (against a scripted server, answer by answer), and the pending sales.
#include "apppaths.h"
#include "handover/cashierwords.h"
#include "handover/confirmations.h"
#include "handover/handoverplan.h"
#include "handover/pendingsales.h"
#include "handover/sendlastsale.h"
#include "log/log.h"
#include "paycell/service.h"
#include "receiptfixture.h"
#include "sandboxprocess.h"
#include "scriptedhttpserver.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"
#include "sqlhelpers.h"
#include "store/store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zelta::handover;
using zelta::store::JournalClose;
using zelta::store::JournalEntry;
using zelta::store::Store;
using zelta::testing::execSql;
using zelta::testing::LineFixture;
using zelta::testing::ReceiptFixture;
namespace step = zelta::store::journalstep;

namespace {

// Receipt serial shared by appendReceipt and inputs(), so the receipts written and the serialText
// sent with each hand-over match.
const QString Serial = QStringLiteral("PC2024A000001");

// A journal row to seed: "siparis" open, "odeme1:200", "siparis:cevapsiz".
struct Seed
{
    // Journal step name as the store knows it, such as step::Order ("siparis") or step::Payment1
    // ("odeme1"); seedJournal hands it to openJournalEntry through QLatin1String.
    const char *step;
    // A non-null status closes the row at once with the answer "seeded", which is what several
    // recovery rows expect at the start of the receipt's gelencevap.
    const char *status; // nullptr: left open
};

// "siparis:503", "odeme1:yarida": step and status of each row, oldest first.
QStringList describe(const QList<JournalEntry> &rows)
{
    // Each row becomes step:status, with "open" in place of an open row's empty status so a failed
    // QCOMPARE shows which row stayed open; an Order row closed as 200 followed by an open
    // Payment1 row gives {"siparis:200", "odeme1:open"}.
    QStringList out;
    for (const JournalEntry &row : rows)
        out << row.step + QLatin1Char(':') + (row.isOpen() ? QStringLiteral("open") : row.status);
    return out;
}

// "CASH 1.1", "CC 60.00": method and amount of a payment-start body.
QString describeStart(const QString &body)
{
    // The method comes from the parsed JSON, but the amount is cut from the raw text, from after
    // "total_amount": up to the next comma, so it keeps its written form ("40.00" stays "40.00")
    // where a parsed double would not; a body with payment_method CC and total_amount 60.00 gives
    // "CC 60.00".
    const QJsonObject object = QJsonDocument::fromJson(body.toUtf8()).object();
    return object.value("payment_method").toString() + ' '
           + body.section("\"total_amount\":", 1).section(',', 0, 0).trimmed();
}

// Reads one column of the fis row with this id through a separate QSQLITE connection named "check"
// on the store file; the column name goes into the SQL text, the id is bound, and a missing row or
// failed query yields an empty string.
QString columnOf(const QString &folder, qint64 id, const QString &column)
{
    QString value;
    {
        // The inner block ends the lifetime of db and q before removeDatabase below, so no handle
        // to the "check" connection is left when it is removed and the next call can add it again
        // under the same name.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(zelta::storeFilePath(folder));
        db.open();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT \"%1\" FROM fis WHERE id = ?").arg(column));
        q.addBindValue(id);
        q.exec();
        if (q.next())
            value = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase("check");
    return value;
}

// Truncates the file the sandbox was started with through --fault-file and writes one rule and a
// newline; tests write a rule just before a send and remove the file after it. If the file cannot
// be opened nothing is written and the sandbox answers as usual.
void writeFaults(const QString &file, const QByteArray &rules)
{
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(rules + '\n');
}

} // namespace

// Lets QList<Seed> be used as a QTest data column in recovery_data and fetched with QFETCH in
// recovery.
Q_DECLARE_METATYPE(Seed)

class TestSendJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row: a fresh temporary directory replaces the
    // last one, so each row starts with an empty store, settings file and log.
    void init();
    // Drops the session before the next init replaces the directory it was built on.
    void cleanup();

    void recovery_data();
    void recovery();
    void interruptedSaleBehindNewerOnesWaits();
    void resumeAfterRefusedToken_data();
    void resumeAfterRefusedToken();

    void retries_data();
    void retries();
    void refusedConnectionsAreRetried();
    void echoedCredentialsAreStoredMasked();
    void keptConnections_data();
    void keptConnections();

    void pendingSales();
    void pendingActions();
    void pendingSaleConfirmation_data();
    void pendingSaleConfirmation();
    void paymentAnsweredByAGateway_data();
    void paymentAnsweredByAGateway();
    void cashierWords_data();
    void cashierWords();
    void nextStepFollowsTheFailure_data();
    void nextStepFollowsTheFailure();

private:
    // Returns the new receipt's id, or -1 when the store cannot be opened or the receipt cannot be
    // written.
    qint64 appendReceipt(double total, double cash, double card, const QDateTime &when = QDateTime::currentDateTime());
    QString orderCodeOf(qint64 id);
    void seedJournal(qint64 id, const QList<Seed> &seeds);
    QList<JournalEntry> journalOf(qint64 id);
    // Rebuilds m_session on the test directory with the given API address; an empty token leaves
    // authentication to the test.
    void useService(const QString &baseAddress, const QString &token);
    // The inputs every hand-over in these tests sends.
    SendInputs inputs() const;

    // Per-row directory holding the store, the settings file and the log.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Built only by useService, after the settings it needs are written.
    std::unique_ptr<zelta::ConsoleSession> m_session;
};

void TestSendJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The log goes into the row's directory, so retries can read zelta::log::FileName from m_dir
    // and find this run's lines only.
    zelta::log::start(QStringLiteral("tst_sendjournal"), m_dir->path());
}

void TestSendJournal::cleanup()
{
    m_session.reset();
}

void TestSendJournal::useService(const QString &baseAddress, const QString &token)
{
    // The old session is dropped before its settings file is rewritten and a new session is built
    // on the same directory.
    m_session.reset();
    QVERIFY(
        zelta::settings::writeValue("ayar", "Paycell_apiadresi", baseAddress, zelta::settingsFilePath(m_dir->path()))
            .ok());
    QVERIFY(
        zelta::settings::writeValue("ayar", "Paycell_zamanasimi", "5", zelta::settingsFilePath(m_dir->path())).ok());
    m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
    // With scripted servers the tests pass a token such as "old" or "t" so requests carry one
    // without an auth exchange; with the sandbox they pass an empty one and call authenticate.
    m_session->setToken(token);
}

SendInputs TestSendJournal::inputs() const
{
    SendInputs in;
    in.serialText = Serial;
    in.branchCodeText = QStringLiteral("001.01.A000001");
    // The sandbox's own key, secret and merchant id, so authenticate and any token renewal succeed
    // unless a test swaps in a wrong secret.
    in.credentials = {zelta::testing::SandboxProcess::ApiKey, zelta::testing::SandboxProcess::SecretKey,
                      zelta::testing::SandboxProcess::MerchantId};
    // A 10 ms first pause keeps retries quick; windowMs keeps its default except in retries, which
    // sets it per row.
    in.retry.firstPauseMs = 10;
    return in;
}

qint64 TestSendJournal::appendReceipt(double total, double cash, double card, const QDateTime &when)
{
    auto store = Store::open(m_dir->path());
    if (!store)
        return -1;
    // One line priced at the whole total, with cash and card as given; the split receipts are 100
    // with 40 cash and 60 card.
    const auto written = ReceiptFixture()
                             .at(when)
                             .serialNo(Serial)
                             .total(total)
                             .cash(cash)
                             .card(card)
                             .addLine(LineFixture().price(total))
                             .appendTo(*store);
    if (!written)
        return -1;
    // The id is read back as the store's newest receipt, or -1 if it cannot be read.
    return store->newestReceiptId().valueOr(-1);
}

QString TestSendJournal::orderCodeOf(qint64 id)
{
    return columnOf(m_dir->path(), id, "order_code");
}

// Rows as a console that ended in the middle left them.
void TestSendJournal::seedJournal(qint64 id, const QList<Seed> &seeds)
{
    // A QVERIFY failing here returns from this helper only; the calling test is already marked
    // failed but runs on with a partial journal.
    auto store = Store::open(m_dir->path());
    QVERIFY(store);
    // Each seeded row carries the receipt's own order code, so the rows belong to the same order
    // the run will ask the service about.
    const QString code = orderCodeOf(id);
    for (const Seed &seed : seeds) {
        const auto entry = store->openJournalEntry({id, code, QLatin1String(seed.step), 1, QString()});
        QVERIFY(entry);
        // Seeds with a status are closed at once with the answer "seeded"; seeds without one stay
        // open, as a console stopped between writing a row and getting an answer would leave it.
        if (seed.status)
            QVERIFY(store->closeJournalEntries({{*entry, QLatin1String(seed.status), QStringLiteral("seeded")}}));
    }
}

QList<JournalEntry> TestSendJournal::journalOf(qint64 id)
{
    auto store = Store::open(m_dir->path());
    // An empty list both when the store cannot be opened and when reading the journal fails.
    return store ? store->journal(id).valueOr({}) : QList<JournalEntry>();
}

void TestSendJournal::recovery_data()
{
    // Twelve journal states crossed with four service answers make 48 rows; each row says how many
    // order queries, order posts and payment starts the run makes and what the receipt ends up as.
    QTest::addColumn<QList<Seed>>("journal");
    QTest::addColumn<bool>("split");      // 100 paid 40 cash, 60 card; else 100 in cash
    QTest::addColumn<QString>("service"); // how the service answers GET /v1/orders/<code>
    QTest::addColumn<int>("queries");     // order queries made
    QTest::addColumn<int>("posts");       // orders posted
    QTest::addColumn<QStringList>("starts");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("gelencevap"); // its beginning

    struct State
    {
        const char *name;
        QList<Seed> journal;
        bool split;
        bool orderTaken; // the service has the order (when it answers at all)
    };
    const QList<State> states = {
        {"order open", {{step::Order, nullptr}}, false, false},
        {"order unanswered", {{step::Order, "cevapsiz"}}, false, false},
        {"order answered 504", {{step::Order, "504"}}, false, false},
        {"order query open", {{step::Order, "cevapsiz"}, {step::OrderQuery, nullptr}}, false, false},
        {"order refused 503", {{step::Order, "503"}}, false, false},
        {"order taken", {{step::Order, "200"}}, false, true},
        {"payment open", {{step::Order, "200"}, {step::Payment1, nullptr}}, false, true},
        {"payment unanswered", {{step::Order, "200"}, {step::Payment1, "cevapsiz"}}, false, true},
        {"payment refused 503", {{step::Order, "200"}, {step::Payment1, "503"}}, false, true},
        {"payment started", {{step::Order, "200"}, {step::Payment1, "200"}}, false, true},
        {"second part open", {{step::Order, "200"}, {step::Payment1, "200"}, {step::Payment2, nullptr}}, true, true},
        {"second part not begun", {{step::Order, "200"}, {step::Payment1, "200"}}, true, true},
    };
    const QStringList answers = {"has it", "404", "dropped", "503"};
    // Expected start of gelencevap for a payment cut off mid-way.
    const QString interrupted = QString::fromUtf8(InterruptedPaymentText);

    for (const State &s : states) {
        for (const QString &answer : answers) {
            const QString name = QStringLiteral("%1, service %2").arg(QLatin1String(s.name), answer);
            // The order's fate is unknown when its first row was left open, got no answer or a
            // gateway's 504: the service is asked before anything else. A "503" or "200" first row
            // counts as known, so no query is made.
            const bool orderUnknown = s.journal.first().status == nullptr
                                      || QByteArray(s.journal.first().status) == "cevapsiz"
                                      || QByteArray(s.journal.first().status) == "504";
            // The payment starts expected when every part goes out: two for the split receipt, one
            // otherwise.
            const QStringList whole = s.split ? QStringList{"CASH 40.00", "CC 60.00"} : QStringList{"CASH 1.1"};
            const QByteArray last = s.journal.last().status ? QByteArray(s.journal.last().status) : QByteArray();
            // A payment row that was left open or got no answer may have reached the device, so
            // nothing is sent again and the receipt becomes "hata".
            const bool paymentCutOff = s.journal.size() > 1 && QByteArray(s.journal.last().step).startsWith("odeme")
                                       && (last.isEmpty() || last == "cevapsiz");

            // Unknown order: "has it" gives one query and no post, then all starts; "404" gives
            // one query and one post; a dropped or 503 query is tried once and retried three times
            // (4 queries) and the receipt stays "0" with an empty gelencevap.
            if (orderUnknown) {
                if (answer == "has it")
                    QTest::newRow(qPrintable(name)) << s.journal << s.split << answer << 1 << 0 << whole << "1"
                                                    << "{";
                else if (answer == "404")
                    QTest::newRow(qPrintable(name)) << s.journal << s.split << answer << 1 << 1 << whole << "1"
                                                    << "{";
                else // asked, retried within the run, no answer: nothing else
                    QTest::newRow(qPrintable(name)) << s.journal << s.split << answer << 4 << 0 << QStringList() << "0"
                                                    << "";
            } else if (!s.orderTaken) { // answered 503: nothing was done, posted again
                // "order refused 503" is the one state with orderTaken false outside orderUnknown:
                // the order is posted again with no query, then every part starts.
                QTest::newRow(qPrintable(name)) << s.journal << s.split << answer << 0 << 1 << whole << "1"
                                                << "{";
            } else if (paymentCutOff) {
                // Covers "payment open", "payment unanswered" and "second part open", whatever the
                // service would say about the order.
                QTest::newRow(qPrintable(name))
                    << s.journal << s.split << answer << 0 << 0 << QStringList() << "hata" << interrupted;
            } else if (QByteArray(s.journal.last().step) == step::Payment1 && last == "200" && !s.split) {
                // A single payment already started with 200 needs nothing: no request, state "1",
                // and gelencevap keeps the seeded answer.
                QTest::newRow(qPrintable(name)) << s.journal << s.split << answer << 0 << 0 << QStringList() << "1"
                                                << "seeded";
            } else if (s.split) { // the first part started: only the second
                // Reached by "second part not begun": the first part's 200 stands and only the
                // 60.00 card part starts.
                QTest::newRow(qPrintable(name))
                    << s.journal << s.split << answer << 0 << 0 << QStringList{"CC 60.00"} << "1"
                    << "seeded";
            } else {
                // Reached by "order taken" and "payment refused 503": the order stands, so no
                // query or post, and every part starts.
                QTest::newRow(qPrintable(name)) << s.journal << s.split << answer << 0 << 0 << whole << "1"
                                                << "seeded";
            }
        }
    }
}

void TestSendJournal::recovery()
{
    QFETCH(QList<Seed>, journal);
    QFETCH(bool, split);
    QFETCH(QString, service);
    QFETCH(int, queries);
    QFETCH(int, posts);
    QFETCH(QStringList, starts);
    QFETCH(QString, state);
    QFETCH(QString, gelencevap);

    QStringList arguments;
    // The fault rules are sandbox arguments; without them the sandbox answers order queries from
    // what it holds.
    if (service == "dropped")
        arguments = {"--fail", "GET /v1/orders/*=drop"};
    else if (service == "503")
        arguments = {"--fail", "GET /v1/orders/*=503"};
    zelta::testing::SandboxProcess sandbox(arguments);
    QVERIFY(sandbox.started());
    useService(sandbox.baseAddress(), QString());
    // The run needs a token the sandbox accepts, both for the test's own order post below and for
    // the hand-over.
    QVERIFY(m_session->authenticate(inputs().credentials).tokenReceived);

    const qint64 id = split ? appendReceipt(100.0, 40.0, 60.0) : appendReceipt(100.0, 100.0, 0.0);
    const QString code = orderCodeOf(id);
    seedJournal(id, journal);
    // When the service should hold the order, the test posts one with this receipt's code itself;
    // this is also done for states whose first seeded row is 200, since that row says the order
    // was taken.
    if (service == "has it" || QByteArray(journal.first().status) == "200") {
        // The earlier console's order reached the service.
        const auto r = m_session->client().send(zelta::paycell::orderRequest(
            m_session->token(), QStringLiteral("{\"order_code\":\"%1\",\"products\":[]}").arg(code), "b"));
        QVERIFY(r.ok());
    }
    // Counted after the test's own post, so only posts made by sendLastSale are compared below.
    const int postsBefore = int(sandbox.recorded("POST", "/v1/orders").size());

    const SendResult r = sendLastSale(*m_session, inputs());
    QVERIFY(r.receiptFound);
    QVERIFY(r.storeError.isEmpty());
    // Every recovery row expects endProgram, whether the sale went out, failed or stayed "0".
    QVERIFY(r.endProgram);
    QCOMPARE(r.receiptId, id);
    QCOMPARE(r.sendState, state);

    QCOMPARE(int(sandbox.recorded("GET", "/v1/orders/").size()), queries);
    QCOMPARE(int(sandbox.recorded("POST", "/v1/orders").size()) - postsBefore, posts);
    QStringList started;
    // Every payment start must be on this order's start path; the starts are compared by method
    // and amount, in order.
    for (const QJsonObject &p : sandbox.recorded("POST", "/v1/payment/")) {
        QCOMPARE(p.value("path").toString(), "/v1/payment/" + code + "/start");
        started << describeStart(p.value("body").toString());
    }
    QCOMPARE(started, starts);

    QCOMPARE(columnOf(m_dir->path(), id, "gonderildimi"), state);
    const QString answer = columnOf(m_dir->path(), id, "gelencevap");
    // An empty expected gelencevap means the column must be empty; otherwise only its beginning is
    // compared.
    QVERIFY2(gelencevap.isEmpty() ? answer.isEmpty() : answer.startsWith(gelencevap), qPrintable(answer));
    if (state == "hata")
        QVERIFY2(answer.contains(code), qPrintable(answer));

    // The journal is kept, and nothing is left open: what the earlier
    // console left open is closed as cut off.
    const QList<JournalEntry> rows = journalOf(id);
    // The run adds one row per request: "order unanswered, service 404" ends with the seeded row
    // plus a query, a post and one start, 4 rows in all.
    QVERIFY(rows.size() >= journal.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QVERIFY2(!rows.at(i).isOpen(), qPrintable(describe(rows).join(' ')));
        if (i < journal.size() && !journal.at(i).status)
            QCOMPARE(rows.at(i).status, QStringLiteral("yarida"));
    }
    // Each request of this run has its row.
    QCOMPARE(rows.size() - journal.size(), qsizetype(queries + posts + starts.size()));

    // Run again: whatever the outcome, nothing more is sent for this receipt
    // unless it stayed "0".
    if (state != "0") {
        // A second run must find no receipt to send and make no request, so neither "1" nor "hata"
        // leads to a resend.
        const int requests = int(sandbox.recorded().size());
        const SendResult again = sendLastSale(*m_session, inputs());
        QVERIFY(!again.receiptFound);
        QCOMPARE(int(sandbox.recorded().size()), requests);
    }
}

void TestSendJournal::interruptedSaleBehindNewerOnesWaits()
{
    zelta::testing::SandboxProcess sandbox;
    QVERIFY(sandbox.started());
    useService(sandbox.baseAddress(), QString());
    QVERIFY(m_session->authenticate(inputs().credentials).tokenReceived);

    const qint64 old = appendReceipt(100.0, 100.0, 0.0);
    // The older sale is left with an open order row, as if its console stopped while the order was
    // out.
    seedJournal(old, {{step::Order, nullptr}});
    const qint64 newer = appendReceipt(50.0, 50.0, 0.0);
    // The newer receipt is the newest unsent one, so the first run sends it and not the cut-off
    // sale.
    QCOMPARE(sendLastSale(*m_session, inputs()).sendState, QStringLiteral("1"));
    QCOMPARE(columnOf(m_dir->path(), newer, "gonderildimi"), QStringLiteral("1"));

    // The old sale is the newest unsent one now, but newer sales were made
    // after it was cut off: it waits for the cashier.
    const int requests = int(sandbox.recorded().size());
    // The second run makes no request and ends nothing: the answer box names the old order code
    // and the old receipt stays "0" for the cashier to decide.
    const SendResult r = sendLastSale(*m_session, inputs());
    QVERIFY(!r.receiptFound);
    QVERIFY(!r.endProgram);
    QVERIFY(r.answerChanged);
    QVERIFY2(r.answerBox.contains(orderCodeOf(old)), qPrintable(r.answerBox));
    QCOMPARE(int(sandbox.recorded().size()), requests);
    QCOMPARE(columnOf(m_dir->path(), old, "gonderildimi"), QStringLiteral("0"));
}

// What the scripted server answers, in order: "503", "200 order", "drop",
// "200 auth" (a token), "200 query" (the order found), "404".
// A console killed while its order was out, and a service that no longer
// takes the stored token (renewed on the service's side meanwhile): the
// inquiry is answered 401, the token renewed once and the order asked for
// again; it is posted only when the service does not have it.
void TestSendJournal::resumeAfterRefusedToken_data()
{
    // Whether the test posts the order to the sandbox before the run.
    QTest::addColumn<bool>("orderReachedService");
    // False makes the token renewal fail through a wrong secret key.
    QTest::addColumn<bool>("credentialsAccepted");
    QTest::addColumn<QStringList>("journal"); // this run's rows
    QTest::addColumn<int>("posts");
    QTest::addColumn<QString>("state");

    // The journal column lists only this run's rows; the seeded order row, closed as "yarida",
    // comes before them in the test.
    QTest::newRow("order taken before the kill: found, not posted again")
        << true << true << QStringList{"siparissorgu:401", "siparissorgu:200", "odeme1:200"} << 0 << "1";
    QTest::newRow("order lost with the kill: 404, posted once")
        << false << true << QStringList{"siparissorgu:401", "siparissorgu:404", "siparis:200", "odeme1:200"} << 1
        << "1";
    // A renewal the service refuses is tried once; the order's fate stays
    // unknown, so nothing is posted and the receipt waits.
    QTest::newRow("renewal refused: asked within the run, nothing posted")
        << true << false << QStringList{"siparissorgu:401", "siparissorgu:401", "siparissorgu:401", "siparissorgu:401"}
        << 0 << "0";
}

void TestSendJournal::resumeAfterRefusedToken()
{
    QFETCH(bool, orderReachedService);
    QFETCH(bool, credentialsAccepted);
    QFETCH(QStringList, journal);
    QFETCH(int, posts);
    QFETCH(QString, state);

    zelta::testing::SandboxProcess sandbox;
    QVERIFY(sandbox.started());
    useService(sandbox.baseAddress(), QString());
    QVERIFY(m_session->authenticate(inputs().credentials).tokenReceived);
    const qint64 id = appendReceipt(100.0, 100.0, 0.0);
    const QString code = orderCodeOf(id);
    // The killed console's row, committed before its order went out.
    seedJournal(id, {{step::Order, nullptr}});
    if (orderReachedService) {
        const auto r = m_session->client().send(zelta::paycell::orderRequest(
            m_session->token(), QStringLiteral("{\"order_code\":\"%1\",\"products\":[]}").arg(code), "b"));
        QVERIFY(r.ok());
    }
    // Counted after the test's own post, so only the run's posts are compared.
    const int postsBefore = int(sandbox.recorded("POST", "/v1/orders").size());
    // A token the sandbox never issued, so the run's first order query gets 401 and forces one
    // renewal.
    m_session->setToken(QStringLiteral("token-the-service-no-longer-knows"));

    SendInputs in = inputs();
    if (!credentialsAccepted)
        in.credentials.secretKey = QStringLiteral("wrong");
    const SendResult r = sendLastSale(*m_session, in);
    QVERIFY(r.storeError.isEmpty());
    QCOMPARE(r.sendState, state);
    QCOMPARE(columnOf(m_dir->path(), id, "gonderildimi"), state);
    // Two auth posts in every row: the test's authenticate above and the run's single renewal,
    // even when that renewal is refused.
    QCOMPARE(int(sandbox.recorded("POST", "/v1/auth").size()), 2); // the test's and one renewal
    QCOMPARE(int(sandbox.recorded("POST", "/v1/orders").size()) - postsBefore, posts);
    // A payment starts only in the rows that end as "1".
    QCOMPARE(int(sandbox.recorded("POST", "/v1/payment/").size()), state == "1" ? 1 : 0);

    // The seeded open order row is closed as "yarida" before this run's rows are added.
    QStringList expected{"siparis:yarida"};
    expected += journal;
    QCOMPARE(describe(journalOf(id)), expected);
    QVERIFY(r.renewal);
    QCOMPARE(r.renewal->tokenReceived, credentialsAccepted);
    if (credentialsAccepted) // the new token is kept for the next runs
        QCOMPARE(m_session->token(), r.renewal->token);
}

void TestSendJournal::retries_data()
{
    // The scripted server gives these answers in order, one per request, whatever the request is:
    // "drop" gives no answer, "200 auth" a token, "200" a created status, "html" a proxy's page,
    // "short" a body cut by its Content-Length, "empty" no body, "other order" an answer naming
    // another order, and any other number that status with an error body.
    QTest::addColumn<QStringList>("answers");
    // How long retries may go on; 0 leaves no time for any retry.
    QTest::addColumn<int>("windowMs");
    // Each request line must start with the matching entry; the auth request appears here but has
    // no journal row.
    QTest::addColumn<QStringList>("requests"); // request lines' method and path start
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<QString>("state");

    const QString order = "POST /v1/orders";
    const QString query = "GET /v1/orders/";
    const QString start = "POST /v1/payment/";
    const QString auth = "POST /v1/auth";

    QTest::newRow("order 503, posted again")
        << QStringList{"503", "200", "200"} << 10000 << QStringList{order, order, start}
        << QStringList{"siparis:503", "siparis:200", "odeme1:200"} << "1";
    QTest::newRow("order 502: asked first, found")
        << QStringList{"502", "200", "200"} << 10000 << QStringList{order, query, start}
        << QStringList{"siparis:502", "siparissorgu:200", "odeme1:200"} << "1";
    QTest::newRow("order dropped: asked first, 404, posted again")
        << QStringList{"drop", "404", "200", "200"} << 10000 << QStringList{order, query, order, start}
        << QStringList{"siparis:cevapsiz", "siparissorgu:404", "siparis:200", "odeme1:200"} << "1";
    QTest::newRow("order dropped, query dropped, asked again, found")
        << QStringList{"drop", "drop", "200", "200"} << 10000 << QStringList{order, query, query, start}
        << QStringList{"siparis:cevapsiz", "siparissorgu:cevapsiz", "siparissorgu:200", "odeme1:200"} << "1";
    // One post and three retries, four 503s in all, then "hata".
    QTest::newRow("order 503 four times: three retries, then hata")
        << QStringList{"503", "503", "503", "503"} << 10000 << QStringList{order, order, order, order}
        << QStringList{"siparis:503", "siparis:503", "siparis:503", "siparis:503"} << "hata";
    // Every 404 to a query allows a new post; after the fourth post is dropped no retry is left,
    // so four posts and three queries end as "hata".
    QTest::newRow("order dropped to the end: hata")
        << QStringList{"drop", "404", "drop", "404", "drop", "404", "drop"} << 10000
        << QStringList{order, query, order, query, order, query, order}
        << QStringList{"siparis:cevapsiz", "siparissorgu:404", "siparis:cevapsiz", "siparissorgu:404",
                       "siparis:cevapsiz", "siparissorgu:404", "siparis:cevapsiz"}
        << "hata";
    QTest::newRow("order 503 after the window: not retried")
        << QStringList{"503"} << 0 << QStringList{order} << QStringList{"siparis:503"} << "hata";
    QTest::newRow("order 500: not retried")
        << QStringList{"500"} << 10000 << QStringList{order} << QStringList{"siparis:500"} << "hata";
    // The 401 is followed by a token request and one resend; the journal has three rows for four
    // requests, since the auth exchange gets no row.
    QTest::newRow("order 401: one renewal, one resend")
        << QStringList{"401", "200 auth", "200", "200"} << 10000 << QStringList{order, auth, order, start}
        << QStringList{"siparis:401", "siparis:200", "odeme1:200"} << "1";
    QTest::newRow("order 401 again after the renewal: hata")
        << QStringList{"401", "200 auth", "401"} << 10000 << QStringList{order, auth, order}
        << QStringList{"siparis:401", "siparis:401"} << "hata";
    QTest::newRow("payment 503: started again")
        << QStringList{"200", "503", "200"} << 10000 << QStringList{order, start, start}
        << QStringList{"siparis:200", "odeme1:503", "odeme1:200"} << "1";
    // The order was taken, so the receipt is "1" even though the payment got no answer; the start
    // is not sent again.
    QTest::newRow("payment dropped: never again") << QStringList{"200", "drop"} << 10000 << QStringList{order, start}
                                                  << QStringList{"siparis:200", "odeme1:cevapsiz"} << "1";
    QTest::newRow("payment 500: never again") << QStringList{"200", "500"} << 10000 << QStringList{order, start}
                                              << QStringList{"siparis:200", "odeme1:500"} << "1";
    // A 200 that is not the service's own answer (a proxy's page, a body cut
    // short by its Content-Length) may stand in front of an order taken or
    // never seen: the service is asked.
    QTest::newRow("order answered by an HTML page: asked first, found")
        << QStringList{"html", "200", "200"} << 10000 << QStringList{order, query, start}
        << QStringList{"siparis:cevapsiz", "siparissorgu:200", "odeme1:200"} << "1";
    QTest::newRow("order answered by an HTML page: unknown to the service, posted again")
        << QStringList{"html", "404", "200", "200"} << 10000 << QStringList{order, query, order, start}
        << QStringList{"siparis:cevapsiz", "siparissorgu:404", "siparis:200", "odeme1:200"} << "1";
    QTest::newRow("order answered by an HTML page, no time to ask: hata")
        << QStringList{"html"} << 0 << QStringList{order} << QStringList{"siparis:cevapsiz"} << "hata";
    QTest::newRow("order body shorter than the document: asked first, found")
        << QStringList{"short", "200", "200"} << 10000 << QStringList{order, query, start}
        << QStringList{"siparis:cevapsiz", "siparissorgu:200", "odeme1:200"} << "1";
    QTest::newRow("order answered 200 without a body: asked first, unknown, posted again")
        << QStringList{"empty", "404", "200", "200"} << 10000 << QStringList{order, query, order, start}
        << QStringList{"siparis:cevapsiz", "siparissorgu:404", "siparis:200", "odeme1:200"} << "1";
    QTest::newRow("order query answered by an HTML page: no answer, asked again")
        << QStringList{"drop", "html", "200", "200"} << 10000 << QStringList{order, query, query, start}
        << QStringList{"siparis:cevapsiz", "siparissorgu:cevapsiz", "siparissorgu:200", "odeme1:200"} << "1";
    // An answer about another order says nothing of this one.
    QTest::newRow("order query answered about another order: no answer, asked again")
        << QStringList{"drop", "other order", "200", "200"} << 10000 << QStringList{order, query, query, start}
        << QStringList{"siparis:cevapsiz", "siparissorgu:cevapsiz", "siparissorgu:200", "odeme1:200"} << "1";
    QTest::newRow("payment answered by an HTML page: never again")
        << QStringList{"200", "html"} << 10000 << QStringList{order, start}
        << QStringList{"siparis:200", "odeme1:cevapsiz"} << "1";
}

void TestSendJournal::retries()
{
    QFETCH(QStringList, answers);
    QFETCH(int, windowMs);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, journal);
    QFETCH(QString, state);

    zelta::testing::ScriptedHttpServer server;
    // Each row's answers are turned into queued responses before the session is built; the server
    // gives them out in this order.
    for (const QString &a : answers) {
        if (a == "drop")
            server.enqueue({QByteArray(), true});
        else if (a == "200 auth")
            server.enqueue(200, "OK", R"({"access_token":"renewed","expires_in":"2099-01-01 00:00:00"})");
        else if (a == "200")
            server.enqueue(200, "OK", R"({"status":"CREATED"})");
        else if (a == "html")
            server.enqueue(200, "OK", "<html><body><h1>Proxy Error</h1></body></html>", "text/html");
        else if (a == "other order")
            server.enqueue(200, "OK", R"({"order_code":"BASKA-SIPARIS-999","status":"CREATED"})");
        else if (a == "empty")
            server.enqueue(200, "OK", "");
        else if (a == "short") // the head promises fewer bytes than the document has
            server.enqueue({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n"
                            R"({"status":"CREATED"})"});
        else
            server.enqueue(a.toInt(), "Refused", R"({"error":"x"})");
    }
    // The scripted server gets the token "old" from the start, so the first request carries it
    // without an auth exchange.
    useService(server.baseAddress(), QStringLiteral("old"));
    const qint64 id = appendReceipt(100.0, 100.0, 0.0);
    SendInputs in = inputs();
    in.retry.windowMs = windowMs;

    const SendResult r = sendLastSale(*m_session, in);
    QCOMPARE(r.sendState, state);
    QStringList sent;
    // Only the request lines are compared, each by the prefix the row gives.
    for (const auto &request : server.received())
        sent << QString::fromLatin1(request.requestLine);
    QCOMPARE(sent.size(), requests.size());
    for (qsizetype i = 0; i < sent.size(); ++i)
        QVERIFY2(sent.at(i).startsWith(requests.at(i)), qPrintable(sent.join(" | ")));
    QCOMPARE(describe(journalOf(id)), journal);
    QCOMPARE(columnOf(m_dir->path(), id, "gonderildimi"), state);

    // The log has the outcome and every request, and no token.
    QFile log(m_dir->filePath(zelta::log::FileName));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    // The outcome line names the receipt id, its order code and the state, and lists the requests
    // starting with "siparis#1".
    QVERIFY2(logged.contains(
                 QStringLiteral("Satış gönderimi, kayıt %1, sipariş %2: %3 olarak işaretlendi; istekler: siparis#1 ")
                     .arg(id)
                     .arg(orderCodeOf(id), state)),
             qPrintable(logged));
    // The renewed token must not appear anywhere in the log.
    QVERIFY(!logged.contains("renewed"));

    if (answers.contains("200 auth")) {
        // The resend carries the new token, which the session keeps.
        QVERIFY(r.renewal && r.renewal->tokenReceived);
        // In both 401 rows the third request (index 2) is the order sent after the auth exchange.
        QCOMPARE(server.received().at(2).header("Authorization"), QByteArray("Bearer renewed"));
        QCOMPARE(m_session->token(), QStringLiteral("renewed"));
    }
    // An HTML answer with no time left to ask leaves gelencevap saying the service's answer was
    // not understood.
    if (state == "hata" && answers.first() == "html")
        QVERIFY(columnOf(m_dir->path(), id, "gelencevap").contains(QStringLiteral("hizmetin cevabı anlaşılamadı")));
    // A failed payment does not undo the order: the receipt is "1" and the failure goes to
    // odemegelen, starting with "Hata".
    if (state == "1" && journal.last().startsWith("odeme1:") && !journal.last().endsWith(":200")) {
        // The payment's failure is in the row; the order was taken.
        QVERIFY(columnOf(m_dir->path(), id, "odemegelen").startsWith("Hata"));
    }
}

void TestSendJournal::refusedConnectionsAreRetried()
{
    // Nothing listens: every connection is refused, so nothing reached a
    // service and each retry posts again.
    quint16 port = 0;
    {
        // The probe takes a free local port and is destroyed at the end of this block, so nothing
        // listens on that port when the sale is sent.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    useService(QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("t"));
    const qint64 id = appendReceipt(100.0, 100.0, 0.0);
    const SendResult r = sendLastSale(*m_session, inputs());
    QCOMPARE(r.sendState, QStringLiteral("hata"));
    // One post and three retries, each row "gitmedi": a refused connection means nothing reached a
    // service, so each retry posts the order again.
    QCOMPARE(describe(journalOf(id)),
             QStringList({"siparis:gitmedi", "siparis:gitmedi", "siparis:gitmedi", "siparis:gitmedi"}));
    // The receipt's text says no answer could be received.
    QVERIFY(columnOf(m_dir->path(), id, "gelencevap").startsWith("Hata: cevap alınamadı"));
}

// A service (or a proxy before it) that echoes the request's headers in its
// answers: the journal and the receipt keep the answers, never the token or
// a credential in them, and what is around them stays as it came.
void TestSendJournal::echoedCredentialsAreStoredMasked()
{
    // Distinctive strings, so any copy of them in the stored answers is easy to find.
    const QByteArray token = "tok-echoed-7f3a9c";
    const QByteArray basic = "dXNlcjpwYXNzd29yZA==";
    // The three answers match the order and the two payment parts of the 40/60 receipt below.
    zelta::testing::ScriptedHttpServer server;
    // The order: its headers echoed as a JSON object.
    server.enqueue(200, "OK",
                   R"({"status":"CREATED","echo":{"Authorization":"Bearer )" + token
                       + R"(","Proxy-Authorization":"Basic )" + basic + R"("}})");
    // The first payment part: the header line inside a string.
    server.enqueue(200, "OK", R"({"status":"STARTED","seen":"Authorization: Bearer )" + token + R"("})");
    // The second: the request's headers as a JSON text inside a string.
    server.enqueue(200, "OK",
                   R"({"status":"STARTED","request":"{\"Authorization\":\"Bearer )" + token
                       + R"(\",\"api_key\":\"demo-api-key\"}"})");
    // The session's token is the same string the server echoes back, so the test can check that it
    // is masked once stored.
    useService(server.baseAddress(), QString::fromLatin1(token));
    const qint64 id = appendReceipt(100.0, 40.0, 60.0);

    const SendResult r = sendLastSale(*m_session, inputs());
    QCOMPARE(r.sendState, QStringLiteral("1"));
    QCOMPARE(server.received().size(), qsizetype(3));
    // Only stored copies are masked; the request itself carries the token unchanged.
    QCOMPARE(server.received().at(0).header("Authorization"), "Bearer " + token); // sent as it is

    const QList<JournalEntry> rows = journalOf(id);
    QCOMPARE(describe(rows), QStringList({"siparis:200", "odeme1:200", "odeme2:200"}));
    QStringList stored;
    for (const JournalEntry &row : rows)
        stored << row.answer;
    // The receipt's columns are checked along with the journal rows: the order answer and both
    // payment answers.
    for (const char *column : {"gelencevap", "odemegelen", "odemegelen2"})
        stored << columnOf(m_dir->path(), id, column);
    // Every stored answer must lose the token, the Basic credential and the API key, and show
    // "***" in their place.
    for (const QString &answer : std::as_const(stored)) {
        QVERIFY2(!answer.contains(QString::fromLatin1(token)), qPrintable(answer));
        QVERIFY2(!answer.contains(QString::fromLatin1(basic)), qPrintable(answer));
        QVERIFY2(!answer.contains(QStringLiteral("demo-api-key")), qPrintable(answer));
        QVERIFY2(answer.contains("***"), qPrintable(answer));
    }
    // The answers are still the documents they were.
    const QJsonObject order = QJsonDocument::fromJson(rows.at(0).answer.toUtf8()).object();
    QCOMPARE(order.value("status").toString(), QStringLiteral("CREATED"));
    QCOMPARE(order.value("echo").toObject().value("Authorization").toString(), QStringLiteral("***"));
    QCOMPARE(order.value("echo").toObject().value("Proxy-Authorization").toString(), QStringLiteral("***"));
    const QJsonObject started = QJsonDocument::fromJson(rows.at(1).answer.toUtf8()).object();
    QCOMPARE(started.value("status").toString(), QStringLiteral("STARTED"));
    QCOMPARE(started.value("seen").toString(), QStringLiteral("Authorization: ***"));
    const QJsonObject second = QJsonDocument::fromJson(rows.at(2).answer.toUtf8()).object();
    // A JSON text held inside a string is masked too, api_key included.
    QCOMPARE(QJsonDocument::fromJson(second.value("request").toString().toUtf8()).object(),
             QJsonObject({{"Authorization", "***"}, {"api_key", "***"}}));
}

void TestSendJournal::keptConnections_data()
{
    QTest::addColumn<QStringList>("answers");
    // 40 on card makes a 60 cash and 40 card split, so three requests (order and two starts)
    // instead of two.
    QTest::addColumn<double>("card"); // two parts when not 0
    QTest::addColumn<QStringList>("journal");
    // How many TCP connections the server must have accepted for the whole sale.
    QTest::addColumn<int>("connections");

    // kept: answered, the connection kept; kept+close: answered as kept,
    // then closed by the server; unframed: answered up to the connection's
    // end; reset: the connection reset as the request comes, no answer.
    QTest::newRow("kept: one connection for the sale")
        << QStringList{"kept", "kept", "kept"} << 40.0 << QStringList{"siparis:200", "odeme1:200", "odeme2:200"} << 1;
    // Each answer says keep-alive but the server then closes, so each next request goes out on a
    // new connection: three connections, no request sent twice.
    QTest::newRow("closed after an answer kept alive: a new connection, nothing twice")
        << QStringList{"kept+close", "kept+close", "kept"} << 40.0
        << QStringList{"siparis:200", "odeme1:200", "odeme2:200"} << 3;
    QTest::newRow("answered up to the close: a new connection")
        << QStringList{"unframed", "kept"} << 0.0 << QStringList{"siparis:200", "odeme1:200"} << 2;
    // The connection is reset as the payment start is written; the start may have arrived, so its
    // row is "cevapsiz", the start is not repeated and the sale still ends as "1".
    QTest::newRow("reset while the payment start is written: may have arrived, never again")
        << QStringList{"kept", "reset"} << 0.0 << QStringList{"siparis:200", "odeme1:cevapsiz"} << 1;
    QTest::newRow("reset at the second part: the first stands, the second never again")
        << QStringList{"kept", "kept", "reset"} << 40.0 << QStringList{"siparis:200", "odeme1:200", "odeme2:cevapsiz"}
        << 1;
}

// A connection kept between the requests of a hand-over: used again while
// the server keeps it, replaced when it is found closed before a request is
// written, and a request written on it that got no answer may have arrived
// (the order is asked for, a payment start is never repeated).
void TestSendJournal::keptConnections()
{
    QFETCH(QStringList, answers);
    QFETCH(double, card);
    QFETCH(QStringList, journal);
    QFETCH(int, connections);

    using Server = zelta::testing::ScriptedHttpServer;
    Server server;
    const QByteArray created = R"({"status":"CREATED"})";
    for (const QString &a : answers) {
        if (a == "kept" || a == "kept+close") {
            // keptAlive gives a 200 with the created body; its last argument makes the server
            // close the connection after answering.
            server.enqueue(Server::keptAlive(200, created, a == "kept+close"));
        } else if (a == "unframed") {
            // No Content-Length: the body runs to the connection's close, so the next request
            // needs a new connection.
            server.enqueue(Server::Answer{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + created});
        } else {
            Server::Answer reset;
            reset.reset = true;
            server.enqueue(reset);
        }
    }
    useService(server.baseAddress(), QStringLiteral("t"));
    // Cash is whatever the card does not cover: 100 - 40 gives 60 cash for the split rows, 100
    // cash when card is 0.
    const qint64 id = appendReceipt(100.0, 100.0 - card, card);
    const SendResult r = sendLastSale(*m_session, inputs());
    QCOMPARE(r.sendState, QStringLiteral("1"));
    QCOMPARE(describe(journalOf(id)), journal);
    QCOMPARE(server.connections(), connections);
    // What the server saw: the order once, each payment part once.
    QStringList seen;
    for (const auto &request : server.received())
        seen << QString::fromLatin1(request.requestLine.left(request.requestLine.indexOf(' ', 5)))
                    + (request.requestLine.contains("/start") ? ' ' + describeStart(request.body) : QString());
    QCOMPARE(seen.size(), journal.size());
    // A set no smaller than the list proves no request was sent twice.
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), seen.size());
    QCOMPARE(seen.count(QStringLiteral("POST /v1/orders")), 1);
    // A request lost on a kept connection says so in its row.
    const JournalEntry last = journalOf(id).last();
    // Only a row whose request was reset on a kept connection says so in its answer.
    QCOMPARE(last.answer.contains(QStringLiteral("açık tutulan bağlantıda, istek yazıldıktan sonra")),
             answers.last() == "reset");
}

void TestSendJournal::pendingSales()
{
    // The sandbox reads fault rules from this file, so rules can be written and removed between
    // sends.
    const QString faults = m_dir->filePath("faults");
    zelta::testing::SandboxProcess sandbox({"--fault-file", faults});
    QVERIFY(sandbox.started());
    useService(sandbox.baseAddress(), QString());
    QVERIFY(m_session->authenticate(inputs().credentials).tokenReceived);
    const QDateTime now = QDateTime::currentDateTime();

    // More than 30 days old and marked "hata" directly in the store; the list from
    // pendingSince(now) below is expected to leave it out.
    const qint64 tooOld = appendReceipt(10.0, 10.0, 0.0, now.addDays(-31));
    execSql(zelta::storeFilePath(m_dir->path()),
            QStringLiteral("UPDATE fis SET gonderildimi = 'hata' WHERE id = %1").arg(tooOld));
    const qint64 paid = appendReceipt(20.0, 20.0, 0.0, now.addSecs(-50));
    // `paid` is the newest unsent receipt, so this run sends it and it leaves the pending list.
    QCOMPARE(sendLastSale(*m_session, inputs()).sendState, QStringLiteral("1"));
    const qint64 refused = appendReceipt(30.0, 30.0, 0.0, now.addSecs(-40));
    writeFaults(faults, "POST /v1/orders=500");
    // With orders answered 500, `refused` is sent and ends as "hata"; the rule file is removed
    // right after.
    QCOMPARE(sendLastSale(*m_session, inputs()).sendState, QStringLiteral("hata"));
    QFile::remove(faults);
    const qint64 cutOff = appendReceipt(40.0, 0.0, 40.0, now.addSecs(-30));
    // An order taken and its payment row left open: the sale may be on the device.
    seedJournal(cutOff, {{step::Order, "200"}, {step::Payment1, nullptr}});
    // Never sent; as the newest receipt it heads the list.
    const qint64 waiting = appendReceipt(50.0, 50.0, 0.0, now.addSecs(-20));

    auto store = Store::open(m_dir->path());
    QVERIFY(store);
    const auto list = zelta::handover::pendingSales(*store, pendingSince(now));
    QVERIFY2(list, qPrintable(list.error()));
    QList<qint64> ids;
    for (const zelta::handover::PendingSale &sale : *list)
        ids << sale.id;
    QCOMPARE(ids, QList<qint64>({waiting, cutOff, refused})); // newest first; `paid` and `tooOld` not there
    // `paid` is only checked by its absence from the list.
    Q_UNUSED(paid);

    const zelta::handover::PendingSale &w = list->at(0);
    QCOMPARE(w.sendState, SendState::Waiting);
    // A receipt no run has touched reads as not yet sent, with no order known.
    QCOMPARE(w.lastError, QStringLiteral("Henüz gönderilmedi"));
    QVERIFY(!w.orderKnown);
    QCOMPARE(w.total.toDouble(), 50.0);
    QCOMPARE(w.orderCode, orderCodeOf(waiting));

    const zelta::handover::PendingSale &c = list->at(1);
    // The cut-off sale still has its open row, and the seeded 200 makes its order known.
    QVERIFY(c.journalOpen);
    QVERIFY(c.orderKnown);
    QVERIFY(c.paymentUncertain);
    QVERIFY2(c.lastError.contains("yarıda"), qPrintable(c.lastError));
    QCOMPARE(c.card.toDouble(), 40.0);

    const zelta::handover::PendingSale &f = list->at(2);
    // The refused sale's last error gives the cashier's words for the 500, prefixed with the order
    // not being taken.
    QCOMPARE(f.sendState, SendState::Failed);
    QVERIFY(!f.orderKnown);
    QVERIFY(!f.journalOpen);
    QVERIFY2(f.lastError.startsWith("Sipariş alınmadı: Ödeme servisinde bir hata oluştu (500)"),
             qPrintable(f.lastError));
}

void TestSendJournal::pendingActions()
{
    const QString faults = m_dir->filePath("faults");
    zelta::testing::SandboxProcess sandbox({"--fault-file", faults});
    QVERIFY(sandbox.started());
    useService(sandbox.baseAddress(), QString());
    QVERIFY(m_session->authenticate(inputs().credentials).tokenReceived);
    // Ids of the pending sales, newest first, read from a store opened for each call; an error
    // gives an empty list.
    auto pendingIds = [this] {
        QList<qint64> ids;
        auto store = Store::open(m_dir->path());
        for (const auto &sale :
             zelta::handover::pendingSales(*store, pendingSince(QDateTime::currentDateTime())).valueOr({}))
            ids << sale.id;
        return ids;
    };

    // A sale whose payment start got no answer: the device may show it.
    const qint64 uncertain = appendReceipt(100.0, 40.0, 60.0);
    // Payment starts are dropped for this run only: both parts go out once and the sale still ends
    // as "1", since the order was taken.
    writeFaults(faults, "POST /v1/payment/*=drop");
    QCOMPARE(sendLastSale(*m_session, inputs()).sendState, QStringLiteral("1"));
    QFile::remove(faults);
    const int startsBefore = int(sandbox.recorded("POST", "/v1/payment/").size());
    // Two starts: the cash and card parts, each sent once.
    QCOMPARE(startsBefore, 2); // each once: a dropped start is never sent again
    // A sale never sent.
    const qint64 older = appendReceipt(25.0, 0.0, 25.0, QDateTime::currentDateTime().addSecs(-600));
    QCOMPARE(pendingIds(), QList<qint64>({older, uncertain}));

    // GÖNDER does not start a payment that may be on the device.
    SendResult r = sendPendingSale(*m_session, inputs(), uncertain);
    QVERIFY(!r.endProgram);
    QVERIFY2(r.answerBox.contains("YALNIZ ÖDEME BAŞLAT"), qPrintable(r.answerBox));
    QCOMPARE(sandbox.recorded("POST", "/v1/payment/").size(), startsBefore);

    // After the cashier confirmed: both parts, the order not posted again.
    r = startPaymentOnly(*m_session, inputs(), uncertain);
    QCOMPARE(r.sendState, QStringLiteral("1"));
    QCOMPARE(sandbox.recorded("POST", "/v1/orders").size(), 1);
    QStringList started;
    for (const QJsonObject &p : sandbox.recorded("POST", "/v1/payment/").mid(startsBefore))
        started << describeStart(p.value("body").toString());
    QCOMPARE(started, QStringList({"CASH 40.00", "CC 60.00"}));
    // The second part's answer from the sandbox is stored in odemegelen2.
    QVERIFY(columnOf(m_dir->path(), uncertain, "odemegelen2").contains("WAITING"));

    // Start payment only for an order the service does not have: nothing.
    r = startPaymentOnly(*m_session, inputs(), older);
    QVERIFY2(r.answerBox.contains("Önce GÖNDER ile satışı gönderiniz"), qPrintable(r.answerBox));
    QCOMPARE(sandbox.recorded("POST", "/v1/payment/").size(), startsBefore + 2);

    // GÖNDER: the service said it does not have the order, so it is posted
    // at once, then its payment starts.
    r = sendPendingSale(*m_session, inputs(), older);
    QCOMPARE(r.sendState, QStringLiteral("1"));
    QCOMPARE(sandbox.recorded("POST", "/v1/orders").size(), 2);
    QCOMPARE(sandbox.recorded("POST", "/v1/payment/").last().value("path").toString(),
             "/v1/payment/" + orderCodeOf(older) + "/start");
    QVERIFY(pendingIds().isEmpty());

    // Done is done: acting again sends nothing.
    const int requests = int(sandbox.recorded().size());
    sendPendingSale(*m_session, inputs(), older);
    startPaymentOnly(*m_session, inputs(), uncertain);
    QCOMPARE(int(sandbox.recorded().size()), requests);
}

void TestSendJournal::pendingSaleConfirmation_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("card");
    QTest::addColumn<bool>("orderKnown");
    QTest::addColumn<int>("action");
    // Each entry must appear somewhere in the confirmation's plain text; amounts are written with
    // a decimal comma and TL.
    QTest::addColumn<QStringList>("lines"); // lines the text must hold

    QTest::newRow("split, send") << 100.0 << 40.0 << 60.0 << false << int(PendingAction::Send)
                                 << QStringList{"henüz gönderilmedi",
                                                "• Sipariş ödeme servisine gönderilecek",
                                                "Toplam: 100,00 TL",
                                                "Nakit: 40,00 TL",
                                                "Kart: 60,00 TL",
                                                "• Nakit 40,00 TL cihazda başlatılacak",
                                                "• Kart 60,00 TL cihazda başlatılacak"};
    // The card part (25,20) is larger than the whole order (20,30), so the card start covers the
    // order's total.
    QTest::newRow("discounted card ticket, order known")
        << 20.30 << 0.0 << 25.20 << true << int(PendingAction::Send)
        << QStringList{"Sipariş ödeme servisinde kayıtlı", "• Kart, siparişin tamamı (20,30 TL) cihazda başlatılacak"};
    QTest::newRow("start payment only") << 100.0 << 0.0 << 50.0 << true << int(PendingAction::StartPaymentOnly)
                                        << QStringList{"YALNIZ ÖDEME BAŞLAT", "• Kart 50,00 TL cihazda başlatılacak"};
    QTest::newRow("paid by another means")
        << 100.0 << 0.0 << 0.0 << false << int(PendingAction::Send) << QStringList{"Cihazda ödeme başlatılmayacak"};
    // Cash and card (40 + 50 = 90) exceed the total of 60: the card keeps 50, cash starts only 60
    // - 50 = 10, and the other 40 - 10 = 30 is shown as change.
    QTest::newRow("a split worth more than the total")
        << 60.0 << 40.0 << 50.0 << false << int(PendingAction::Send)
        << QStringList{"• Nakit 10,00 TL cihazda başlatılacak", "• Kart 50,00 TL cihazda başlatılacak",
                       "30,00 TL para üstü"};
}

void TestSendJournal::pendingSaleConfirmation()
{
    QFETCH(double, total);
    QFETCH(double, cash);
    QFETCH(double, card);
    QFETCH(bool, orderKnown);
    QFETCH(int, action);
    QFETCH(QStringList, lines);
    zelta::store::StoredReceipt sale;
    sale.id = 1;
    // The order code has a trailing space and the serial below has spaces around it; the figures
    // must show both trimmed.
    sale.orderCode = QStringLiteral("20261213101500 ");
    sale.orderDate = QDateTime(QDate(2026, 12, 13), QTime(10, 15));
    sale.total = total;
    sale.cash = cash;
    sale.card = card;
    zelta::handover::HandoverState state;
    // A default HandoverState leaves the order unknown to the service; only orderKnown rows mark
    // it Accepted.
    if (orderKnown)
        state.order = zelta::handover::HandoverState::Order::Accepted;
    // Send maps to HandoverAction::Send and every other action to PaymentOnly; the plan is built
    // first and then turned into the cashier's question.
    const zelta::handover::HandoverAction planned = PendingAction(action) == PendingAction::Send
                                                        ? zelta::handover::HandoverAction::Send
                                                        : zelta::handover::HandoverAction::PaymentOnly;
    const zelta::handover::Confirmation question =
        zelta::handover::planConfirmation(zelta::handover::planHandover(planned, sale, state), " PC2024A000001 ");
    // The figures each on a line of their own: which sale, how much, where.
    QCOMPARE(question.figures.first(), QStringLiteral("Sipariş: 20261213101500 (13.12.2026 10:15)"));
    QCOMPARE(question.figures.last(), QStringLiteral("Cihaz: PC2024A000001"));
    const QString text = question.plainText();
    for (const QString &line : lines)
        QVERIFY2(text.contains(line), qPrintable(text));
    // The question always ends the text on a line of its own.
    QVERIFY(text.endsWith("\nOnaylıyor musunuz?"));
}

void TestSendJournal::nextStepFollowsTheFailure_data()
{
    using Order = zelta::handover::HandoverState::Order;
    using Payment = zelta::handover::HandoverState::Payment;
    // Order and Payment states are stored as ints and cast back in the test.
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("orderStatus");
    QTest::addColumn<int>("payment");
    QTest::addColumn<QString>("paymentStatus");
    // The start of the cashier's next step each failure must produce.
    QTest::addColumn<QString>("next"); // what the cashier's line holds

    QTest::newRow("order refused") << int(Order::Refused) << "400" << int(Payment::NotTried) << ""
                                   << "tutarları ve cihazı denetleyip";
    QTest::newRow("order, service down") << int(Order::Absent) << "503" << int(Payment::NotTried) << ""
                                         << "birkaç dakika sonra";
    QTest::newRow("order, nothing reached") << int(Order::Absent) << "gitmedi" << int(Payment::NotTried) << ""
                                            << "internet bağlantısını";
    // No payment went out: nothing to look for on the device.
    QTest::newRow("order without answer") << int(Order::Unknown) << "cevapsiz" << int(Payment::NotTried) << ""
                                          << "GÖNDER ile yeniden gönderiniz";
    QTest::newRow("order, gateway") << int(Order::Unknown) << "502" << int(Payment::NotTried) << ""
                                    << "GÖNDER ile yeniden gönderiniz";
    QTest::newRow("payment refused") << int(Order::Accepted) << "200" << int(Payment::Refused) << "400"
                                     << "tutarları ve cihazı denetleyip";
    // Payment unknown or cut off are the two rows where the cashier must look at the device.
    QTest::newRow("payment may be on the device")
        << int(Order::Accepted) << "200" << int(Payment::Unknown) << "cevapsiz"
        << "cihazda bu satışın ödemesi olup olmadığına";
    QTest::newRow("payment cut off") << int(Order::Accepted) << "200" << int(Payment::Interrupted) << "yarida"
                                     << "cihazda bu satışın ödemesi olup olmadığına";
}

// What the cashier is told to do next follows the same rows as the reason:
// look at the device only where a payment start may have reached it.
void TestSendJournal::nextStepFollowsTheFailure()
{
    QFETCH(int, order);
    QFETCH(QString, orderStatus);
    QFETCH(int, payment);
    QFETCH(QString, paymentStatus);
    QFETCH(QString, next);
    zelta::store::StoredReceipt receipt;
    receipt.id = 1;
    // A receipt marked "hata" with its state given directly, so only saleOf's reading of the state
    // is tested.
    receipt.written.sendState = QStringLiteral("hata");
    zelta::handover::HandoverState state;
    // anyRow marks the sale as having journal rows, so the state set below is taken from them.
    state.anyRow = true;
    state.order = zelta::handover::HandoverState::Order(order);
    state.orderStatus = orderStatus;
    state.payments[0].state = zelta::handover::HandoverState::Payment(payment);
    state.payments[0].status = paymentStatus;
    const zelta::handover::PendingSale sale = zelta::handover::saleOf(receipt, state);
    // Every row is a sale that waits for the cashier.
    QVERIFY(sale.waits);
    QVERIFY2(sale.nextStep.contains(next), qPrintable(sale.nextStep));
    // Rows that do not point at the device must not mention this sale's payment on the device.
    if (!next.startsWith("cihazda"))
        QVERIFY2(!sale.nextStep.contains("cihazda bu satışın"), qPrintable(sale.nextStep));
}

void TestSendJournal::paymentAnsweredByAGateway_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<bool>("mayBeOnDevice");
    // A gateway's 502 or 504 may stand in front of a start the service took; a 500 is the
    // service's own answer.
    QTest::newRow("502") << QByteArray("POST /v1/payment/*=502") << true;
    QTest::newRow("504") << QByteArray("POST /v1/payment/*=504") << true;
    QTest::newRow("500") << QByteArray("POST /v1/payment/*=500") << false;
}

// A payment start answered by a gateway's 502 or 504 may have been started
// by the service behind it: GÖNDER's plan starts nothing, YALNIZ ÖDEME
// BAŞLAT's says so in red and what to look at on the device. A 500 is the
// service's own refusal: GÖNDER starts the parts again.
void TestSendJournal::paymentAnsweredByAGateway()
{
    QFETCH(QByteArray, faults);
    QFETCH(bool, mayBeOnDevice);
    const QString faultFile = m_dir->filePath("faults");
    zelta::testing::SandboxProcess sandbox({"--fault-file", faultFile});
    QVERIFY(sandbox.started());
    useService(sandbox.baseAddress(), QString());
    QVERIFY(m_session->authenticate(inputs().credentials).tokenReceived);
    const qint64 id = appendReceipt(100.0, 40.0, 60.0);
    // The rule is written after the receipt is appended and before the send, so only the payment
    // starts get the fault.
    writeFaults(faultFile, faults);
    // The order was taken, so the sale is "1" even though both starts failed.
    QCOMPARE(sendLastSale(*m_session, inputs()).sendState, QStringLiteral("1"));
    QFile::remove(faultFile);
    // Two starts in all: the 40 cash and 60 card parts, each sent once.
    QCOMPARE(sandbox.recorded("POST", "/v1/payment/").size(), 2); // never sent again within the run

    auto store = Store::open(m_dir->path());
    QVERIFY(store);
    // saleState and readPlan return a result holding an optional; both layers must hold a value
    // before the fields are read.
    const auto sale = zelta::handover::saleState(*store, id);
    QVERIFY(sale && sale->has_value());
    QCOMPARE((*sale)->paymentUncertain, mayBeOnDevice);
    const auto send = zelta::handover::readPlan(*store, id, zelta::handover::HandoverAction::Send);
    const auto only = zelta::handover::readPlan(*store, id, zelta::handover::HandoverAction::PaymentOnly);
    QVERIFY(send && send->has_value() && only && only->has_value());
    // The GÖNDER plan holds nothing when the starts may be on the device, and holds the starts
    // again after a 500.
    QCOMPARE((*send)->isEmpty(), mayBeOnDevice);
    // YALNIZ ÖDEME BAŞLAT always plans both parts; only its warning, its device check and each
    // request's flag depend on the status.
    QCOMPARE((*only)->requests.size(), 2);
    QCOMPARE((*only)->warning.contains("ÖDEME CİHAZA ULAŞMIŞ OLABİLİR"), mayBeOnDevice);
    QCOMPARE(!(*only)->deviceCheck.isEmpty(), mayBeOnDevice);
    for (const auto &request : (*only)->requests)
        QCOMPARE(request.mayBeOnDevice, mayBeOnDevice);
}

void TestSendJournal::cashierWords_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("status");
    // Why no answer came, cast back to Reply::NoAnswer in the test.
    QTest::addColumn<int>("noAnswer");
    // Exact words expected; a 200 gives none.
    QTest::addColumn<QString>("words");
    using NoAnswer = zelta::paycell::Reply::NoAnswer;
    QTest::newRow("503") << true << 503 << int(NoAnswer::None) << "Ödeme servisi şu an hizmet veremiyor (503)";
    QTest::newRow("404") << true << 404 << int(NoAnswer::None) << "Ödeme servisinde bu sipariş yok (404)";
    QTest::newRow("400") << true << 400 << int(NoAnswer::None) << "Ödeme servisi isteği kabul etmedi (400)";
    QTest::newRow("401") << true << 401 << int(NoAnswer::None)
                         << "Ödeme servisi bu kasanın anahtarını ya da oturumunu kabul etmedi (401)";
    QTest::newRow("500") << true << 500 << int(NoAnswer::None) << "Ödeme servisinde bir hata oluştu (500)";
    QTest::newRow("502") << true << 502 << int(NoAnswer::None)
                         << "Ödeme servisine giden yolda bir hata oluştu; istek servise ulaşmış olabilir (502)";
    QTest::newRow("refused connection") << false << 0 << int(NoAnswer::Refused) << "Ödeme servisine bağlanılamadı";
    QTest::newRow("no answer") << false << 0 << int(NoAnswer::Unknown)
                               << "Ödeme servisinden cevap alınamadı; istek servise ulaşmış olabilir";
    QTest::newRow("200") << true << 200 << int(NoAnswer::None) << "";
}

// One table from failures to the cashier's words, the status in brackets;
// the answer box's texts read the same way; tokens never shown in clear.
void TestSendJournal::cashierWords()
{
    QFETCH(bool, answered);
    QFETCH(int, status);
    QFETCH(int, noAnswer);
    QFETCH(QString, words);
    zelta::paycell::Reply reply;
    reply.answered = answered;
    reply.status = status;
    reply.noAnswer = zelta::paycell::Reply::NoAnswer(noAnswer);
    QCOMPARE(zelta::handover::words::replyWords(reply), words);
    // For a failing status the same words come from the status alone and from an answer box text
    // "Hata Kodu: <status> - ...", after the given prefix.
    if (answered && status != 200) {
        QCOMPARE(zelta::handover::words::statusWords(QString::number(status)), words);
        const QString box = QStringLiteral("Hata Kodu: %1 - Something").arg(status);
        QVERIFY2(zelta::handover::words::answerWords(box, "ok", "x: ").startsWith("x: " + words),
                 qPrintable(zelta::handover::words::answerWords(box, "ok", "x: ")));
    }
    // A successful JSON answer gives the success text passed in.
    QCOMPARE(zelta::handover::words::answerWords("{\"status\":\"WAITING\"}", "ok", "x: "), QStringLiteral("ok"));
    // Both the access_token value and a bare Bearer value must be hidden.
    const QString masked =
        zelta::handover::words::masked("{\"access_token\":\"vWjBOTsecret\",\"token_type\":\"Bearer\"} Bearer abcdef");
    QVERIFY2(!masked.contains("vWjBOTsecret") && !masked.contains("abcdef"), qPrintable(masked));
    // The amount is given in hundredths: 123456789 is written 1.234.567,89 TL, dots between
    // thousands and a comma before the cents.
    QCOMPARE(zelta::handover::words::moneyText(123456789), QStringLiteral("1.234.567,89 TL"));
    // What to do next as a line of its own: a Turkish capital (İ, not I).
    QCOMPARE(zelta::handover::words::asLine("işlemi yineleyiniz"), QStringLiteral("İşlemi yineleyiniz."));
    // In the pending list only the part after the semicolon is kept, then written as a line.
    QCOMPARE(zelta::handover::words::asLineInPendingList("satış bekleyenlerde; işlemi yineleyiniz"),
             QStringLiteral("İşlemi yineleyiniz."));
}

// A test main without a GUI application, running each slot with init before and cleanup after.
QTEST_GUILESS_MAIN(TestSendJournal)
#include "tst_sendjournal.moc"
