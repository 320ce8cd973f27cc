// The day's receipts with their journal and their newest payment result, and
// the payment results written as the service gives them.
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

// The receipts of the day (bound values :from and :to), as the table "gun"
// with the columns the list reads.
QString dayTableSql()
{
    return QStringLiteral("WITH \"gun\" AS (SELECT f.\"id\", f.\"order_code\", f.\"order_date\", f.\"payment_method\","
                          " f.\"toplam\", f.\"indirim\", f.\"nakit\", f.\"POS\","
                          // The documents sent are not read: only whether a
                          // payment body was sent counts.
                          " '' AS \"gidencevap\", f.\"gelencevap\","
                          " CASE WHEN COALESCE(f.\"odemegiden\", '') <> '' THEN '1' ELSE '' END AS \"odemegiden\","
                          " f.\"odemegelen\","
                          " CASE WHEN COALESCE(f.\"odemegiden2\", '') <> '' THEN '1' ELSE '' END AS \"odemegiden2\","
                          " f.\"odemegelen2\", f.\"gonderildimi\", f.\"yazilimid\""
                          " FROM %1 f WHERE f.\"order_date\" >= :from AND f.\"order_date\" < :to) ")
        .arg(quoted(schema::ReceiptsTable));
}

} // namespace

StoreResult<QList<DayReceipt>> Store::daySales(const QDate &day)
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    const auto failed = [&query] { return queryFailure(query, QStringLiteral("günün satışlarını okuma")); };
    // One row per journal row of each receipt (one for a receipt without
    // any): the receipt's columns as readReceipt() reads them, repeated, its
    // newest payment result, then the journal row.
    constexpr int ResultAt = 16;
    constexpr int JournalAt = 21;
    if (!query.prepare(
            dayTableSql()
            + QStringLiteral("SELECT d.\"id\", d.\"order_code\", d.\"order_date\", d.\"payment_method\","
                             " d.\"toplam\", d.\"indirim\", d.\"nakit\", d.\"POS\", d.\"gidencevap\","
                             " d.\"gelencevap\", d.\"odemegiden\", d.\"odemegelen\", d.\"odemegiden2\","
                             " d.\"odemegelen2\", d.\"gonderildimi\", d.\"yazilimid\","
                             " t.\"id\", t.\"order_code\", t.\"durum\", t.\"cevap\", t.\"sorguzamani\","
                             " %1"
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

    QList<DayReceipt> sales;
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        if (sales.isEmpty() || id != sales.last().receipt.id) {
            DayReceipt &current = sales.emplace_back();
            current.receipt = readReceipt(query);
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
            sales.last().journal << readJournalEntry(query, JournalAt);
    }
    if (query.lastError().isValid())
        return failed();
    return sales;
}

StoreStatus Store::writePaymentResult(const PaymentResult &result)
{
    return d->inWriteTransaction(QStringLiteral("tahsilat sonucunu yazma"), [&](QSqlDatabase &database) -> StoreStatus {
        Row row(schema::table(ResultsTable));
        row.set("fis_id", result.receiptId);
        row.set("order_code", textValue(result.orderCode));
        row.set("durum", textValue(result.status));
        row.set("cevap", answerValue(result.answer));
        const QDateTime asked = result.askedAt.isValid() ? result.askedAt : QDateTime::currentDateTime();
        row.set("sorguzamani", moment(asked));
        QSqlQuery insert(database);
        if (!insert.prepare(row.insertSql()))
            return queryFailure(insert, QStringLiteral("tahsilat sonucunu hazırlama"));
        row.bindTo(insert);
        if (!insert.exec())
            return queryFailure(insert, QStringLiteral("tahsilat sonucunu yazma"));
        return {};
    });
}

} // namespace zelta::store
