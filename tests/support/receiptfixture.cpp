/*
 * Builds store receipts for tests. LineFixture starts a line as product 7, LAHMACUN, quantity 1,
 * tax 10. ReceiptFixture starts a header dated now, paid in CASH with no discount, and collects
 * lines. Each setter changes one field and returns the builder, so calls chain. header() fills in
 * the total, and appendTo passes header and lines to Store::appendReceipt.
 */
#include "receiptfixture.h"

namespace zelta::testing {

LineFixture::LineFixture()
{
    m_line.productId = QStringLiteral("7");
    m_line.title = QStringLiteral("LAHMACUN");
    m_line.quantity = 1.0;
    m_line.taxRate = 10.0;
}

LineFixture &LineFixture::productId(const QString &id)
{
    m_line.productId = id;
    return *this;
}

LineFixture &LineFixture::sku(const QString &sku)
{
    m_line.sku = sku;
    return *this;
}

LineFixture &LineFixture::title(const QString &title)
{
    m_line.title = title;
    return *this;
}

LineFixture &LineFixture::price(const QVariant &price)
{
    m_line.price = price;
    return *this;
}

LineFixture &LineFixture::quantity(const QVariant &quantity)
{
    m_line.quantity = quantity;
    return *this;
}

LineFixture &LineFixture::taxRate(const QVariant &rate)
{
    m_line.taxRate = rate;
    return *this;
}

LineFixture &LineFixture::saleId(const QString &id)
{
    m_line.saleId = id;
    return *this;
}

ReceiptFixture::ReceiptFixture()
{
    // This is read at construction, so fixtures built at different moments get different dates
    // unless at() sets one.
    m_header.orderDate = QDateTime::currentDateTime();
    m_header.paymentMethod = QStringLiteral("CASH");
    m_header.discountTotal = 0.0;
}

ReceiptFixture &ReceiptFixture::at(const QDateTime &orderDate)
{
    m_header.orderDate = orderDate;
    return *this;
}

ReceiptFixture &ReceiptFixture::paymentMethod(const QString &method)
{
    m_header.paymentMethod = method;
    return *this;
}

ReceiptFixture &ReceiptFixture::serialNo(const QString &serialNo)
{
    m_header.serialNo = serialNo;
    return *this;
}

ReceiptFixture &ReceiptFixture::saleId(const QString &id)
{
    m_header.saleId = id;
    return *this;
}

ReceiptFixture &ReceiptFixture::total(const QVariant &total)
{
    // The total is kept outside the header so that header() can tell a given total from none.
    m_total = total;
    return *this;
}

ReceiptFixture &ReceiptFixture::discountTotal(const QVariant &discount)
{
    m_header.discountTotal = discount;
    return *this;
}

ReceiptFixture &ReceiptFixture::discountAmount(const QVariant &discount)
{
    m_header.discountAmount = discount;
    return *this;
}

ReceiptFixture &ReceiptFixture::grandTotal(const QVariant &grandTotal)
{
    m_header.grandTotal = grandTotal;
    return *this;
}

ReceiptFixture &ReceiptFixture::cash(const QVariant &cash)
{
    m_header.cash = cash;
    return *this;
}

ReceiptFixture &ReceiptFixture::card(const QVariant &card)
{
    m_header.card = card;
    return *this;
}

ReceiptFixture &ReceiptFixture::addLine(const LineFixture &line)
{
    // This stores a copy of the line as it is now, so later changes to the LineFixture do not
    // reach this receipt.
    m_lines.append(line.line());
    return *this;
}

store::ReceiptHeader ReceiptFixture::header() const
{
    store::ReceiptHeader header = m_header;
    // A null cash or card counts as 0. For example, cash 30 with no card gives a total of 30.0.
    const auto part = [](const QVariant &v) { return v.isNull() ? 0.0 : v.toDouble(); };
    // Once total() has been called, its value wins over the sum. Discounts are never subtracted:
    // cash 20 with discountTotal 5 still gives 20.
    header.total = m_total ? *m_total : QVariant(part(m_header.cash) + part(m_header.card));
    return header;
}

store::StoreResult<QString> ReceiptFixture::appendTo(store::Store &store) const
{
    return store.appendReceipt(header(), m_lines);
}

} // namespace zelta::testing
