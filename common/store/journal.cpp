// The send journal: its rows written and closed, what they say about a
// hand-over, and the pending sales.
#include "storeprivate.h"

#include "row.h"
#include "schema.h"
#include "valueforms/valueforms.h"

namespace zelta::store {

QString moment(const QDateTime &when)
{
    return when.toLocalTime().toString(QLatin1String(JournalMomentFormat));
}

QDateTime momentOf(const QVariant &value)
{
    if (value.isNull())
        return {};
    const QString text = value.toString();
    const QDateTime read = fixedMoment(text, true);
    return read.isValid() ? read : QDateTime::fromString(text, QLatin1String(JournalMomentFormat));
}

QString journalColumns(const QString &request)
{
    return QStringLiteral("g.\"id\", g.\"fis_id\", g.\"order_code\", g.\"adim\", g.\"deneme\", %1,"
                          " g.\"baslangic\", g.\"durum\", g.\"cevap\", g.\"bitis\"")
        .arg(request);
}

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

bool isPaymentStep(const QString &step, int *index)
{
    if (step == QLatin1String(journalstep::Payment1)) {
        *index = 0;
        return true;
    }
    if (step == QLatin1String(journalstep::Payment2)) {
        *index = 1;
        return true;
    }
    return false;
}

bool startsWithError(const QString &text)
{
    return text.startsWith(QLatin1String("Hata"));
}

} // namespace

bool HandoverState::paymentUncertain() const
{
    for (const Part &part : payments) {
        if (part.state == Payment::Unknown || part.state == Payment::Interrupted)
            return true;
    }
    return false;
}

HandoverState handoverState(const QList<JournalEntry> &rows)
{
    using Order = HandoverState::Order;
    using Payment = HandoverState::Payment;
    HandoverState state;
    for (const JournalEntry &row : rows) {
        state.anyRow = true;
        if (row.isOpen()) {
            state.open = true;
            state.openEntries << row.id;
        }
        const bool unanswered = row.isOpen() || row.status == QLatin1String(journalstatus::Interrupted)
                                || row.status == QLatin1String(journalstatus::NoAnswer);
        const bool notSent = row.status == QLatin1String(journalstatus::NotSent);
        bool isNumber = false;
        const int status = row.status.toInt(&isNumber);
        const bool ok = isNumber && status == 200;

        int part = 0;
        if (row.step == QLatin1String(journalstep::Order)) {
            if (state.order == Order::Accepted)
                continue; // taken once is taken
            state.orderRequest = row.request;
            state.orderAnswer = row.answer;
            if (ok)
                state.order = Order::Accepted;
            else if (unanswered || (isNumber && (status == 502 || status == 504)))
                state.order = Order::Unknown; // a gateway's error: the service behind it may have taken it
            else if (notSent)
                state.order = Order::Absent;
            else
                state.order = Order::Refused;
        } else if (row.step == QLatin1String(journalstep::OrderQuery)) {
            if (state.order == Order::Accepted)
                continue;
            if (ok) {
                state.order = Order::Accepted;
                state.orderAnswer = row.answer;
            } else if (isNumber && status == 404) {
                state.order = Order::Absent;
            }
            // Any other answer tells nothing.
        } else if (isPaymentStep(row.step, &part)) {
            HandoverState::Part &p = state.payments[size_t(part)];
            if (p.state == Payment::Started)
                continue; // started once is started
            p.request = row.request;
            p.answer = row.answer;
            if (ok)
                p.state = Payment::Started;
            else if (row.isOpen() || row.status == QLatin1String(journalstatus::Interrupted))
                p.state = Payment::Interrupted;
            else if (row.status == QLatin1String(journalstatus::NoAnswer))
                p.state = Payment::Unknown;
            else if (notSent || (isNumber && status == 503))
                p.state = Payment::NotStarted;
            else
                p.state = Payment::Refused;
        }
    }
    return state;
}

StoreResult<qint64> Store::openJournalEntry(const JournalStart &start)
{
    qint64 entryId = 0;
    const StoreStatus written = d->inWriteTransaction(
        QStringLiteral("gönderim günlüğünü yazma"), [&](QSqlDatabase &database, StepFailure &failure) {
            Row row(schema::table(schema::JournalTable));
            row.set("fis_id", start.receiptId);
            row.set("order_code", textValue(start.orderCode));
            row.set("adim", textValue(start.step));
            row.set("deneme", start.attempt);
            row.set("giden", textValue(start.request));
            row.set("baslangic", moment(QDateTime::currentDateTime()));
            QSqlQuery insert(database);
            if (!insert.prepare(row.insertSql()))
                return failStep(failure, insert, QStringLiteral("günlük satırını hazırlama"));
            row.bindTo(insert);
            if (!insert.exec())
                return failStep(failure, insert, QStringLiteral("günlük satırını yazma"));
            entryId = insert.lastInsertId().toLongLong();
            return true;
        });
    if (!written)
        return zelta::failure(written.error(), written.kind());
    return entryId;
}

bool Store::Private::closeEntries(QSqlDatabase &database, const QList<JournalClose> &closes, StepFailure &failure)
{
    if (closes.isEmpty())
        return true;
    QSqlQuery update(database);
    if (!update.prepare(QStringLiteral("UPDATE %1 SET \"durum\" = ?, \"cevap\" = ?, \"bitis\" = ?"
                                       " WHERE \"id\" = ? AND \"bitis\" IS NULL")
                            .arg(quoted(schema::JournalTable))))
        return failStep(failure, update, QStringLiteral("günlük güncellemesini hazırlama"));
    const QString now = moment(QDateTime::currentDateTime());
    for (const JournalClose &close : closes) {
        update.addBindValue(textValue(close.status));
        update.addBindValue(textValue(close.answer));
        update.addBindValue(now);
        update.addBindValue(close.entryId);
        if (!update.exec())
            return failStep(failure, update, QStringLiteral("günlük satırını kapatma"));
    }
    return true;
}

StoreStatus Store::closeJournalEntries(const QList<JournalClose> &closes)
{
    if (closes.isEmpty())
        return {};
    return d->inWriteTransaction(
        QStringLiteral("günlük satırlarını kapatma"),
        [&](QSqlDatabase &database, StepFailure &failure) { return d->closeEntries(database, closes, failure); });
}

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

namespace {

// The last error of a pending sale, in words for the cashier.
QString lastErrorOf(const StoredReceipt &receipt, const HandoverState &state)
{
    using Order = HandoverState::Order;
    using Payment = HandoverState::Payment;
    for (size_t i = 0; i < state.payments.size(); ++i) {
        const HandoverState::Part &part = state.payments[i];
        const QString which = QStringLiteral("%1. ödeme").arg(i + 1);
        switch (part.state) {
        case Payment::Interrupted:
            return QStringLiteral(
                       "Ödeme başlatma yarıda kaldı (%1): cihazda bu satışın ödemesi olup olmadığına bakınız")
                .arg(which);
        case Payment::Unknown:
            return QStringLiteral("Ödeme başlatmanın cevabı alınamadı (%1): cihazda bu satışın ödemesi olup "
                                  "olmadığına bakınız - %2")
                .arg(which, part.answer);
        case Payment::Refused:
        case Payment::NotStarted:
            return QStringLiteral("Ödeme başlatılamadı (%1): %2").arg(which, part.answer);
        default:
            break;
        }
    }
    if (state.open)
        return QStringLiteral("Gönderim yarıda kaldı: program cevabı beklerken kapandı");
    switch (state.order) {
    case Order::Refused:
    case Order::Absent:
        return QStringLiteral("Sipariş alınmadı: ") + state.orderAnswer;
    case Order::Unknown:
        return QStringLiteral("Siparişin cevabı alınamadı: ") + state.orderAnswer;
    default:
        break;
    }
    // Receipts sent before the journal: what their row says.
    const SendOutcome &w = receipt.written;
    if (startsWithError(w.orderAnswer))
        return w.orderAnswer;
    if (!w.paymentRequest.isEmpty() && startsWithError(w.paymentAnswer))
        return QStringLiteral("Ödeme başlatılamadı (1. ödeme): ") + w.paymentAnswer;
    if (!w.paymentRequest2.isEmpty() && startsWithError(w.paymentAnswer2))
        return QStringLiteral("Ödeme başlatılamadı (2. ödeme): ") + w.paymentAnswer2;
    if (w.sendState == QLatin1String("0") && !state.anyRow)
        return QStringLiteral("Henüz gönderilmedi");
    return {};
}

} // namespace

PendingSale saleOf(const StoredReceipt &receipt, const HandoverState &state)
{
    const SendOutcome &w = receipt.written;
    const bool sent = w.sendState == QLatin1String("1");
    bool paymentMissing = false;
    for (size_t i = 0; i < state.payments.size(); ++i) {
        const HandoverState::Part &part = state.payments[i];
        const QString &request = i == 0 ? w.paymentRequest : w.paymentRequest2;
        const QString &answer = i == 0 ? w.paymentAnswer : w.paymentAnswer2;
        if (part.state == HandoverState::Payment::NotTried)
            paymentMissing = paymentMissing || (!request.isEmpty() && startsWithError(answer));
        else
            paymentMissing = paymentMissing || part.state != HandoverState::Payment::Started;
    }
    PendingSale sale;
    sale.id = receipt.id;
    sale.orderDate = receipt.orderDate;
    sale.orderCode = receipt.orderCode;
    sale.total = receipt.total;
    sale.cash = receipt.cash;
    sale.card = receipt.card;
    sale.sendState = w.sendState;
    sale.orderKnown = sent || state.order == HandoverState::Order::Accepted;
    sale.journalOpen = state.open;
    sale.paymentUncertain = state.paymentUncertain();
    sale.lastError = lastErrorOf(receipt, state);
    sale.waits = !sent || state.open || paymentMissing;
    return sale;
}

StoreResult<std::optional<PendingSale>> Store::sale(qint64 id)
{
    const StoreResult<std::optional<StoredReceipt>> stored = receipt(id);
    if (!stored)
        return zelta::failure(stored.error(), stored.kind());
    if (!stored->has_value())
        return std::optional<PendingSale>();
    const StoreResult<QList<JournalEntry>> rows = journal(id);
    if (!rows)
        return zelta::failure(rows.error(), rows.kind());
    return std::optional<PendingSale>(saleOf(**stored, handoverState(*rows)));
}

StoreResult<std::optional<LastHandover>> Store::lastHandover()
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    const auto failed = [&query] { return queryFailure(query, QStringLiteral("son gönderimi okuma")); };
    if (!query.prepare(QStringLiteral("SELECT \"fis_id\", \"durum\", \"baslangic\", \"bitis\" FROM %1"
                                      " ORDER BY \"id\" DESC LIMIT 1")
                           .arg(quoted(schema::JournalTable))))
        return failed();
    if (!query.exec())
        return failed();
    if (!query.next()) {
        if (query.lastError().isValid())
            return failed();
        return std::optional<LastHandover>();
    }
    LastHandover last;
    const qint64 receiptId = query.value(0).toLongLong();
    last.lastStatus = query.value(1).toString();
    last.lastRequestAt = momentOf(query.value(2));
    last.lastAnswerAt = momentOf(query.value(3));
    query.finish();
    const StoreResult<std::optional<PendingSale>> found = sale(receiptId);
    if (!found)
        return zelta::failure(found.error(), found.kind());
    if (!found->has_value())
        return std::optional<LastHandover>(); // a journal row without its receipt
    last.sale = **found;
    return std::optional<LastHandover>(last);
}

StoreResult<QList<PendingSale>> Store::pendingSales(const QDateTime &since)
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    const auto failed = [&query] { return queryFailure(query, QStringLiteral("bekleyen satışları okuma")); };
    // The candidates; whether a payment part is still not started is decided
    // below from the journal's newest rows.
    if (!query.prepare(
            ReceiptSelect
            + QStringLiteral("f WHERE \"order_date\" >= ? AND ("
                             "COALESCE(\"gonderildimi\", '') <> '1'"
                             " OR (COALESCE(\"odemegiden\", '') <> '' AND \"odemegelen\" LIKE 'Hata%')"
                             " OR (COALESCE(\"odemegiden2\", '') <> '' AND \"odemegelen2\" LIKE 'Hata%')"
                             " OR EXISTS (SELECT 1 FROM %1 g WHERE g.\"fis_id\" = f.\"id\" AND (g.\"bitis\" IS NULL"
                             " OR (g.\"adim\" IN ('%2', '%3') AND COALESCE(g.\"durum\", '') <> '200'))))"
                             " ORDER BY \"id\" DESC")
                  .arg(quoted(schema::JournalTable), QLatin1String(journalstep::Payment1),
                       QLatin1String(journalstep::Payment2))))
        return failed();
    query.addBindValue(since.toLocalTime().toString(QLatin1String(zelta::valueforms::StoredDateTimeFormat)));
    if (!query.exec())
        return failed();
    QList<StoredReceipt> candidates;
    while (query.next())
        candidates << readReceipt(query);
    if (query.lastError().isValid())
        return failed();
    query.finish();

    QList<PendingSale> sales;
    for (const StoredReceipt &receipt : std::as_const(candidates)) {
        const StoreResult<QList<JournalEntry>> rows = journal(receipt.id);
        if (!rows)
            return zelta::failure(rows.error(), rows.kind());
        const PendingSale sale = saleOf(receipt, handoverState(*rows));
        if (sale.waits)
            sales << sale;
    }
    return sales;
}

} // namespace zelta::store
