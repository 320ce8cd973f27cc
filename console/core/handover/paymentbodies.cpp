/*
 * Builds the one-line JSON payment-start bodies from one template. body() writes the serial,
 * method and total, then appends Tail with its three placeholders filled in. The public functions
 * fix the invoice flag, partial flag, partial type and total for each kind of start.
 * paymentStartBody chooses among them from a planned PaymentStart.
 */
#include "paymentbodies.h"

#include "json/jsonreader.h"
#include "valueforms/valueforms.h"

namespace zelta::handover {
namespace {

// The placeholders are %1 for invoice_status, %2 for is_partial and %3 for partial_type.
const QLatin1String
    Tail(",\"installment\":0,\"callback_url\":\"\",\"invoice_status\":%1,\"billing_information\":"
         "{\"name\":null,\"phone\":null,\"email\":null,\"address\":null,\"identity\":\"\",\"tax_office\":"
         "\"\"},\"is_partial\":%2,\"partial_type\":\"%3\",\"products\":[{\"id\":0,\"title\":\"\"}]}");

QString body(const QString &serial, const QString &method, const QString &total, bool invoice, bool partial,
             const char *partialType)
{
    // Only the serial is escaped; the method and total are inserted as given, so callers pass
    // plain words and numbers.
    return QStringLiteral("{\"serial_no\":\"") + zelta::json::escaped(serial)
           + QStringLiteral("\",\"payment_type\":\"POS\",\"payment_method\":\"") + method
           + QStringLiteral("\",\"total_amount\":") + total
           + QString(Tail).arg(invoice ? QLatin1String("true") : QLatin1String("false"),
                               partial ? QLatin1String("true") : QLatin1String("false"), QLatin1String(partialType));
}

} // namespace

QString singlePaymentBody(const QString &serial, const QString &method)
{
    // A single payment always carries the fixed total 1.1, not the order's amount.
    return body(serial, method, QStringLiteral("1.1"), false, false, "AMOUNT");
}

QString cashPartBody(const QString &serial, const QString &amountText)
{
    // Of the two split parts, only the cash part sets invoice_status true; both put a blank before
    // the amount.
    return body(serial, QStringLiteral("CASH"), QLatin1Char(' ') + amountText, true, true, "AMOUNT");
}

QString cardPartBody(const QString &serial, const QString &amountText)
{
    return body(serial, QStringLiteral("CC"), QLatin1Char(' ') + amountText, false, true, "AMOUNT");
}

QString paymentStartBody(const PaymentStart &start, const QString &serial)
{
    const bool cash = start.method == PaymentMethod::Cash;
    if (!start.partial)
        return singlePaymentBody(serial, cash ? QStringLiteral("CASH") : QStringLiteral("CC"));
    // The part's kuruş are turned into amount text only for a partial start.
    const QString amount = zelta::valueforms::kurusText(start.kurus);
    return cash ? cashPartBody(serial, amount) : cardPartBody(serial, amount);
}

QString paymentScreenBody(const QString &serial)
{
    // This differs from a single cash payment only in its partial type, PRODUCT instead of AMOUNT.
    return body(serial, QStringLiteral("CASH"), QStringLiteral("1.1"), false, false, "PRODUCT");
}

} // namespace zelta::handover
