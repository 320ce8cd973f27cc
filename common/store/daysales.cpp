// The day's sales: the receipts of one day with their hand-over state and
// their newest payment result, the day's totals, and the payment results
// written as the service gives them.
#include "storeprivate.h"

#include "row.h"
#include "schema.h"

namespace zelta::store {

namespace {

using schema::quoted;

constexpr char ResultsTable[] = "tahsilatsonucu";

// The day's bounds as `order_date` compares: from the day's date (inclusive)
// to the next day's (exclusive), so that a time kept in either the store's
// form or ISO 8601 falls on its day.
QString dayStart(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dayEnd(const QDate &day)
{
    return day.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
}

// A stored amount in kuruş, as zelta::valueforms::kurusOf reads it: a number,
// or a text that is one, rounded to two decimals half away from zero; NULL
// for anything else (so that sums leave it out, as the list shows it "-").
QString kurusSql(const char *column)
{
    const QString x = QStringLiteral("f.") + quoted(column);
    return QStringLiteral("CASE WHEN typeof(%1) IN ('integer', 'real') THEN CAST(ROUND(ROUND(%1, 2) * 100) AS INTEGER)"
                          " WHEN typeof(%1) = 'text' AND TRIM(%1) GLOB '*[0-9]*'"
                          " AND TRIM(%1) NOT GLOB '*[^0-9.eE+-]*'"
                          " THEN CAST(ROUND(ROUND(CAST(TRIM(%1) AS REAL), 2) * 100) AS INTEGER) END")
        .arg(x);
}

// Whether payment part `step` of receipt f was planned and never answered
// 200: from its journal rows, or, for a receipt sent before the journal, from
// its `odemegidenN` / `odemegelenN` (a request and an answer beginning
// "Hata"). The same rule as the pending sales apply (journal.cpp, saleOf).
QString partMissingSql(const char *step, const char *request, const char *answer)
{
    const QString journal = quoted(schema::JournalTable);
    return QStringLiteral("(CASE WHEN EXISTS (SELECT 1 FROM %1 g WHERE g.\"fis_id\" = f.\"id\" AND g.\"adim\" = '%2')"
                          " THEN NOT EXISTS (SELECT 1 FROM %1 g WHERE g.\"fis_id\" = f.\"id\" AND g.\"adim\" = '%2'"
                          " AND g.\"durum\" = '200')"
                          " ELSE COALESCE(f.%3, '') <> '' AND substr(COALESCE(f.%4, ''), 1, 4) = 'Hata' END)")
        .arg(journal, QLatin1String(step), quoted(request), quoted(answer));
}

// The receipts of the day (bound values :from and :to), as the table "gun"
// with the columns the list reads and their DayCategory (0 sent, 1 failed,
// 2 pending) as "kategori", and the amounts in kuruş.
QString dayTableSql()
{
    const QString open =
        QStringLiteral("EXISTS (SELECT 1 FROM %1 g WHERE g.\"fis_id\" = f.\"id\" AND g.\"bitis\" IS NULL)")
            .arg(quoted(schema::JournalTable));
    const QString missing = partMissingSql(journalstep::Payment1, "odemegiden", "odemegelen") + QStringLiteral(" OR ")
                            + partMissingSql(journalstep::Payment2, "odemegiden2", "odemegelen2");
    const QString mark = QStringLiteral("COALESCE(f.\"gonderildimi\", '')");
    return QStringLiteral("WITH \"gun\" AS (SELECT f.\"id\", f.\"order_code\", f.\"order_date\", f.\"payment_method\","
                          " f.\"toplam\", f.\"indirim\", f.\"nakit\", f.\"POS\","
                          // The documents sent are not read: only whether a
                          // payment body was sent counts.
                          " '' AS \"gidencevap\", f.\"gelencevap\","
                          " CASE WHEN COALESCE(f.\"odemegiden\", '') <> '' THEN '1' ELSE '' END AS \"odemegiden\","
                          " f.\"odemegelen\","
                          " CASE WHEN COALESCE(f.\"odemegiden2\", '') <> '' THEN '1' ELSE '' END AS \"odemegiden2\","
                          " f.\"odemegelen2\", f.\"gonderildimi\","
                          " CASE WHEN %1 = '1' AND NOT %2 AND NOT (%3) THEN 0"
                          " WHEN %1 = 'hata' OR (%1 = '1' AND NOT %2) THEN 1 ELSE 2 END AS \"kategori\","
                          " %4 AS \"toplamk\", %5 AS \"nakitk\", %6 AS \"posk\""
                          " FROM %7 f WHERE f.\"order_date\" >= :from AND f.\"order_date\" < :to) ")
        .arg(mark, open, missing, kurusSql("toplam"), kurusSql("nakit"), kurusSql("POS"),
             quoted(schema::ReceiptsTable));
}

DayCategory categoryOf(int stored)
{
    switch (stored) {
    case 0:
        return DayCategory::Sent;
    case 1:
        return DayCategory::Failed;
    default:
        return DayCategory::Pending;
    }
}

} // namespace

StoreResult<QList<DaySale>> Store::daySales(const QDate &day)
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    const auto failed = [&query] { return queryFailure(query, QStringLiteral("günün satışlarını okuma")); };
    // One row per journal row of each receipt (one for a receipt without
    // any): the receipt's columns as readReceipt() reads them, repeated, its
    // category, its newest payment result, then the journal row.
    constexpr int CategoryAt = 15;
    constexpr int ResultAt = 16;
    constexpr int JournalAt = 21;
    if (!query.prepare(
            dayTableSql()
            + QStringLiteral("SELECT d.\"id\", d.\"order_code\", d.\"order_date\", d.\"payment_method\","
                             " d.\"toplam\", d.\"indirim\", d.\"nakit\", d.\"POS\", d.\"gidencevap\","
                             " d.\"gelencevap\", d.\"odemegiden\", d.\"odemegelen\", d.\"odemegiden2\","
                             " d.\"odemegelen2\", d.\"gonderildimi\", d.\"kategori\","
                             " t.\"id\", t.\"order_code\", t.\"durum\", t.\"cevap\", t.\"sorguzamani\", %1"
                             " FROM \"gun\" d"
                             // (t's receipt named first, so that its index
                             // finds the row: the newest id alone would be
                             // looked for across every result.)
                             " LEFT JOIN %2 t ON t.\"fis_id\" = d.\"id\" AND t.\"id\" ="
                             " (SELECT MAX(r.\"id\") FROM %2 r WHERE r.\"fis_id\" = d.\"id\")"
                             " LEFT JOIN %3 g ON g.\"fis_id\" = d.\"id\""
                             " ORDER BY d.\"order_date\" DESC, d.\"id\" DESC, g.\"id\"")
                  .arg(journalColumns(QStringLiteral("''")), quoted(ResultsTable), quoted(schema::JournalTable))))
        return failed();
    query.bindValue(QStringLiteral(":from"), dayStart(day));
    query.bindValue(QStringLiteral(":to"), dayEnd(day));
    if (!query.exec())
        return failed();

    QList<DaySale> sales;
    StoredReceipt receipt;
    DaySale current;
    QList<JournalEntry> rows;
    bool any = false;
    const auto finish = [&] {
        current.sale = saleOf(receipt, handoverState(rows));
        sales << current;
    };
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        if (!any || id != receipt.id) {
            if (any)
                finish();
            any = true;
            rows.clear();
            receipt = readReceipt(query);
            current = DaySale();
            current.category = categoryOf(query.value(CategoryAt).toInt());
            if (!query.value(ResultAt).isNull()) {
                PaymentResult result;
                result.receiptId = id;
                result.orderCode = query.value(ResultAt + 1).toString();
                result.status = query.value(ResultAt + 2).toString();
                result.answer = query.value(ResultAt + 3).toString();
                result.askedAt = momentOf(query.value(ResultAt + 4));
                current.result = result;
            }
        }
        if (!query.value(JournalAt).isNull())
            rows << readJournalEntry(query, JournalAt);
    }
    if (query.lastError().isValid())
        return failed();
    if (any)
        finish();
    return sales;
}

StoreResult<DayTotals> Store::dayTotals(const QDate &day)
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    const auto failed = [&query] { return queryFailure(query, QStringLiteral("günün toplamlarını okuma")); };
    if (!query.prepare(dayTableSql()
                       + QStringLiteral("SELECT \"kategori\", COUNT(*), COALESCE(SUM(\"toplamk\"), 0),"
                                        " COALESCE(SUM(\"nakitk\"), 0), COALESCE(SUM(\"posk\"), 0)"
                                        " FROM \"gun\" GROUP BY \"kategori\"")))
        return failed();
    query.bindValue(QStringLiteral(":from"), dayStart(day));
    query.bindValue(QStringLiteral(":to"), dayEnd(day));
    if (!query.exec())
        return failed();
    DayTotals totals;
    while (query.next()) {
        DayTotals::Sum *sum = nullptr;
        switch (categoryOf(query.value(0).toInt())) {
        case DayCategory::Sent:
            sum = &totals.sent;
            break;
        case DayCategory::Failed:
            sum = &totals.failed;
            break;
        case DayCategory::Pending:
            sum = &totals.pending;
            break;
        }
        sum->count = query.value(1).toLongLong();
        sum->total = query.value(2).toLongLong();
        sum->cash = query.value(3).toLongLong();
        sum->card = query.value(4).toLongLong();
    }
    if (query.lastError().isValid())
        return failed();
    return totals;
}

StoreStatus Store::writePaymentResult(const PaymentResult &result)
{
    return d->inWriteTransaction(
        QStringLiteral("tahsilat sonucunu yazma"), [&](QSqlDatabase &database, StepFailure &failure) {
            Row row(schema::table(ResultsTable));
            row.set("fis_id", result.receiptId);
            row.set("order_code", textValue(result.orderCode));
            row.set("durum", textValue(result.status));
            row.set("cevap", textValue(result.answer));
            const QDateTime asked = result.askedAt.isValid() ? result.askedAt : QDateTime::currentDateTime();
            row.set("sorguzamani", moment(asked));
            QSqlQuery insert(database);
            if (!insert.prepare(row.insertSql()))
                return failStep(failure, insert, QStringLiteral("tahsilat sonucunu hazırlama"));
            row.bindTo(insert);
            if (!insert.exec())
                return failStep(failure, insert, QStringLiteral("tahsilat sonucunu yazma"));
            return true;
        });
}

} // namespace zelta::store
