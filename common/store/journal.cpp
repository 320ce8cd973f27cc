// The send journal: its rows written, closed and read, and the receipts a
// look for pending sales reads.
#include "storeprivate.h"

#include "row.h"
#include "schema.h"
#include "valueforms/valueforms.h"

namespace zelta::store {

// Converts to local time before formatting, so every stored moment shares one clock and, being
// zero-padded from year down to millisecond, two moments compare as text in time order.
QString moment(const QDateTime &when)
{
    return when.toLocalTime().toString(QLatin1String(JournalMomentFormat));
}

// A null column gives an invalid moment. Otherwise the text is first read by fixedMoment, and only
// if that yields nothing valid is it read in JournalMomentFormat.
QDateTime momentOf(const QVariant &value)
{
    if (value.isNull())
        return {};
    const QString text = value.toString();
    const QDateTime read = fixedMoment(text, true);
    return read.isValid() ? read : QDateTime::fromString(text, QLatin1String(JournalMomentFormat));
}

// The ten journal columns, in the order readJournalEntry reads them. `request` fills the sixth
// place: pass g."giden" to read the sent bodies, or "''" to skip them. In daySales this list
// starts at column 21, so the journal occupies columns 21 to 30.
QString journalColumns(const QString &request)
{
    return QStringLiteral("g.\"id\", g.\"fis_id\", g.\"order_code\", g.\"adim\", g.\"deneme\", %1,"
                          " g.\"baslangic\", g.\"durum\", g.\"cevap\", g.\"bitis\"")
        .arg(request);
}

// `first` is the index of g."id" in the row. The next nine columns must follow in journalColumns
// order.
JournalEntry readJournalEntry(const QSqlQuery &query, int first)
{
    const auto value = [&query, first](int i) { return query.value(first + i); };
    JournalEntry row;
    row.id = value(0).toLongLong();
    row.receiptId = value(1).toLongLong();
    row.orderCode = value(2).toString();
    row.step = value(3).toString();
    row.attempt = value(4).toInt();
    row.request = value(5).toString();
    row.startedAt = momentOf(value(6));
    row.status = value(7).toString();
    row.answer = value(8).toString();
    row.closedAt = momentOf(value(9));
    // A row closed by another writer whose moment does not read still
    // counts as closed.
    if (!row.closedAt.isValid() && !value(9).isNull())
        row.closedAt = QDateTime::fromMSecsSinceEpoch(0);
    return row;
}

namespace {

using schema::quoted;

} // namespace

// Closes the `closeFirst` rows and inserts the new row in one write transaction, so either both
// happen or neither does. If a close fails, no row is opened. On success it returns the new row's
// id.
StoreResult<qint64> Store::openJournalEntry(const JournalStart &start, const QList<JournalClose> &closeFirst)
{
    qint64 entryId = 0;
    const StoreStatus written =
        d->inWriteTransaction(QStringLiteral("gönderim günlüğünü yazma"), [&](QSqlDatabase &database) -> StoreStatus {
            if (const StoreStatus closed = d->closeEntries(database, closeFirst); !closed)
                return closed;
            Row row(schema::table(schema::JournalTable));
            row.set("fis_id", start.receiptId);
            row.set("order_code", textValue(start.orderCode));
            row.set("adim", textValue(start.step));
            row.set("deneme", start.attempt);
            row.set("giden", textValue(start.request));
            // The start moment is taken when the row is written, before its request can go out.
            row.set("baslangic", moment(QDateTime::currentDateTime()));
            QSqlQuery insert(database);
            if (!insert.prepare(row.insertSql()))
                return queryFailure(insert, QStringLiteral("günlük satırını hazırlama"));
            row.bindTo(insert);
            if (!insert.exec())
                return queryFailure(insert, QStringLiteral("günlük satırını yazma"));
            // Only read after the transaction reports success. On failure the caller gets the
            // error, not this id.
            entryId = insert.lastInsertId().toLongLong();
            return {};
        });
    if (!written)
        return zelta::failure(written.error(), written.kind());
    return entryId;
}

// Reuses one prepared UPDATE for every close. The "bitis IS NULL" condition leaves an already
// closed row untouched without reporting an error, so closing a row twice keeps its first answer.
StoreStatus Store::Private::closeEntries(QSqlDatabase &database, const QList<JournalClose> &closes)
{
    // An empty list succeeds without preparing anything.
    if (closes.isEmpty())
        return {};
    QSqlQuery update(database);
    if (!update.prepare(QStringLiteral("UPDATE %1 SET \"durum\" = ?, \"cevap\" = ?, \"bitis\" = ?"
                                       " WHERE \"id\" = ? AND \"bitis\" IS NULL")
                            .arg(quoted(schema::JournalTable))))
        return queryFailure(update, QStringLiteral("günlük güncellemesini hazırlama"));
    // Every row closed in this call gets the same moment.
    const QString now = moment(QDateTime::currentDateTime());
    for (const JournalClose &close : closes) {
        update.addBindValue(textValue(close.status));
        update.addBindValue(answerValue(close.answer));
        update.addBindValue(now);
        update.addBindValue(close.entryId);
        if (!update.exec())
            return queryFailure(update, QStringLiteral("günlük satırını kapatma"));
    }
    return {};
}

StoreStatus Store::closeJournalEntries(const QList<JournalClose> &closes)
{
    // Returns before opening a transaction, so an empty list writes nothing.
    if (closes.isEmpty())
        return {};
    return d->inWriteTransaction(QStringLiteral("günlük satırlarını kapatma"),
                                 [&](QSqlDatabase &database) { return d->closeEntries(database, closes); });
}

// Every row of one receipt, with the sent bodies, oldest first by id. A receipt with no rows gives
// an empty list.
StoreResult<QList<JournalEntry>> Store::journal(qint64 id)
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    const auto failed = [&query] { return queryFailure(query, QStringLiteral("gönderim günlüğünü okuma")); };
    if (!query.prepare(QStringLiteral("SELECT %1 FROM %2 g WHERE g.\"fis_id\" = ? ORDER BY g.\"id\"")
                           .arg(journalColumns(QStringLiteral("g.\"giden\"")), quoted(schema::JournalTable))))
        return failed();
    query.addBindValue(id);
    if (!query.exec())
        return failed();
    QList<JournalEntry> rows;
    while (query.next())
        rows << readJournalEntry(query, 0);
    if (query.lastError().isValid())
        return failed();
    return rows;
}

// The row with the highest id, without its request body. An empty journal gives an empty optional;
// a failed read gives an error instead.
StoreResult<std::optional<JournalEntry>> Store::newestJournalEntry()
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    const auto failed = [&query] { return queryFailure(query, QStringLiteral("son gönderimi okuma")); };
    if (!query.prepare(QStringLiteral("SELECT %1 FROM %2 g ORDER BY g.\"id\" DESC LIMIT 1")
                           .arg(journalColumns(QStringLiteral("''")), quoted(schema::JournalTable))))
        return failed();
    if (!query.exec())
        return failed();
    if (query.next())
        return std::optional<JournalEntry>(readJournalEntry(query, 0));
    if (query.lastError().isValid())
        return failed();
    return std::optional<JournalEntry>();
}

// The ? placeholders are bound by position, in the order they appear in the text. Any change to
// the WHERE clause must keep the addBindValue calls below in step with it.
StoreResult<QList<StoredReceipt>> Store::receiptsToReview(const QDateTime &since, const ReviewFilter &filter)
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    const auto failed = [&query] { return queryFailure(query, QStringLiteral("bekleyen satışları okuma")); };
    if (!query.prepare(
            ReceiptSelect
            + QStringLiteral("f WHERE \"order_date\" >= ? AND ("
                             "COALESCE(\"gonderildimi\", '') <> ?"
                             " OR (COALESCE(\"odemegiden\", '') <> '' AND substr(\"odemegelen\", 1, ?) = ?)"
                             " OR (COALESCE(\"odemegiden2\", '') <> '' AND substr(\"odemegelen2\", 1, ?) = ?)"
                             " OR EXISTS (SELECT 1 FROM %1 g WHERE g.\"fis_id\" = f.\"id\" AND (g.\"bitis\" IS NULL"
                             " OR (g.\"adim\" IN ('%2', '%3') AND COALESCE(g.\"durum\", '') <> ?))))"
                             " ORDER BY \"id\" DESC")
                  .arg(quoted(schema::JournalTable), QLatin1String(journalstep::Payment1),
                       QLatin1String(journalstep::Payment2))))
        return failed();
    // Formatted like order_date, in local time, so the >= text comparison selects receipts from
    // that moment on.
    query.addBindValue(since.toLocalTime().toString(QLatin1String(zelta::valueforms::StoredDateTimeFormat)));
    query.addBindValue(filter.doneState);
    // Two pairs, one for odemegelen and one for odemegelen2. Each pair compares the first N
    // characters with the prefix: with prefix "ERR", N is 3, and "ERR: timeout" matches. An empty
    // prefix matches any non-null answer whose payment body was sent.
    for (int part = 0; part < 2; ++part) {
        query.addBindValue(filter.errorPrefix.size());
        query.addBindValue(filter.errorPrefix);
    }
    // Applies only to Payment1 and Payment2 rows. An open row of any step selects the receipt
    // whatever its status.
    query.addBindValue(filter.acceptedStatus);
    if (!query.exec())
        return failed();
    QList<StoredReceipt> receipts;
    while (query.next())
        receipts << readReceipt(query);
    if (query.lastError().isValid())
        return failed();
    return receipts;
}

} // namespace zelta::store
