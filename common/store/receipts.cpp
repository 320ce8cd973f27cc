// The hand-over queue: receipts appended by the programs that make sales, the
// newest unsent one and its lines read by the hand-over, and the outcome of
// its sending written back.
#include "storeprivate.h"

#include "row.h"
#include "schema.h"
#include "valueforms/valueforms.h"

#include <utility>

namespace zelta::store {

// "yyyy-MM-dd HH:mm:ss", with ".zzz" after it when `withMilliseconds`, read
// digit by digit: a day of a thousand sales reads several thousand moments,
// and the general format reader takes tens of microseconds for each. Invalid
// for any other text (the general reader then has its say).
QDateTime fixedMoment(QStringView text, bool withMilliseconds)
{
    if (text.size() != (withMilliseconds ? 23 : 19))
        return {};
    bool digits = true;
    const auto number = [&](qsizetype from, qsizetype count) {
        int n = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            digits = digits && c >= u'0' && c <= u'9';
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    const bool punctuation = text[4] == u'-' && text[7] == u'-' && text[10] == u' ' && text[13] == u':'
                             && text[16] == u':' && (!withMilliseconds || text[19] == u'.');
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), withMilliseconds ? number(20, 3) : 0);
    if (!digits || !punctuation || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QDateTime storedDateTime(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    QDateTime dateTime = fixedMoment(text, false);
    if (!dateTime.isValid())
        dateTime = QDateTime::fromString(text, QLatin1String(zelta::valueforms::StoredDateTimeFormat));
    if (!dateTime.isValid())
        dateTime = QDateTime::fromString(text, Qt::ISODate);
    return dateTime;
}

namespace {

using schema::quoted;

// The header row of a new receipt with order code `code`: waiting to be sent,
// the exchange columns left NULL for the hand-over to fill.
Row headerRow(const ReceiptHeader &header, const QString &code)
{
    Row row(schema::table(schema::ReceiptsTable));
    const QString empty = textValue(QString());
    row.set("order_code", code);
    row.set("order_date",
            header.orderDate.toLocalTime().toString(QLatin1String(zelta::valueforms::StoredDateTimeFormat)));
    row.set("okunmazamani",
            header.readAt.isValid()
                ? textValue(header.readAt.toLocalTime().toString(QLatin1String(zelta::valueforms::StoredMomentFormat)))
                : textValue(QString()));
    row.set("discount_amount", boundValue(header.discountAmount));
    // No writer knows the customer: those columns hold empty text.
    for (const char *column : {"special_code", "group_code", "note", "Code", "Name", "phone", "email", "address",
                               "city", "district", "identity", "tax_office"})
        row.set(column, empty);
    row.set("payment_type", textValue(header.paymentType));
    row.set("payment_method", textValue(header.paymentMethod));
    row.set("installment", boundValue(header.installment));
    row.set("serial_no", textValue(header.serialNo.trimmed()));
    row.set("yazilimid", textValue(header.saleId));
    row.set("gonderildimi", QLatin1String(schema::sendstate::Waiting));
    row.set("toplam", boundValue(header.total));
    row.set("indirim", boundValue(header.discountTotal));
    row.set("geneltoplam", boundValue(header.grandTotal));
    row.set("nakit", boundValue(header.cash));
    row.set("POS", boundValue(header.card));
    return row;
}

Row lineRow(const ReceiptLine &line, const QString &code)
{
    Row row(schema::table(schema::ReceiptLinesTable));
    row.set("order_code", code);
    row.set("urun_id", textValue(line.productId));
    row.set("sku", textValue(line.sku));
    row.set("Title", textValue(line.title));
    row.set("vat_include", line.vatInclude ? 1 : 0);
    row.set("price", boundValue(line.price));
    row.set("quantity", boundValue(line.quantity));
    row.set("tax_rate", boundValue(line.taxRate));
    row.set("unit", textValue(line.unit));
    row.set("product_type", textValue(line.productType));
    row.set("discount_type", textValue(line.discountType));
    row.set("discount_value", boundValue(line.discountValue));
    row.set("Description", textValue(line.description));
    row.set("category_code", textValue(line.categoryCode));
    row.set("category_name", textValue(line.categoryName));
    row.set("exemption_code", textValue(line.exemptionCode));
    row.set("yazilimid", textValue(line.saleId));
    return row;
}

} // namespace

StoreResult<bool> Store::Private::orderCodeTaken(QSqlDatabase &database, const QString &code)
{
    for (const char *table : {schema::ReceiptsTable, schema::ReceiptLinesTable}) {
        QSqlQuery query(database);
        if (!query.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE \"order_code\" = ? LIMIT 1").arg(quoted(table))))
            return queryFailure(query, QStringLiteral("sipariş kodunu denetleme"));
        query.addBindValue(code);
        if (!query.exec())
            return queryFailure(query, QStringLiteral("sipariş kodunu denetleme"));
        if (query.next())
            return true;
    }
    return false;
}

// The next `id` for a table whose `id` is a plain column. Only called inside
// a write transaction, so no other writer can take the same number.
StoreResult<QVariant> Store::Private::nextKey(QSqlDatabase &database, const char *table)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(\"id\"), 0) + 1 FROM %1").arg(quoted(table))) || !query.next())
        return queryFailure(query, QStringLiteral("yeni satırı numaralama"));
    return QVariant(query.value(0).toLongLong());
}

// Writes one receipt (header and lines) with an order code of its own: the
// code of the header's `orderDate`, or, when that code is taken already, that
// of the next free second; returns that code. Only called inside a write
// transaction.
StoreResult<QString> Store::Private::writeReceipt(QSqlDatabase &database, const ReceiptHeader &header,
                                                  const QList<ReceiptLine> &lines)
{
    // Two receipts written within one second would share the order code, and
    // the order of one would carry the lines of the other: a taken code moves
    // on to the next second, still a date and time.
    QDateTime codeTime = header.orderDate;
    QString code;
    for (;;) {
        code = zelta::valueforms::orderCode(codeTime);
        const StoreResult<bool> taken = orderCodeTaken(database, code);
        if (!taken)
            return zelta::failure(taken.error(), taken.kind());
        if (!*taken)
            break;
        codeTime = codeTime.addSecs(1);
    }

    Row receipt = headerRow(header, code);
    if (!receiptKeyIsRowid) {
        const StoreResult<QVariant> key = nextKey(database, schema::ReceiptsTable);
        if (!key)
            return zelta::failure(key.error(), key.kind());
        receipt.set("id", *key);
    }
    QSqlQuery insertHeader(database);
    if (!insertHeader.prepare(receipt.insertSql()))
        return queryFailure(insertHeader, QStringLiteral("kaydı hazırlama"));
    receipt.bindTo(insertHeader);
    if (!insertHeader.exec())
        return queryFailure(insertHeader, QStringLiteral("kayıt başlığını yazma"));

    QSqlQuery insertLine(database);
    bool prepared = false;
    for (const ReceiptLine &item : lines) {
        Row line = lineRow(item, code);
        if (!lineKeyIsRowid) {
            const StoreResult<QVariant> key = nextKey(database, schema::ReceiptLinesTable);
            if (!key)
                return zelta::failure(key.error(), key.kind());
            line.set("id", *key);
        }
        // Every line sets the same columns: one statement serves all.
        if (!prepared && !insertLine.prepare(line.insertSql()))
            return queryFailure(insertLine, QStringLiteral("kayıt satırlarını hazırlama"));
        prepared = true;
        line.bindTo(insertLine);
        if (!insertLine.exec())
            return queryFailure(insertLine, QStringLiteral("kayıt satırı yazma"));
    }
    return code;
}

StoreResult<QString> Store::appendReceipt(const ReceiptHeader &header, const QList<ReceiptLine> &lines)
{
    if (!header.orderDate.isValid())
        return zelta::failure(QStringLiteral("kaydın geçerli bir sipariş tarihi yok"), ErrorKind::Rejected);

    QString writtenCode;
    const StoreStatus written =
        d->inWriteTransaction(QStringLiteral("kaydı yazma"), [&](QSqlDatabase &database) -> StoreStatus {
            StoreResult<QString> code = d->writeReceipt(database, header, lines);
            if (!code)
                return zelta::failure(code.error(), code.kind());
            writtenCode = std::move(*code);
            return {};
        });
    if (!written)
        return zelta::failure(written.error(), written.kind());
    return writtenCode;
}

// The header columns a StoredReceipt holds, in the order readReceipt() reads them.
const QLatin1String ReceiptSelect("SELECT \"id\", \"order_code\", \"order_date\", \"payment_method\", \"toplam\","
                                  " \"indirim\", \"nakit\", \"POS\", \"gidencevap\", \"gelencevap\", \"odemegiden\","
                                  " \"odemegelen\", \"odemegiden2\", \"odemegelen2\", \"gonderildimi\", \"yazilimid\""
                                  " FROM \"fis\" ");

StoredReceipt readReceipt(const QSqlQuery &query)
{
    StoredReceipt receipt;
    receipt.id = query.value(0).toLongLong();
    receipt.orderCode = query.value(1).toString();
    receipt.orderDate = storedDateTime(query.value(2));
    receipt.paymentMethod = query.value(3).toString();
    receipt.total = query.value(4);
    receipt.discountTotal = query.value(5);
    receipt.cash = query.value(6);
    receipt.card = query.value(7);
    receipt.written.orderRequest = query.value(8).toString();
    receipt.written.orderAnswer = query.value(9).toString();
    receipt.written.paymentRequest = query.value(10).toString();
    receipt.written.paymentAnswer = query.value(11).toString();
    receipt.written.paymentRequest2 = query.value(12).toString();
    receipt.written.paymentAnswer2 = query.value(13).toString();
    receipt.written.sendState = query.value(14).toString();
    receipt.saleId = query.value(15).toString();
    return receipt;
}

namespace {

// One receipt found by `where` (with one bound value), or nothing.
StoreResult<std::optional<StoredReceipt>> oneReceipt(const QSqlDatabase &database, const QString &where,
                                                     const QVariant &bound, const QString &what)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    const auto failed = [&query, &what] { return queryFailure(query, what + QStringLiteral(" okuma")); };
    if (!query.prepare(ReceiptSelect + where))
        return failed();
    query.addBindValue(bound);
    if (!query.exec())
        return failed();
    if (query.next())
        return std::optional<StoredReceipt>(readReceipt(query));
    if (query.lastError().isValid())
        return failed();
    return std::optional<StoredReceipt>();
}

} // namespace

StoreResult<std::optional<StoredReceipt>> Store::newestUnsentReceipt()
{
    return oneReceipt(d->db(), QStringLiteral("WHERE \"gonderildimi\" = ? ORDER BY \"id\" DESC LIMIT 1"),
                      QLatin1String(schema::sendstate::Waiting), QStringLiteral("gönderilmemiş en yeni kaydı"));
}

StoreResult<std::optional<StoredReceipt>> Store::newestReceiptWithOrderCode(const QString &orderCode)
{
    return oneReceipt(d->db(), QStringLiteral("WHERE TRIM(\"order_code\") = ? ORDER BY \"id\" DESC LIMIT 1"),
                      orderCode.trimmed(), QStringLiteral("%1 siparişinin kaydını").arg(orderCode.trimmed()));
}

StoreResult<std::optional<StoredReceipt>> Store::receipt(qint64 id)
{
    return oneReceipt(d->db(), QStringLiteral("WHERE \"id\" = ?"), id, QStringLiteral("%1 numaralı kaydı").arg(id));
}

StoreResult<qint64> Store::newestReceiptId()
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(\"id\"), 0) FROM \"fis\"")) || !query.next())
        return queryFailure(query, QStringLiteral("en yeni kaydı okuma"));
    return query.value(0).toLongLong();
}

StoreResult<QList<StoredLine>> Store::receiptLines(const QString &orderCode)
{
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    const auto failed = [&query] { return queryFailure(query, QStringLiteral("kayıt satırlarını okuma")); };
    // rowid is `id` where the table has it as its key, and the order of
    // insertion in any case.
    if (!query.prepare(
            QStringLiteral("SELECT \"urun_id\", \"sku\", \"Title\", \"price\", \"quantity\", \"tax_rate\", \"unit\""
                           " FROM \"fisdetayi\" WHERE \"order_code\" = ? ORDER BY rowid")))
        return failed();
    query.addBindValue(orderCode.trimmed());
    if (!query.exec())
        return failed();
    QList<StoredLine> lines;
    while (query.next()) {
        StoredLine line;
        line.productId = query.value(0);
        line.sku = query.value(1);
        line.title = query.value(2);
        line.price = query.value(3);
        line.quantity = query.value(4);
        line.taxRate = query.value(5);
        line.unit = query.value(6);
        lines << line;
    }
    if (query.lastError().isValid())
        return failed();
    return lines;
}

StoreStatus Store::writeSendOutcome(qint64 id, const SendOutcome &outcome)
{
    return finishSend(id, outcome, {});
}

StoreStatus Store::finishSend(qint64 id, const SendOutcome &outcome, const QList<JournalClose> &closes)
{
    // The requests stay as sent; the answers are kept masked.
    const QString orderAnswer = answerValue(outcome.orderAnswer);
    const QString paymentAnswer = answerValue(outcome.paymentAnswer);
    const QString paymentAnswer2 = answerValue(outcome.paymentAnswer2);
    const std::pair<const char *, const QString *> values[] = {
        {"gidencevap", &outcome.orderRequest},     {"gelencevap", &orderAnswer},
        {"odemegiden", &outcome.paymentRequest},   {"odemegelen", &paymentAnswer},
        {"odemegiden2", &outcome.paymentRequest2}, {"odemegelen2", &paymentAnswer2},
        {"gonderildimi", &outcome.sendState},
    };
    const schema::Table &receipts = schema::table(schema::ReceiptsTable);
    QStringList assignments;
    for (const auto &[column, text] : values)
        assignments << quoted(column) + QStringLiteral(" = ") + placeholder(schema::columnIndex(receipts, column));

    bool found = false;
    const StoreStatus written =
        d->inWriteTransaction(QStringLiteral("gönderim sonucunu yazma"), [&](QSqlDatabase &database) -> StoreStatus {
            QSqlQuery query(database);
            if (!query.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE \"id\" = :id")
                                   .arg(quoted(receipts.name), assignments.join(QStringLiteral(", ")))))
                return queryFailure(query, QStringLiteral("güncellemeyi hazırlama"));
            for (const auto &[column, text] : values)
                query.bindValue(placeholder(schema::columnIndex(receipts, column)), textValue(text->trimmed()));
            query.bindValue(QStringLiteral(":id"), id);
            if (!query.exec())
                return queryFailure(query, QStringLiteral("kaydı güncelleme"));
            found = query.numRowsAffected() > 0;
            // Without the receipt nothing is written, the journal neither.
            if (!found)
                return {};
            return d->closeEntries(database, closes);
        });
    if (!written)
        return written;
    if (!found)
        return zelta::failure(QStringLiteral("%1 numaralı kayıt yok").arg(id), ErrorKind::NotFound);
    return {};
}

} // namespace zelta::store
