/*
 * Builds the JSON order text for one stored receipt, one fixed line at a time, each ended by CR
 * LF. The helper functions turn stored values into the text forms the document needs: the unit
 * word, the payment method word, the tax rate, amounts and the product id. buildOrderDocument
 * calls them for the receipt and for each product line. Every free text is passed through
 * zelta::json escaping before it goes in, and the separator after the last product is cut off at
 * the end.
 */
#include "orderdocument.h"

#include "json/jsonreader.h"
#include "valueforms/valueforms.h"

#include <QRegularExpression>

#include <charconv>

namespace zelta::handover {
namespace {

const QLatin1String CrLf("\r\n");

// A null value becomes an empty text, so an empty sku or title is written as "".
QString text(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// The product id goes out unquoted when it is a plain JSON number, otherwise
// as an escaped string, so the document stays valid.
QString productId(const QVariant &value)
{
    // The pattern is the JSON number grammar: no leading zeros, an optional fraction and an
    // optional exponent. "42", "-3.5" and "1e+20" stay bare, while "007" or "12a" are written as
    // quoted strings.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    QString id = text(value);
    // A double id is rewritten in to_chars' shortest form before the check, so a stored 123.0
    // becomes "123" and goes out bare.
    if (value.typeId() == QMetaType::Double) { // a store whose id column holds numbers
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, value.toDouble());
        id = QString::fromLatin1(buf, res.ptr - buf);
    }
    return number.match(id).hasMatch() ? id : zelta::json::quoted(id);
}

} // namespace

QString unitOf(const QString &unit)
{
    // The comparison is exact and case-sensitive, so "kg" or "Kilogram" give ADET.
    return unit == QLatin1String("Kg") || unit == QLatin1String("KG") || unit == QStringLiteral("KİLOGRAM")
               ? QStringLiteral("KG")
               : QStringLiteral("ADET");
}

QString paymentMethodOf(const QString &method)
{
    return method == QLatin1String("CASH") ? QStringLiteral("CASH") : QStringLiteral("CC");
}

QString taxRateText(const QVariant &value)
{
    // The rate starts at 0, so a value that is neither a number nor text beginning with one is
    // written as "0".
    double rate = 0;
    if (const std::optional<double> n = zelta::valueforms::numberOf(value)) {
        rate = *n;
    } else if (!value.isNull() && value.typeId() == QMetaType::QString) {
        // The leading number of the text, as far as it reads.
        const QByteArray t = value.toString().trimmed().toLatin1();
        const char *begin = t.constData();
        // from_chars rejects a leading '+', so it is stepped over: "+18" reads as 18.
        if (*begin == '+')
            ++begin;
        double parsed = 0;
        // The fixed format reads digits with an optional fraction and stops at the first character
        // that cannot continue them: "8.5%" gives 8.5, while "KDV 8" fails and leaves 0.
        const auto res = std::from_chars(begin, t.constData() + t.size(), parsed, std::chars_format::fixed);
        if (res.ec == std::errc())
            rate = parsed;
    }
    char buf[64];
    // This is the shortest round-trip form: 10.0 is written as "10" and 8.5 as "8.5".
    const auto res = std::to_chars(buf, buf + sizeof buf, rate);
    return QString::fromLatin1(buf, res.ptr - buf);
}

QString amountTextOf(const QVariant &value)
{
    const std::optional<double> n = zelta::valueforms::numberOf(value);
    // An empty amount text, like a value that is not a number, is written as "0.00".
    const QString t = n ? zelta::valueforms::amountText(*n) : QString();
    return t.isEmpty() ? QStringLiteral("0.00") : t;
}

QString buildOrderDocument(const zelta::store::StoredReceipt &receipt, const QList<zelta::store::StoredLine> &lines,
                           const QString &serialText)
{
    // An invalid date is written as an empty string, "order_date" :"".
    const QString orderDate =
        receipt.orderDate.isValid() ? receipt.orderDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();

    QString d;
    // Every line ends in CR LF, which the chop(3) below relies on.
    auto line = [&d](const QString &l) { d += l + CrLf; };
    line(QStringLiteral("{"));
    line(QStringLiteral("\"order_code\" :\"") + zelta::json::escaped(receipt.orderCode) + QStringLiteral("\" ,"));
    line(QStringLiteral("\"special_code\"  :null ,"));
    line(QStringLiteral("\"group_code\"  :null ,"));
    line(QStringLiteral("\"order_date\" :\"") + orderDate + QStringLiteral("\" ,"));
    // The discount goes in quoted, while a product's price and quantity below go in bare.
    line(QStringLiteral("\"discount_amount\"  :\"") + amountTextOf(receipt.discountTotal) + QStringLiteral("\" ,"));
    line(QStringLiteral("\"note\"  :\"ZorozUVA E-Arşiv\" ,"));
    line(QStringLiteral("\"customer\"  :{"));
    line(QStringLiteral("\"code\"  :null ,"));
    line(QStringLiteral("\"name\" :null ,"));
    line(QStringLiteral("\"phone\" :null ,"));
    line(QStringLiteral("\"email\" :null ,"));
    line(QStringLiteral("\"address\" :null ,"));
    line(QStringLiteral("\"city\" :null ,"));
    line(QStringLiteral("\"district\" :null ,"));
    line(QStringLiteral("\"identity\" :null ,"));
    line(QStringLiteral("\"tax_office\" :null  "));
    line(QStringLiteral("},"));
    line(QStringLiteral("\"payment_type\" :\"POS\" ,"));
    line(QStringLiteral("\"payment_method\":\"") + paymentMethodOf(receipt.paymentMethod) + QStringLiteral("\", "));
    line(QStringLiteral("\"installment\" :0 ,"));
    // The serial is trimmed, then escaped.
    line(QStringLiteral("\"serial_no\" :\"") + zelta::json::escaped(serialText.trimmed()) + QStringLiteral("\" ,"));
    line(QStringLiteral("\"products\":["));

    for (const zelta::store::StoredLine &l : lines) {
        line(QStringLiteral("{"));
        line(QStringLiteral("\"id\" :") + productId(l.productId) + QStringLiteral("  ,"));
        line(QStringLiteral("\"sku\" :\"") + zelta::json::escaped(text(l.sku)) + QStringLiteral("\" ,"));
        line(QStringLiteral("\"title\" :\"") + zelta::json::escaped(text(l.title)) + QStringLiteral("\" ,"));
        line(QStringLiteral("\"vat_include\"  :true ,"));
        line(QStringLiteral("\"price\" :") + amountTextOf(l.price) + QStringLiteral(" ,"));
        line(QStringLiteral("\"quantity\" : ") + amountTextOf(l.quantity) + QStringLiteral(" ,"));
        line(QStringLiteral("\"tax_rate\" : ") + taxRateText(l.taxRate) + QStringLiteral(" ,"));
        line(QStringLiteral("\"unit\" :\"") + unitOf(text(l.unit)) + QStringLiteral("\" ,"));
        line(QStringLiteral("\"product_type\":\"PHYSICALLY\" ,"));
        line(QStringLiteral("\"discount_type\"  :null ,"));
        line(QStringLiteral("\"discount_value\"  :0 ,"));
        line(QStringLiteral("\"description\"  :null ,"));
        line(QStringLiteral("\"category_code\"  :null ,"));
        line(QStringLiteral("\"category_name\"  :null ,"));
        line(QStringLiteral("\"exemption_code\"  :null  "));
        line(QStringLiteral("}"));
        // Each product is closed by "}" and then a separate "," line, so the last one leaves ","
        // plus CR LF to remove.
        line(QStringLiteral(","));
    }
    // Without products nothing is chopped; chopping then would cut "[" and its CR LF from the
    // products line.
    if (!lines.isEmpty())
        d.chop(3); // the separator after the last product
    line(QStringLiteral("]"));
    line(QStringLiteral("}"));
    return d;
}

} // namespace zelta::handover
