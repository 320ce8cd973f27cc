// One receipt per sale: a receipt equal to one written a moment ago is not
// written again (a program that makes sales started twice for one sale).
#include "storeprivate.h"

#include "schema.h"
#include "valueforms/valueforms.h"

#include <utility>

namespace zelta::store {

namespace {

// The amounts that make two receipts of one sale equal, in kuruş; nothing for
// a column without a number.
struct Amounts
{
    std::optional<qint64> total, discount, cash, card;
    bool operator==(const Amounts &) const = default;
};

Amounts amountsOf(const ReceiptHeader &header)
{
    using zelta::valueforms::kurusOf;
    return {kurusOf(header.total), kurusOf(header.discountTotal), kurusOf(header.cash), kurusOf(header.card)};
}

} // namespace

StoreResult<OnceOutcome> Store::appendReceiptOnce(const ReceiptHeader &header, const QList<ReceiptLine> &lines,
                                                  std::chrono::seconds window)
{
    if (!header.orderDate.isValid())
        return zelta::failure(QStringLiteral("kaydın geçerli bir sipariş tarihi yok"), ErrorKind::Rejected);

    // `order_date` is kept as local time in a form that sorts as text.
    const QString since = header.orderDate.addSecs(-window.count())
                              .toLocalTime()
                              .toString(QLatin1String(zelta::valueforms::StoredDateTimeFormat));
    const Amounts amounts = amountsOf(header);
    OnceOutcome outcome;
    const StoreStatus written =
        d->inWriteTransaction(QStringLiteral("kaydı yazma"), [&](QSqlDatabase &database) -> StoreStatus {
            outcome = OnceOutcome(); // a try that was rolled back leaves nothing behind
            QSqlQuery query(database);
            query.setForwardOnly(true);
            if (!query.prepare(QStringLiteral("SELECT \"order_code\", \"toplam\", \"indirim\", \"nakit\", \"POS\","
                                              " \"order_date\", \"okunmazamani\""
                                              " FROM \"fis\" WHERE \"yazilimid\" = ? AND \"order_date\" >= ?"
                                              " ORDER BY \"id\" DESC")))
                return queryFailure(query, QStringLiteral("aynı kaydı arama"));
            query.addBindValue(textValue(header.saleId));
            query.addBindValue(since);
            if (!query.exec())
                return queryFailure(query, QStringLiteral("aynı kaydı arama"));
            using zelta::valueforms::kurusOf;
            while (query.next()) {
                const Amounts stored{kurusOf(query.value(1)), kurusOf(query.value(2)), kurusOf(query.value(3)),
                                     kurusOf(query.value(4))};
                if (stored == amounts) {
                    outcome.orderCode = query.value(0).toString();
                    outcome.repeated = true;
                    // When the earlier sale was read, where its writer told;
                    // else when it was written (to the second).
                    const QString readAt = query.value(6).toString();
                    outcome.earlierAt =
                        readAt.isEmpty()
                            ? QDateTime::fromString(query.value(5).toString(),
                                                    QLatin1String(zelta::valueforms::StoredDateTimeFormat))
                            : QDateTime::fromString(readAt, QLatin1String(zelta::valueforms::StoredMomentFormat));
                    return {};
                }
            }
            if (query.lastError().isValid())
                return queryFailure(query, QStringLiteral("aynı kaydı arama"));
            query.finish();
            StoreResult<QString> code = d->writeReceipt(database, header, lines);
            if (!code)
                return zelta::failure(code.error(), code.kind());
            outcome.orderCode = std::move(*code);
            return {};
        });
    if (!written)
        return zelta::failure(written.error(), written.kind());
    return outcome;
}

} // namespace zelta::store
