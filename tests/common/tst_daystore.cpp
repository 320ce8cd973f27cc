// The day of sales: which receipts the store finds on a day, the state each
// is given (the same as the pending sales' reading of the receipt and its
// journal), the sums by state, and the newest payment result.
#include "handover/daysales.h"
#include "receiptfixture.h"
#include "store/store.h"

#include <QTemporaryDir>
#include <QTest>

using zelta::handover::DayCategory;
using zelta::handover::DaySale;
using zelta::handover::DayTotals;
using zelta::store::JournalClose;
using zelta::store::JournalStart;
using zelta::store::PaymentResult;
using zelta::store::SendOutcome;
using zelta::store::Store;
using zelta::testing::ReceiptFixture;

// A journal row: its step and how it was closed ("" leaves it open).
struct Row
{
    // The journal step the row opens, passed to JournalStart as its step, such as "siparis",
    // "odeme1" or "odeme2".
    const char *step;
    // The row is checked with *status, so an empty string queues no JournalClose and leaves the
    // entry open; any other text, such as "200", "503" or "cevapsiz", becomes the close's status.
    const char *status;
};

// Both declarations let QTest::addColumn and QFETCH carry these types through the data table;
// without them the table columns would not compile.
Q_DECLARE_METATYPE(DayCategory)
Q_DECLARE_METATYPE(QList<Row>)

namespace {

// The date every receipt is sold on unless a test picks a neighbouring day, and the default of
// day().
const QDate Day(2026, 3, 14);

} // namespace

// QTest runs init() before each test function, so each test starts on a new temporary folder and a
// newly opened store.
class TestDayStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void stateOfASale_data();
    void stateOfASale();
    void onlyTheDaysReceipts();
    void totalsByState();
    void newestResultOfEachSale();

private:
    // Appends a receipt sold at `when` with the given cash and card, and returns its id, or 0 when
    // the append or the id lookup fails, so callers can QVERIFY(id > 0).
    qint64 receipt(const QDateTime &when, const QVariant &cash, const QVariant &card);
    // The day's sales as the handover code reads them, or an empty list after logging the error,
    // which then fails the size checks.
    QList<DaySale> day(const QDate &date = Day);

    std::unique_ptr<QTemporaryDir> m_dir;
    // Held in an optional because the Store comes out of Store::open's result and is emplaced only
    // when that succeeds; declared after m_dir, so it is destroyed before the folder it lives in.
    std::optional<Store> m_store;
};

void TestDayStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    auto opened = Store::open(m_dir->path());
    QVERIFY2(opened, qPrintable(opened.error()));
    // Moves the opened Store out of the result; if the open failed, QVERIFY2 has already ended
    // init() with the error text.
    m_store.emplace(std::move(opened).value());
}

qint64 TestDayStore::receipt(const QDateTime &when, const QVariant &cash, const QVariant &card)
{
    // The discount total is passed as a null QVariant.
    if (!ReceiptFixture().at(when).cash(cash).card(card).discountTotal(QVariant()).appendTo(*m_store))
        return 0;
    const auto id = m_store->newestReceiptId();
    return id ? *id : 0;
}

QList<DaySale> TestDayStore::day(const QDate &date)
{
    // On failure the error is printed with qWarning, so a test that sees an empty list also shows
    // why.
    const auto sales = zelta::handover::daySales(*m_store, date);
    if (!sales)
        qWarning() << sales.error();
    return sales ? *sales : QList<DaySale>();
}

void TestDayStore::stateOfASale_data()
{
    QTest::addColumn<QString>("mark");          // gonderildimi written ("" leaves "0")
    QTest::addColumn<QString>("paymentAnswer"); // odemegelen, beside a payment body sent
    QTest::addColumn<QList<Row>>("journal");
    QTest::addColumn<DayCategory>("category");

    using R = QList<Row>;
    // An empty mark means writeSendOutcome is never called, and an empty paymentAnswer means no
    // payment request is stored.
    QTest::newRow("not sent") << ""
                              << "" << R{} << DayCategory::Pending;
    QTest::newRow("sent before the journal") << "1"
                                             << "{\"status\":\"WAITING\"}" << R{} << DayCategory::Sent;
    QTest::newRow("payment refused before the journal") << "1"
                                                        << "Hata Kodu: 400 - Bad Request" << R{} << DayCategory::Failed;
    QTest::newRow("order refused") << "hata"
                                   << "" << R{{"siparis", "400"}} << DayCategory::Failed;
    QTest::newRow("sent, payment started") << "1"
                                           << "" << R{{"siparis", "200"}, {"odeme1", "200"}} << DayCategory::Sent;
    // A 503 and then a 200 on the same step still counts as Sent.
    QTest::newRow("payment started at the second try")
        << "1"
        << "" << R{{"siparis", "200"}, {"odeme1", "503"}, {"odeme1", "200"}} << DayCategory::Sent;
    QTest::newRow("second part refused") << "1"
                                         << "" << R{{"siparis", "200"}, {"odeme1", "200"}, {"odeme2", "400"}}
                                         << DayCategory::Failed;
    // A payment closed as "cevapsiz" counts as Failed, not as waiting.
    QTest::newRow("payment without an answer")
        << "1"
        << "" << R{{"siparis", "200"}, {"odeme1", "cevapsiz"}} << DayCategory::Failed;
    // An open journal entry (status "") keeps the sale Pending, even when the mark says "1" as in
    // the next row.
    QTest::newRow("order on its way") << ""
                                      << "" << R{{"siparis", ""}} << DayCategory::Pending;
    QTest::newRow("payment on its way") << "1"
                                        << "" << R{{"siparis", "200"}, {"odeme1", ""}} << DayCategory::Pending;
}

// The state the store gives a sale, from its mark and its journal; a sale
// counts as handed over exactly when the pending sales do not list it.
void TestDayStore::stateOfASale()
{
    QFETCH(QString, mark);
    QFETCH(QString, paymentAnswer);
    QFETCH(QList<Row>, journal);
    QFETCH(DayCategory, category);
    // 10.0 in cash and nothing on card, which is 1000 kuruş in the totals checked below.
    const qint64 id = receipt(QDateTime(Day, QTime(12, 0)), 10.0, 0.0);
    QVERIFY(id > 0);
    const auto stored = m_store->receipt(id);
    QVERIFY(stored && stored->has_value());
    // Each journal entry carries this receipt's order code, so the entries are tied to this sale.
    const QString code = (*stored)->orderCode;
    QList<JournalClose> closes;
    for (const Row &row : journal) {
        JournalStart start{id, code, QString::fromLatin1(row.step), 1, QStringLiteral("{}")};
        const auto entry = m_store->openJournalEntry(start);
        QVERIFY(entry);
        if (*row.status)
            closes << JournalClose{*entry, QString::fromLatin1(row.status), QStringLiteral("cevap")};
    }
    // All the closes are written in one call, after every row has been opened.
    if (!closes.isEmpty())
        QVERIFY(m_store->closeJournalEntries(closes));
    if (!mark.isEmpty()) {
        SendOutcome outcome;
        outcome.orderAnswer = QStringLiteral("{}");
        if (!paymentAnswer.isEmpty()) {
            outcome.paymentRequest = QStringLiteral("{\"serial_no\":\"1\"}");
            outcome.paymentAnswer = paymentAnswer;
        }
        // The mark from the table becomes the stored send state, for example "hata" for a refused
        // order.
        outcome.sendState = mark;
        QVERIFY(m_store->writeSendOutcome(id, outcome));
    }

    const QList<DaySale> sales = day();
    QCOMPARE(sales.size(), 1);
    QCOMPARE(sales.first().category, category);
    // Sent is the only state in which the pending sales no longer list the sale as waiting.
    QCOMPARE(sales.first().category == DayCategory::Sent, !sales.first().sale.waits);
    const std::optional<DayTotals> totals = zelta::handover::dayTotals(sales);
    // The bucket is picked by the expected state; the other two must stay empty, which the sum of
    // counts below checks.
    const auto &sum = category == DayCategory::Sent     ? totals->sent
                      : category == DayCategory::Failed ? totals->failed
                                                        : totals->pending;
    QCOMPARE(sum.count, 1);
    QCOMPARE(sum.total, 1000);
    QCOMPARE(totals->sent.count + totals->failed.count + totals->pending.count, 1);
}

// A day runs from 00:00:00 to 23:59:59 of the local time the receipts were
// written in; its receipts come newest first.
void TestDayStore::onlyTheDaysReceipts()
{
    // One second before the day and the midnight after it are both left out.
    receipt(QDateTime(Day.addDays(-1), QTime(23, 59, 59)), 1.0, 0.0);
    const qint64 first = receipt(QDateTime(Day, QTime(0, 0, 0)), 2.0, 0.0);
    const qint64 last = receipt(QDateTime(Day, QTime(23, 59, 59)), 3.0, 0.0);
    // Written after `last`, so the expected order {last, middle, first} follows the sale time, not
    // the order of writing.
    const qint64 middle = receipt(QDateTime(Day, QTime(12, 30, 0)), 4.0, 0.0); // written later, sold earlier
    receipt(QDateTime(Day.addDays(1), QTime(0, 0, 0)), 5.0, 0.0);
    QList<qint64> ids;
    for (const DaySale &sale : day())
        ids << sale.sale.id;
    QCOMPARE(ids, (QList<qint64>{last, middle, first}));
    QCOMPARE(day(Day.addDays(2)).size(), 0);
    // Totals of an empty day still have a value, with every count at zero.
    const std::optional<DayTotals> totals = zelta::handover::dayTotals(day(Day.addDays(2)));
    QCOMPARE(totals->pending.count, 0);
}

// The sums in kuruş, each part on its own; an amount that is no number is
// left out of its sum (the list shows it as "-").
void TestDayStore::totalsByState()
{
    receipt(QDateTime(Day, QTime(9, 0)), 10.10, 0.0);
    // The total is 30 kuruş, not 29 or 31: cash 20 and card 10.
    receipt(QDateTime(Day, QTime(9, 1)), 0.2, 0.1); // 0.30000000000000004 as a double
    // The card amount is a null QVariant: the card sum stays at 10 while the total still takes the
    // 500 in cash.
    receipt(QDateTime(Day, QTime(9, 2)), 5.0, QVariant());
    const std::optional<DayTotals> totals = zelta::handover::dayTotals(day());
    QCOMPARE(totals->pending.count, 3);
    // 1540 in all; cash 1530 and card 10 are summed on their own.
    QCOMPARE(totals->pending.total, 1010 + 30 + 500);
    QCOMPARE(totals->pending.cash, 1010 + 20 + 500);
    QCOMPARE(totals->pending.card, 10);
    QCOMPARE(totals->sent.count, 0);
    QCOMPARE(totals->failed.count, 0);
}

// Each sale shows the newest answer kept for it, and only its own.
void TestDayStore::newestResultOfEachSale()
{
    const qint64 asked = receipt(QDateTime(Day, QTime(10, 0)), 10.0, 0.0);
    // Sold later at 11:00, so it comes first in the list even though it has no result.
    const qint64 notAsked = receipt(QDateTime(Day, QTime(11, 0)), 10.0, 0.0);
    const QDateTime when(Day, QTime(20, 0, 0, 250));
    const QString paid = QStringLiteral(R"({"order_code":"2026031410000","status":"SUCCESS"})");
    // Results are written oldest to newest; only the last one, "200", must be shown.
    for (const char *status : {"cevapsiz", "503", "200"}) {
        PaymentResult result{asked, QStringLiteral("2026031410000 "), QString::fromLatin1(status),
                             qstrcmp(status, "200") == 0 ? paid : QStringLiteral("cevap ") + QLatin1String(status),
                             when};
        QVERIFY(m_store->writePaymentResult(result));
    }
    const QList<DaySale> sales = day();
    QCOMPARE(sales.size(), 2);
    QCOMPARE(sales.at(0).sale.id, notAsked);
    QVERIFY(!sales.at(0).result);
    QCOMPARE(sales.at(1).sale.id, asked);
    QVERIFY(sales.at(1).result);
    QCOMPARE(sales.at(1).result->status, QStringLiteral("200"));
    QCOMPARE(sales.at(1).result->answer, paid);
    // The order code is kept as written, trailing blank included.
    QCOMPARE(sales.at(1).result->orderCode, QStringLiteral("2026031410000 "));
    // The 250 ms in `when` must come back unchanged.
    QCOMPARE(sales.at(1).result->askedAt, when);
    QVERIFY(zelta::handover::resultAnswered(*sales.at(1).result));

    // An answer that echoes the request's token is kept without it.
    PaymentResult echoed{asked, QStringLiteral("2026031410000"), QStringLiteral("200"),
                         R"({"status":"PAID","headers":{"Authorization":"Bearer tok-9f8e7d6c"}})", when.addSecs(1)};
    QVERIFY(m_store->writePaymentResult(echoed));
    QCOMPARE(day().at(1).result->answer, QStringLiteral(R"({"status":"PAID","headers":{"Authorization":"***"}})"));
}

QTEST_GUILESS_MAIN(TestDayStore)
#include "tst_daystore.moc"
