#include "confirmations.h"

#include "apppaths.h"
#include "json/jsonreader.h"
#include "samplesale.h"
#include "paymentplan.h"
#include "valueforms/valueforms.h"

#include <QFile>

namespace zelta::handover {
namespace {

QString amount(const QVariant &value)
{
    const std::optional<qint64> kurus = zelta::valueforms::kurusOf(value);
    return kurus ? zelta::valueforms::kurusText(*kurus) + QStringLiteral(" TL") : QStringLiteral("-");
}

QString methodName(PaymentMethod method)
{
    return method == PaymentMethod::Cash ? QStringLiteral("Nakit") : QStringLiteral("Kart");
}

QString deviceLine(const QString &serial)
{
    const QString device = serial.trimmed();
    return QStringLiteral("Cihaz: ") + (device.isEmpty() ? QStringLiteral("(seçilmedi)") : device);
}

QString orderLine(const QString &orderCode, const QDateTime &date)
{
    QString line = QStringLiteral("Sipariş: ") + orderCode.trimmed();
    if (date.isValid())
        line += QStringLiteral(" (") + date.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QLatin1Char(')');
    return line;
}

// The payments the device will show for a sale, in one line.
QString paymentsLine(const QVariant &total, const QVariant &cash, const QVariant &card)
{
    const QList<PaymentStart> plan = paymentPlan(total, cash, card);
    if (plan.isEmpty())
        return QStringLiteral("Cihazda ödeme başlatılmayacak (satışın kart ya da nakit payı yok)");
    QStringList starts;
    for (const PaymentStart &start : plan) {
        const QString sum = zelta::valueforms::kurusText(start.kurus) + QStringLiteral(" TL");
        starts << (start.partial
                       ? methodName(start.method) + QLatin1Char(' ') + sum
                       : methodName(start.method) + QStringLiteral(", siparişin tamamı (") + sum + QLatin1Char(')'));
    }
    return QStringLiteral("Cihazda başlatılacak ödeme: ") + starts.join(QStringLiteral(", "));
}

// The sale's figures: which order, how much in all and in each part, where.
QStringList saleFigures(const QString &orderCode, const QDateTime &date, const QVariant &total, const QVariant &cash,
                        const QVariant &card, const QString &serial)
{
    return {orderLine(orderCode, date),
            QStringLiteral("Toplam: ") + amount(total),
            QStringLiteral("Nakit: ") + amount(cash),
            QStringLiteral("Kart: ") + amount(card),
            paymentsLine(total, cash, card),
            deviceLine(serial)};
}

// The receipt `find` gives from the store of `appFolder`; nothing without a
// store (looking must not make one).
template <typename Find>
Result<std::optional<store::StoredReceipt>> findReceipt(const QString &appFolder, Find find)
{
    if (!QFile::exists(storeFilePath(appFolder)))
        return std::optional<store::StoredReceipt>();
    auto opened = store::Store::open(appFolder);
    if (!opened)
        return failure(store::notOpenText(opened.error()));
    const store::StoreResult<std::optional<store::StoredReceipt>> found = find(*opened);
    if (!found)
        return failure(found.error());
    return *found;
}

} // namespace

QString Confirmation::plainText() const
{
    QStringList lines{lead};
    lines << figures << question;
    return lines.join(QLatin1Char('\n'));
}

Confirmation pendingSaleConfirmation(const PendingSale &sale, PendingAction action, const QString &serial)
{
    Confirmation c;
    if (action == PendingAction::StartPaymentOnly)
        c.lead = QStringLiteral("Cihazda bu satışın ödemesi görünmüyorsa onaylayınız: ödemesi cihazda yeniden "
                                "başlatılacak.");
    else if (sale.orderKnown)
        c.lead = QStringLiteral("Sipariş ödeme servisinde kayıtlı: yalnız ödemesi cihazda başlatılacak.");
    else
        c.lead = QStringLiteral("Satış ödeme servisine gönderilecek ve ödemesi cihazda başlatılacak.");
    c.figures = saleFigures(sale.orderCode, sale.orderDate, sale.total, sale.cash, sale.card, serial);
    return c;
}

Result<std::optional<LastSaleQuestion>> lastSaleConfirmation(const QString &appFolder, const QString &serial)
{
    const auto receipt = findReceipt(appFolder, [](store::Store &s) { return s.newestUnsentReceipt(); });
    if (!receipt)
        return failure(receipt.error());
    if (!receipt->has_value())
        return std::optional<LastSaleQuestion>();
    const store::StoredReceipt &r = **receipt;
    LastSaleQuestion q;
    q.receiptId = r.id;
    q.confirmation.lead =
        QStringLiteral("Gönderilmemiş son satış ödeme servisine sipariş olarak gönderilecek ve ödemesi cihazda "
                       "başlatılacak.");
    q.confirmation.figures = saleFigures(r.orderCode, r.orderDate, r.total, r.cash, r.card, serial);
    return std::optional<LastSaleQuestion>(q);
}

Result<Confirmation> paymentScreenConfirmation(const QString &appFolder, const QString &orderCode,
                                               const QString &serial)
{
    const QString code = orderCode.trimmed();
    const auto receipt =
        findReceipt(appFolder, [&code](store::Store &s) { return s.newestReceiptWithOrderCode(code); });
    if (!receipt)
        return failure(receipt.error());
    Confirmation c;
    c.lead = QStringLiteral("Bu siparişin tamamı için cihazda NAKİT ödeme başlatılacak. Sipariş ödenmişse ya da "
                            "cihazda ödemesi bekliyorsa onaylamayınız.");
    c.figures << QStringLiteral("Sipariş: ") + (code.isEmpty() ? QStringLiteral("(yazılmadı)") : code);
    if (receipt->has_value())
        c.figures << QStringLiteral("Toplam: ") + amount((*receipt)->total);
    else
        c.figures << QStringLiteral("Toplam: siparişin tamamı (bu kasada kaydı yok)");
    c.figures << deviceLine(serial);
    return c;
}

Confirmation orderDocumentConfirmation(const QString &document)
{
    Confirmation c;
    c.lead = QStringLiteral("Sipariş metni kutusundaki metin ödeme servisine sipariş olarak gönderilecek.");
    const json::Value root = json::readDocument(document).value;
    const json::Object order = root.toObject();
    if (!root.isObject()) {
        c.figures << QStringLiteral("Sipariş metni okunamadı: servis onu reddedebilir");
        return c;
    }
    const QString code = order.value(u"order_code").text().trimmed();
    c.figures << QStringLiteral("Sipariş: ") + (code.isEmpty() ? QStringLiteral("(metinde yok)") : code);
    double sum = 0;
    const json::Array products = order.value(u"products").toArray();
    for (const json::Value &product : products.elements()) {
        const json::Object p = product.toObject();
        sum += p.value(u"price").toNumber().toDouble() * p.value(u"quantity").toNumber().toDouble();
    }
    sum -= order.value(u"discount_amount").text().toDouble();
    const QString total = zelta::valueforms::amountText(sum);
    c.figures << QStringLiteral("Tutar: %1 TL (%2 kalem)")
                     .arg(total.isEmpty() ? QStringLiteral("-") : total)
                     .arg(products.elements().size());
    c.figures << deviceLine(order.value(u"serial_no").text());
    return c;
}

Confirmation sampleSaleConfirmation(bool cash, const QString &serial)
{
    Confirmation c;
    c.lead = QStringLiteral("Yerel veritabanına ÖRNEK bir satış yazılacak. Ardından SON SATIŞI GÖNDER bu örneği "
                            "GERÇEK bir sipariş olarak ödeme servisine gönderir.");
    qint64 kurus = 0;
    const QList<store::ReceiptLine> lines = sampleSaleLines();
    for (const store::ReceiptLine &line : lines)
        kurus += zelta::valueforms::kurusOf(line.price.toDouble() * line.quantity.toDouble()).value_or(0);
    c.figures << QStringLiteral("Ödeme: ") + (cash ? QStringLiteral("Nakit") : QStringLiteral("Kart"))
              << QStringLiteral("%1 kalem, %2 TL").arg(lines.size()).arg(zelta::valueforms::kurusText(kurus))
              << deviceLine(serial);
    return c;
}

} // namespace zelta::handover
