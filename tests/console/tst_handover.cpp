/*
 * Exercises handing the newest unsent receipt over to the Paycell service: one order post, then
 * zero, one or two payment starts, and the outcome written back into the receipt row. Every test
 * starts from a fresh temporary folder and a sandbox process standing in for the service, which
 * records each request and can fail or delay chosen routes. Receipts are written through the store
 * and read back with plain SQL by readRow. Helpers always run in the same order: init creates the
 * folder and starts the service, appendReceipt fills the store, send hands over, and the sandbox's
 * recorded requests and the row are checked.
 */
#include "apppaths.h"
#include "handover/handoverplan.h"
#include "handover/paymentscreen.h"
#include "handover/pendingsales.h"
#include "handover/samplesale.h"
#include "handover/sendlastsale.h"
#include "handover/tillstate.h"
#include "paycell/auth.h"
#include "receiptfixture.h"
#include "sandboxprocess.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"
#include "sqlhelpers.h"
#include "store/store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace zelta::handover;
using zelta::testing::execSql;
using zelta::testing::LineFixture;
using zelta::testing::ReceiptFixture;

namespace {

// A receipt row as stored, read back with plain SQL.
struct Row
{
    // Fields follow the column order of the SELECT in readRow; all stay empty strings when no row
    // has the id.
    QString gonderildimi, gidencevap, gelencevap, odemegiden, odemegelen, odemegiden2, odemegelen2;
};

Row readRow(const QString &folder, qint64 id)
{
    Row row;
    {
        // The connection name is reused on every call, so it must be removed before the next call
        // adds it again.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(zelta::storeFilePath(folder));
        // An open failure is not checked: the query then fails and the row stays empty, which the
        // callers' comparisons reveal.
        db.open();
        QSqlQuery q(db);
        q.prepare("SELECT gonderildimi, gidencevap, gelencevap, odemegiden, odemegelen, odemegiden2, odemegelen2"
                  " FROM fis WHERE id = ?");
        q.addBindValue(id);
        q.exec();
        // With no matching id the default, all-empty Row is returned.
        if (q.next())
            row = {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                   q.value(4).toString(), q.value(5).toString(), q.value(6).toString()};
    }
    // The inner block has already destroyed the query and the database handle, so Qt can drop the
    // connection without warning that it is still in use.
    QSqlDatabase::removeDatabase("check");
    return row;
}

// "CASH 1.1", "CC 60.00": method and amount of a recorded payment start.
QString describeStart(const QJsonObject &request)
{
    // The method comes from the parsed body, but the amount is cut from the raw text, keeping its
    // exact digits: for a body holding "total_amount":40.00, the text after the key is "40.00,..."
    // and the part before the first comma is "40.00".
    const QJsonObject body = QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
    return body.value("payment_method").toString() + ' '
           + request.value("body").toString().section("\"total_amount\":", 1).section(',', 0, 0).trimmed();
}

} // namespace

class TestHandOver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sendsTheNewestReceipt_data();
    void sendsTheNewestReceipt();
    void higherIdIsSentOthersWait();
    void refusedOrder();
    void orderWithoutAnswer();
    void orderOutlastsTheTimeOut();
    void orderCodeWithTrailingBlank();
    void totalNotANumber_data();
    void totalNotANumber();
    void sampleSaleThenSend();
    void nothingToSend();
    void paymentScreenByHand();
    void paymentScreenOrderCodes();

private:
    qint64 appendReceipt(const QVariant &total, const QVariant &discount, const QVariant &cash, const QVariant &card);
    void startService(const QStringList &arguments = {});
    SendResult send();

    // Members are destroyed in reverse order, so the session goes before the sandbox and the
    // folder last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<zelta::testing::SandboxProcess> m_sandbox;
    // Session bound to m_dir's settings, authenticated against the sandbox.
    std::unique_ptr<zelta::ConsoleSession> m_session;
};

void TestHandOver::init()
{
    // Assigning a new folder deletes the previous test's folder, so no receipt or setting carries
    // over.
    m_dir = std::make_unique<QTemporaryDir>();
    startService();
}

void TestHandOver::cleanup()
{
    // The session is released before the sandbox it talks to.
    m_session.reset();
    m_sandbox.reset();
}

void TestHandOver::startService(const QStringList &arguments)
{
    // The old session is dropped before its sandbox is replaced, so it never outlives the process
    // it was talking to.
    m_session.reset();
    m_sandbox = std::make_unique<zelta::testing::SandboxProcess>(arguments);
    // A failing QVERIFY only returns from this helper; the calling test is marked failed but goes
    // on running.
    QVERIFY(m_sandbox->started());
    // The sandbox address is written into the settings file before a new session is built over the
    // same folder.
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_sandbox->baseAddress(),
                                        zelta::settingsFilePath(m_dir->path()))
                .ok());
    m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
    const zelta::paycell::AuthResult auth =
        m_session->authenticate({zelta::testing::SandboxProcess::ApiKey, zelta::testing::SandboxProcess::SecretKey,
                                 zelta::testing::SandboxProcess::MerchantId});
    // Each test begins with an authenticated session; a test that restarts the service
    // authenticates again.
    QVERIFY(auth.tokenReceived);
}

qint64 TestHandOver::appendReceipt(const QVariant &total, const QVariant &discount, const QVariant &cash,
                                   const QVariant &card)
{
    // A store that cannot be opened gives -1, as does a failed write or an empty unsent list.
    auto store = zelta::store::Store::open(m_dir->path());
    if (!store)
        return -1;
    // Every receipt gets the same serial and sale id and one line of 2 × 45.0; only the money
    // fields differ, and the discount fills both discount fields.
    const auto written = ReceiptFixture()
                             .serialNo(QStringLiteral("PC2024A000001"))
                             .saleId(QStringLiteral("T1"))
                             .total(total)
                             .discountTotal(discount)
                             .discountAmount(discount)
                             .cash(cash)
                             .card(card)
                             .addLine(LineFixture().sku(QStringLiteral("7")).price(45.0).quantity(2.0))
                             .appendTo(*store);
    if (!written)
        return -1;
    // The id is taken as the newest unsent receipt, which is the one just written as long as no
    // newer unsent one exists.
    const auto newest = store->newestUnsentReceipt();
    // The outer check covers a store failure, the inner one an empty result.
    return newest && newest->has_value() ? (*newest)->id : -1;
}

SendResult TestHandOver::send()
{
    SendInputs inputs;
    // The serial matches the fixture's serial number.
    inputs.serialText = QStringLiteral("PC2024A000001");
    // The blanks around the branch code are deliberate: sendsTheNewestReceipt expects the header
    // trimmed.
    inputs.branchCodeText = QStringLiteral(" 001.01.A000001 ");
    // A short first pause keeps the retries in orderWithoutAnswer quick.
    inputs.retry.firstPauseMs = 20;
    return sendLastSale(*m_session, inputs);
}

void TestHandOver::sendsTheNewestReceipt_data()
{
    QTest::addColumn<double>("toplam");
    QTest::addColumn<double>("indirim");
    QTest::addColumn<double>("nakit");
    QTest::addColumn<double>("pos");
    QTest::addColumn<QStringList>("starts"); // the payment starts the service recorded

    // Each row gives total, discount, cash and card, and the starts expected in order as "METHOD
    // amount" as produced by describeStart.
    QTest::newRow("single cash") << 100.0 << 0.0 << 100.0 << 0.0 << QStringList{"CASH 1.1"};
    QTest::newRow("single card") << 100.0 << 0.0 << 0.0 << 100.0 << QStringList{"CC 1.1"};
    QTest::newRow("split") << 100.0 << 0.0 << 40.0 << 60.0 << QStringList{"CASH 40.00", "CC 60.00"};
    // Cash and card both equal to the total still give a single cash start.
    QTest::newRow("equal cash and card") << 100.0 << 0.0 << 100.0 << 100.0 << QStringList{"CASH 1.1"};
    // Here the total is 90, the discount 10 and the cash 100, with no card; one cash start is
    // expected.
    QTest::newRow("split with one part 0") << 90.0 << 10.0 << 100.0 << 0.0 << QStringList{"CASH 1.1"};
    QTest::newRow("discounted card ticket") << 20.30 << 4.90 << 0.0 << 25.20 << QStringList{"CC 1.1"};
    QTest::newRow("card part alone") << 100.0 << 0.0 << 0.0 << 50.0 << QStringList{"CC 50.00"};
    QTest::newRow("cash part alone") << 100.0 << 0.0 << 50.0 << 0.0 << QStringList{"CASH 50.00"};
    // With no cash and no card the order is still posted but no payment starts.
    QTest::newRow("paid by another means") << 100.0 << 0.0 << 0.0 << 0.0 << QStringList{};
    // Never more on the device than the total: the cash part gives back the
    // excess, the card part is at most the total.
    QTest::newRow("split worth more than the total")
        << 60.0 << 0.0 << 40.0 << 50.0 << QStringList{"CASH 10.00", "CC 50.00"};
    // With card 70 above the total 60, a single card start is expected, not a split.
    QTest::newRow("card part above the total") << 60.0 << 0.0 << 40.0 << 70.0 << QStringList{"CC 1.1"};
}

void TestHandOver::sendsTheNewestReceipt()
{
    QFETCH(double, toplam);
    QFETCH(double, indirim);
    QFETCH(double, nakit);
    QFETCH(double, pos);
    QFETCH(QStringList, starts);

    // The id is kept to read the row back once the send is done.
    const qint64 id = appendReceipt(toplam, indirim, nakit, pos);
    const SendResult r = send();
    QVERIFY(r.receiptFound);
    // Both flags must be set even in the row with no payment start.
    QVERIFY(r.endProgram);

    const QList<QJsonObject> orders = m_sandbox->recorded("POST", "/v1/orders");
    // Exactly one order post, answered 200 by the sandbox.
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders.first().value("status").toInt(), 200);
    const QJsonObject headers = orders.first().value("headers").toObject();
    QCOMPARE(headers.value("branch_code").toString(), QStringLiteral("001.01.A000001"));
    // The recorded body must equal the document the console reports, so orderDocument is what went
    // out.
    QCOMPARE(orders.first().value("body").toString(), r.orderDocument);

    // The order code is read from the sent document to check every payment path against it.
    const QString orderCode = QJsonDocument::fromJson(r.orderDocument.toUtf8()).object().value("order_code").toString();
    const QList<QJsonObject> payments = m_sandbox->recorded("POST", "/v1/payment/");
    QStringList actual;
    for (const QJsonObject &p : payments) {
        QCOMPARE(p.value("path").toString(), "/v1/payment/" + orderCode + "/start");
        QCOMPARE(p.value("status").toInt(), 200);
        actual << describeStart(p);
    }
    QCOMPARE(actual, starts);
    // A cash part asks for the invoice, a card part does not.
    for (const QJsonObject &p : payments) {
        const QString body = p.value("body").toString();
        // Only partial starts are checked: for each, the invoice flag is true exactly when the
        // method is cash.
        if (body.contains("\"is_partial\":true,"))
            QCOMPARE(body.contains("\"invoice_status\":true,"), body.contains("\"payment_method\":\"CASH\""));
    }

    const Row row = readRow(m_dir->path(), id);
    QCOMPARE(row.gonderildimi, QStringLiteral("1"));
    // The stored request and answer are the trimmed forms of what send reports.
    QCOMPARE(row.gidencevap, r.orderDocument.trimmed());
    QCOMPARE(row.gelencevap, r.answerBox.trimmed());
    QVERIFY(row.gelencevap.contains("CREATED"));
    // The first start's body goes to odemegiden and the second's to odemegiden2; each stays empty
    // when that start did not happen.
    QCOMPARE(row.odemegiden, payments.isEmpty() ? QString() : payments.at(0).value("body").toString());
    // The answer column holds a waiting payment exactly when a start was expected.
    QCOMPARE(row.odemegelen.contains("WAITING"), !starts.isEmpty());
    QCOMPARE(row.odemegiden2, payments.size() < 2 ? QString() : payments.at(1).value("body").toString());
    QCOMPARE(row.odemegelen2.contains("WAITING"), starts.size() == 2);

    // The device showed each start.
    QTRY_COMPARE(m_sandbox->printedLines().size(), starts.size());
}

void TestHandOver::higherIdIsSentOthersWait()
{
    // Two unsent receipts; the second gets the higher id.
    const qint64 older = appendReceipt(10.0, 0.0, 10.0, 0.0);
    const qint64 newer = appendReceipt(20.0, 0.0, 20.0, 0.0);
    send();
    // One send hands over only the newest unsent receipt and leaves the older one waiting.
    QCOMPARE(readRow(m_dir->path(), newer).gonderildimi, QStringLiteral("1"));
    QCOMPARE(readRow(m_dir->path(), older).gonderildimi, QStringLiteral("0"));
    // The second send finds the older receipt, now the only unsent one.
    send();
    QCOMPARE(readRow(m_dir->path(), older).gonderildimi, QStringLiteral("1"));
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), 2);
}

void TestHandOver::refusedOrder()
{
    // The sandbox answers every order post with 401.
    startService({"--fail", "POST /v1/orders=401"});
    const qint64 id = appendReceipt(100.0, 0.0, 100.0, 0.0);
    const SendResult r = send();
    QVERIFY(r.endProgram);
    // The answer box carries the service's status code and reason.
    QCOMPARE(r.answerBox, QStringLiteral("Hata Kodu: 401 - Unauthorized"));
    const Row row = readRow(m_dir->path(), id);
    // A refused order marks the row "hata", not "1", so it is no longer pending.
    QCOMPARE(row.gonderildimi, QStringLiteral("hata"));
    QVERIFY(row.gelencevap.startsWith("Hata Kodu: 401"));
    // No payment is started: the code of a refused order may be another
    // till's order.
    QVERIFY(m_sandbox->recorded("POST", "/v1/payment/").isEmpty());
    QVERIFY(row.odemegiden.isEmpty());
    QVERIFY(row.odemegelen.isEmpty());
}

void TestHandOver::orderWithoutAnswer()
{
    // Every order is dropped before the service does anything: after each
    // the service is asked for the order (404), then it is posted again, up
    // to three more times.
    startService({"--fail", "POST /v1/orders=drop"});
    // A split receipt, so two starts would follow if the order went through.
    const qint64 id = appendReceipt(100.0, 0.0, 40.0, 60.0);
    const SendResult r = send();
    QVERIFY(r.endProgram);
    QVERIFY(r.answerBox.startsWith("Hata"));
    const Row row = readRow(m_dir->path(), id);
    QCOMPARE(row.gonderildimi, QStringLiteral("hata"));
    // The failure text shown is the same text stored in the row.
    QCOMPARE(row.gelencevap, r.answerBox);
    QVERIFY(row.odemegiden.isEmpty());
    // One first post plus three reposts make four.
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), 4);
    const QList<QJsonObject> queries = m_sandbox->recorded("GET", "/v1/orders/");
    // One query after each of the first three drops, all answered 404.
    QCOMPARE(queries.size(), 3);
    for (const QJsonObject &query : queries)
        QCOMPARE(query.value("status").toInt(), 404);
    // Neither part of the split is started.
    QVERIFY(m_sandbox->recorded("POST", "/v1/payment/").isEmpty());
}

void TestHandOver::orderOutlastsTheTimeOut()
{
    // The answer comes after the configured time-out of one second: no
    // answer as far as the console is concerned. The service has the order
    // all the same; asked for it, it says so, and the payment starts without
    // the order being posted again.
    QVERIFY(
        zelta::settings::writeValue("ayar", "Paycell_zamanasimi", "1", zelta::settingsFilePath(m_dir->path())).ok());
    // The sandbox holds back its order answer for 2500 ms, longer than the one-second time-out
    // written above.
    startService({"--delay", "POST /v1/orders=2500"});
    const qint64 id = appendReceipt(100.0, 0.0, 100.0, 0.0);
    const SendResult r = send();
    QVERIFY(r.endProgram);
    // The answer from the follow-up query is taken as the order's answer.
    QVERIFY2(r.answerBox.contains(QStringLiteral("CREATED")), qPrintable(r.answerBox));
    const Row row = readRow(m_dir->path(), id);
    QCOMPARE(row.gonderildimi, QStringLiteral("1"));
    QCOMPARE(row.gelencevap, r.answerBox);
    // A single post, a single query and a single start: the order is not posted twice.
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), 1);
    QCOMPARE(m_sandbox->recorded("GET", "/v1/orders/").size(), 1);
    QCOMPARE(m_sandbox->recorded("POST", "/v1/payment/").size(), 1);
}

void TestHandOver::orderCodeWithTrailingBlank()
{
    const qint64 id = appendReceipt(100.0, 0.0, 100.0, 0.0);
    // Appends a blank to the order code of every receipt row, here the only one.
    execSql(zelta::storeFilePath(m_dir->path()), "UPDATE fis SET order_code = order_code || ' '");
    const SendResult r = send();
    // The lines are found by the trimmed code ...
    QVERIFY(r.orderDocument.contains("\"title\" :\"LAHMACUN\" ,"));
    // ... but the payment path carries the blank.
    const QList<QJsonObject> payments = m_sandbox->recorded("POST", "/v1/payment/");
    QCOMPARE(payments.size(), 1);
    // The blank sits between the code and "/start".
    QVERIFY(payments.first().value("path").toString().endsWith(" /start"));
    // The receipt still counts as sent.
    QCOMPARE(readRow(m_dir->path(), id).gonderildimi, QStringLiteral("1"));
}

void TestHandOver::totalNotANumber_data()
{
    QTest::addColumn<QStringList>("service");
    QTest::addColumn<QString>("state");

    // Each row gives the sandbox arguments and the state the receipt must end with; an empty list
    // keeps the service started by init.
    QTest::newRow("order answered 200") << QStringList{} << "1";
    // With every order refused, both receipts end as "hata".
    QTest::newRow("order refused") << QStringList{"--fail", "POST /v1/orders=500"} << "hata";
}

void TestHandOver::totalNotANumber()
{
    QFETCH(QStringList, service);
    QFETCH(QString, state);
    if (!service.isEmpty())
        startService(service);
    const qint64 older = appendReceipt(10.0, 0.0, 10.0, 0.0);
    // A null QVariant stores the receipt with no total; it is newer than the one above, so the
    // first send takes it.
    const qint64 id = appendReceipt(QVariant(), 0.0, 100.0, 0.0);
    const SendResult r = send();
    QVERIFY(r.receiptFound);
    QVERIFY(r.endProgram); // handled like any other receipt
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), 1);
    // A missing total starts no payment, whatever the order answer was.
    QVERIFY(m_sandbox->recorded("POST", "/v1/payment/").isEmpty());
    const Row row = readRow(m_dir->path(), id);
    QCOMPARE(row.gonderildimi, state);
    QVERIFY(row.odemegiden.isEmpty());

    // It is sent once: the next send takes the receipt behind it.
    send();
    // The second post is the older receipt's order, not a repeat of the null-total one.
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), 2);
    QCOMPARE(readRow(m_dir->path(), older).gonderildimi, state);
    // The null-total receipt keeps the state from the first send.
    QCOMPARE(readRow(m_dir->path(), id).gonderildimi, state);
}

void TestHandOver::sampleSaleThenSend()
{
    // false asks for a card sample; the serial is passed with blanks around it.
    const SampleSaleResult sample = writeSampleSale(m_dir->path(), false, QStringLiteral(" PC2024A000002 "));
    QVERIFY(sample.written);
    // The sample's order code is 14 characters long.
    QCOMPARE(sample.orderCode.size(), 14);
    const SendResult r = send();
    QVERIFY(r.receiptFound);
    const QJsonObject order = QJsonDocument::fromJson(r.orderDocument.toUtf8()).object();
    // The send takes the sample as the newest unsent receipt.
    QCOMPARE(order.value("order_code").toString(), sample.orderCode);
    QCOMPARE(order.value("payment_method").toString(), QStringLiteral("CC"));
    QCOMPARE(order.value("discount_amount").toString(), QStringLiteral("0.00"));
    const QJsonArray products = order.value("products").toArray();
    // Two product lines, with their price, quantity and tax rate as the sample writes them.
    QCOMPARE(products.size(), 2);
    QCOMPARE(products.at(0).toObject().value("title").toString(), QStringLiteral("ZELTA POS MARKET"));
    QCOMPARE(products.at(0).toObject().value("price").toDouble(), 1.45);
    QCOMPARE(products.at(1).toObject().value("quantity").toDouble(), 3.0);
    QCOMPARE(products.at(1).toObject().value("tax_rate").toDouble(), 1.0);
    // No total: the order is sent, no payment starts, the receipt is done.
    QVERIFY(r.endProgram);
    QVERIFY(m_sandbox->recorded("POST", "/v1/payment/").isEmpty());
    // The panel names it a sample, not a sale of "-"; a till without its
    // credentials or device says first that nothing can go out.
    const QString settings = zelta::settingsFilePath(m_dir->path());
    // With no credentials in the settings the heading and last-sale text report that setup is
    // unfinished.
    TillState till = tillState(m_dir->path(), QDateTime::currentDateTime());
    QCOMPARE(till.heading, QStringLiteral("KURULUM TAMAMLANMADI"));
    QVERIFY2(till.lastSale.contains(QStringLiteral("Paycell bilgileri girilmemiş")), qPrintable(till.lastSale));
    // Writes the three credentials and the serial, after which the last-sale text marks the
    // sample.
    for (const auto &[key, value] :
         {std::pair{"Paycell_api_key", "k"}, std::pair{"Paycell_secret_key", "s"},
          std::pair{"Paycell_merchant_id", "m"}, std::pair{"Paycell_serinosu", "PC2024A000002"}})
        QVERIFY(zelta::settings::writeValue("ayar", key, value, settings));
    till = tillState(m_dir->path(), QDateTime::currentDateTime());
    QVERIFY2(till.lastSale.contains(QStringLiteral(" · ÖRNEK · ")), qPrintable(till.lastSale));

    // With "Nakit" selected the sample is a cash sale.
    const SampleSaleResult cash = writeSampleSale(m_dir->path(), true, QString());
    // Each sample gets a new order code.
    QVERIFY(cash.orderCode != sample.orderCode);
    // The cash sample is now the newest unsent receipt, so this send takes it.
    const QJsonObject cashOrder = QJsonDocument::fromJson(send().orderDocument.toUtf8()).object();
    QCOMPARE(cashOrder.value("payment_method").toString(), QStringLiteral("CASH"));
}

void TestHandOver::nothingToSend()
{
    // The store has no receipts in this test.
    const SendResult r = send();
    QVERIFY(!r.receiptFound);
    // With no receipt, endProgram stays false and no order is posted.
    QVERIFY(!r.endProgram);
    QVERIFY(m_sandbox->recorded("POST", "/v1/orders").isEmpty());
}

void TestHandOver::paymentScreenByHand()
{
    appendReceipt(100.0, 0.0, 100.0, 0.0);
    // The first send already starts one cash payment for the whole receipt.
    const QString code = QJsonDocument::fromJson(send().orderDocument.toUtf8()).object().value("order_code").toString();
    const QString settings = zelta::settingsFilePath(m_dir->path());

    // ÖDEME EKRANINA GEÇ: the sale's own method and amount, after a plan
    // that says the sale's payment was started already.
    const auto plan = paymentScreenPlan(m_dir->path(), code);
    QVERIFY(plan && plan->has_value());
    // The warning must say that the payment was already started.
    QVERIFY2((*plan)->warning.contains("BAŞLATILDI"), qPrintable((*plan)->warning));
    SendInputs inputs;
    inputs.serialText = QStringLiteral("PC2024A000001");
    // The plan is carried out with only the serial set in the inputs.
    const SendResult started = carryOut(*m_session, inputs, **plan);
    QVERIFY(started.handedOver);
    QCOMPARE(resultText(started), QStringLiteral("Nakit, siparişin tamamı (100,00 TL) cihazda başlatıldı"));
    const QList<QJsonObject> starts = m_sandbox->recorded("POST", "/v1/payment/");
    // The start from send and the one from the plan.
    QCOMPARE(starts.size(), 2);
    QCOMPARE(describeStart(starts.last()), QStringLiteral("CASH 1.1"));
    struct
    {
        QString requestText;
    } screen{starts.last().value("body").toString()};

    // The result query records the request text box (still the start's body).
    const QString result = fetchPaymentResult(*m_session, code, screen.requestText, false);
    QVERIFY2(result.contains("SUCCESS"), qPrintable(result));
    QCOMPARE(zelta::settings::readValue("ayar", "Paycell_sonpostData", settings), screen.requestText);
    QCOMPARE(m_sandbox->recorded("GET", "/v1/payment/").first().value("path").toString(),
             "/v1/payment/" + code + "/result");
    // The result query sends a JSON content type even though it is a GET.
    QCOMPARE(m_sandbox->recorded("GET", "/v1/payment/").first().value("headers").toObject().value("Content-Type"),
             QJsonValue("application/json"));

    // true asks for every result, answered as a JSON array; the text passed is only "x".
    const QString all = fetchPaymentResult(*m_session, code, QStringLiteral("x"), true);
    QVERIFY(all.startsWith('['));
    // An order code with a blank at its end is sent with the blank.
    const QString unknown = fetchPaymentResult(*m_session, code + ' ', QString(), false);
    QCOMPARE(unknown, QStringLiteral("Hata Kodu: 404 - Not Found"));
    QCOMPARE(m_sandbox->recorded("GET", "/v1/payment/").last().value("path").toString(),
             "/v1/payment/" + code + " /result");
}

// Builds a main without a GUI that runs every private slot in declaration order, calling init
// before and cleanup after each one.
QTEST_GUILESS_MAIN(TestHandOver)
// The codes ÖDEME EKRANINA GEÇ offers just after midnight: today's and
// yesterday's sales and the pending ones, newest first, each once.
void TestHandOver::paymentScreenOrderCodes()
{
    // One minute past midnight, so 120 seconds earlier falls on the previous day and 30 seconds
    // earlier on the same day.
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 1));
    const auto none = zelta::handover::paymentScreenOrderCodes(m_dir->path(), now);
    // An empty store gives an empty list, not an error.
    QVERIFY(none && none->isEmpty());

    auto store = zelta::store::Store::open(m_dir->path());
    QVERIFY(store);
    // Writes a receipt at the given time and, when sent is true, marks it with send state "1"; any
    // failure gives an empty code, caught by the loop below.
    const auto add = [&](const QDateTime &at, bool sent) {
        const auto code = ReceiptFixture().at(at).appendTo(*store);
        if (!code)
            return QString();
        if (sent) {
            // The receipt is found again by the code just written so its id can be updated.
            const auto receipt = store->newestReceiptWithOrderCode(*code);
            zelta::store::SendOutcome outcome;
            outcome.sendState = QStringLiteral("1");
            if (!receipt || !receipt->has_value() || !store->writeSendOutcome((*receipt)->id, outcome))
                return QString();
        }
        return *code;
    };
    // Codes from the previous day and from pending sales are both offered, so the list can reach
    // back past yesterday.
    const QString tenDaysAgo = add(now.addDays(-10), false);      // pending
    const QString beforeMidnight = add(now.addSecs(-120), false); // yesterday's, and pending
    // Marked sent, yet listed because it is today's.
    const QString afterMidnight = add(now.addSecs(-30), true);    // today's
    // Pending but not listed; only the code taken ten days back is expected among the older
    // pending ones.
    const QString longAgo = add(now.addDays(-40), false);         // neither
    // Sent and older than yesterday, so excluded.
    const QString twoDaysAgoSent = add(now.addDays(-2), true);    // neither
    for (const QString &code : {tenDaysAgo, beforeMidnight, afterMidnight, longAgo, twoDaysAgoSent})
        QVERIFY(!code.isEmpty());

    const auto codes = zelta::handover::paymentScreenOrderCodes(m_dir->path(), now);
    QVERIFY2(codes, qPrintable(codes.error()));
    // Newest first; beforeMidnight is both yesterday's and pending but appears only once.
    QCOMPARE(*codes, QStringList({afterMidnight, beforeMidnight, tenDaysAgo}));
}

#include "tst_handover.moc"
