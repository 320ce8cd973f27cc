#pragma once

#include "store/store.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelta::testing {

// A receipt line as a till's writer hands it to the store: one LAHMACUN
// (product "7") at 10 % tax, without a price, unless told otherwise.
class LineFixture
{
public:
    LineFixture();

    LineFixture &productId(const QString &id);
    LineFixture &sku(const QString &sku);
    LineFixture &title(const QString &title);
    LineFixture &price(const QVariant &price);
    LineFixture &quantity(const QVariant &quantity);
    LineFixture &taxRate(const QVariant &rate);
    LineFixture &saleId(const QString &id);

    const store::ReceiptLine &line() const { return m_line; }

private:
    store::ReceiptLine m_line;
};

// A receipt as a till's writer hands it to the store (its header and lines):
// a cash sale written now, without a discount, paid in full (the total is
// the cash and card parts together) and without lines, unless told
// otherwise. A null QVariant leaves its column without a value.
class ReceiptFixture
{
public:
    ReceiptFixture();

    ReceiptFixture &at(const QDateTime &orderDate);
    ReceiptFixture &paymentMethod(const QString &method); // "CASH" or "CC"
    ReceiptFixture &serialNo(const QString &serialNo);
    ReceiptFixture &saleId(const QString &id);
    ReceiptFixture &total(const QVariant &total);
    ReceiptFixture &discountTotal(const QVariant &discount);  // `indirim`
    ReceiptFixture &discountAmount(const QVariant &discount); // `discount_amount`
    ReceiptFixture &grandTotal(const QVariant &grandTotal);
    ReceiptFixture &cash(const QVariant &cash);
    ReceiptFixture &card(const QVariant &card);
    ReceiptFixture &addLine(const LineFixture &line);

    store::ReceiptHeader header() const;
    const QList<store::ReceiptLine> &lines() const { return m_lines; }

    // Appends the receipt to `store`: the order code written.
    store::StoreResult<QString> appendTo(store::Store &store) const;

private:
    store::ReceiptHeader m_header;
    std::optional<QVariant> m_total; // unset: cash and card together
    QList<store::ReceiptLine> m_lines;
};

} // namespace zelta::testing
