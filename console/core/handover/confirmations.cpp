/*
 * Builds the texts of the cashier's confirmation boxes from three sources: a hand-over plan, an
 * order document typed as text, or a sample receipt. It also builds the result line shown after a
 * sample is written. Each builder fills a Confirmation's warning, lead, steps, figures and
 * question, and plainText joins them in that order. Amounts go through kurusOf and moneyText, and
 * the device line marks a blank serial as not chosen. planConfirmation turns confirming off for an
 * empty plan, so that box offers no EVET.
 */
#include "confirmations.h"

#include "cashierwords.h"
#include "json/jsonreader.h"
#include "samplesale.h"
#include "paymentplan.h"
#include "valueforms/valueforms.h"

namespace zelta::handover {
namespace {

// Goes through the kuruş value so every amount is written the same way; a value kurusOf cannot
// read shows as a dash rather than as a zero amount.
QString amount(const QVariant &value)
{
    const std::optional<qint64> kurus = zelta::valueforms::kurusOf(value);
    return kurus ? words::moneyText(*kurus) : QStringLiteral("-");
}

QString deviceLine(const QString &serial)
{
    // Trimmed first, so a serial made only of blanks also counts as no device chosen.
    const QString device = serial.trimmed();
    return QStringLiteral("Cihaz: ") + (device.isEmpty() ? QStringLiteral("(seçilmedi)") : device);
}

QString orderLine(const QString &orderCode, const QDateTime &date)
{
    QString line = QStringLiteral("Sipariş: ") + orderCode.trimmed();
    // An invalid date adds nothing, leaving the order code alone on the line.
    if (date.isValid())
        line += QStringLiteral(" (") + date.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QLatin1Char(')');
    return line;
}

QString actionLead(HandoverAction action)
{
    // PaymentScreen breaks out to the return below the switch, so that return also covers any
    // value not matched by a case.
    switch (action) {
    case HandoverAction::Send:
        return QStringLiteral("GÖNDER");
    case HandoverAction::PaymentOnly:
        return QStringLiteral("YALNIZ ÖDEME BAŞLAT");
    case HandoverAction::LastSale:
        return QStringLiteral("SON SATIŞI GÖNDER");
    case HandoverAction::PaymentScreen:
        break;
    }
    return QStringLiteral("ÖDEME EKRANINA GEÇ");
}

// The payments the device would show for a receipt, in one line.
QString paymentsLine(const QVariant &total, const QVariant &cash, const QVariant &card)
{
    // An empty plan gets a sentence saying that no payment starts on the device, instead of an
    // empty line.
    const QList<PaymentStart> plan = paymentPlan(total, cash, card);
    if (plan.isEmpty())
        return QStringLiteral("cihazda ödeme başlatılmaz (satışın kart ya da nakit payı yok)");
    QStringList starts;
    for (const PaymentStart &start : plan)
        starts << paymentWords(start);
    return starts.join(QStringLiteral(", "));
}

} // namespace

QString Confirmation::plainText() const
{
    QStringList lines;
    // An empty warning is left out rather than giving a blank first line. Steps and figures each
    // add one line per entry, and an empty list adds none.
    if (!warning.isEmpty())
        lines << warning;
    lines << lead << steps << figures;
    if (!question.isEmpty())
        lines << question;
    return lines.join(QLatin1Char('\n'));
}

Confirmation planConfirmation(const HandoverPlan &plan, const QString &serial)
{
    Confirmation c;
    // The plan's warning is copied before the empty check, so a plan that sends nothing still
    // shows it.
    c.warning = plan.warning;
    // The figures are built before the empty check, so both kinds of box show the same order,
    // amounts and device.
    c.figures = {orderLine(plan.orderCode, plan.orderDate), QStringLiteral("Toplam: ") + amount(plan.total),
                 QStringLiteral("Nakit: ") + amount(plan.cash), QStringLiteral("Kart: ") + amount(plan.card),
                 deviceLine(serial)};
    // An empty plan returns early with no steps. Its question is replaced by a statement and
    // canConfirm is cleared, so the box cannot send anything.
    if (plan.isEmpty()) {
        c.lead = actionLead(plan.action) + QStringLiteral(": hiçbir istek gönderilmeyecek. ") + plan.why;
        c.question = QStringLiteral("Bu satış için şimdi yapılacak bir gönderim yok.");
        c.canConfirm = false;
        return c;
    }
    c.lead = actionLead(plan.action) + QStringLiteral(": ") + plan.why;
    // The steps list exactly the requests that requestLines reports for this plan, under a heading
    // line.
    c.steps << QStringLiteral("EVET derseniz yalnız şunlar yapılacak:") << requestLines(plan);
    c.steps << QStringLiteral("(Servis cevap vermezse aynı istek 10 saniye içinde en çok 3 kez yeniden denenir.)");
    // Without a device check, the default question from Confirmation stays as it is. With one, the
    // check is shown first and the question follows on the next line.
    if (!plan.deviceCheck.isEmpty())
        c.question = plan.deviceCheck + QStringLiteral("\nOnaylıyor musunuz?");
    return c;
}

Confirmation orderDocumentConfirmation(const QString &document)
{
    Confirmation c;
    c.lead = QStringLiteral("SİPARİŞ GÖNDER: sipariş metni kutusundaki metin ödeme servisine sipariş olarak "
                            "gönderilecek. Cihazda ödeme başlatılmaz.");
    c.steps << QStringLiteral("EVET derseniz yalnız şunlar yapılacak:")
            << QStringLiteral("• Sipariş ödeme servisine gönderilecek (tek istek)");
    // A document that does not parse to an object gets a warning figure and no amount. The box
    // still stays confirmable, because canConfirm keeps its default.
    const json::Value root = json::readDocument(document).value;
    const json::Object order = root.toObject();
    if (!root.isObject()) {
        c.figures << QStringLiteral("Sipariş metni okunamadı: servis onu reddedebilir");
        return c;
    }
    const QString code = order.value(u"order_code").text().trimmed();
    c.figures << QStringLiteral("Sipariş: ") + (code.isEmpty() ? QStringLiteral("(metinde yok)") : code);
    // The amount is recomputed from the document itself: price × quantity for each product, minus
    // discount_amount. For example, 12.5×2 and 5×1 with a discount of 3 give 25 + 5 − 3 = 27.
    double sum = 0;
    const json::Array products = order.value(u"products").toArray();
    for (const json::Value &product : products.elements()) {
        const json::Object p = product.toObject();
        sum += p.value(u"price").toNumber().toDouble() * p.value(u"quantity").toNumber().toDouble();
    }
    sum -= order.value(u"discount_amount").text().toDouble();
    // The sum is held as a double and converted to kuruş; if kurusOf yields nothing, the amount
    // shows as a dash.
    const std::optional<qint64> kurus = zelta::valueforms::kurusOf(sum);
    // The count is the number of elements in products, whether or not each element carries a
    // price.
    c.figures << QStringLiteral("Tutar: %1 (%2 kalem)")
                     .arg(kurus ? words::moneyText(*kurus) : QStringLiteral("-"))
                     .arg(products.elements().size());
    // An empty or blank serial_no in the document shows as no device chosen.
    c.figures << deviceLine(order.value(u"serial_no").text());
    return c;
}

QString sampleSaleLead()
{
    // (The sample's payment parts are the same for cash and card.)
    const store::StoredReceipt sample = sampleReceipt(true);
    // The lead ends with the payments the sample receipt would start on the device, built by
    // paymentsLine.
    return QStringLiteral("ÖRNEK SATIŞ: yerel veritabanına ÖRNEK bir satış yazılacak; şimdi hiçbir istek "
                          "gönderilmez. Ardından SON SATIŞI GÖNDER bu örneği GERÇEK bir sipariş olarak ödeme "
                          "servisine gönderir; ")
           + paymentsLine(sample.total, sample.cash, sample.card) + QLatin1Char('.');
}

Confirmation sampleSaleConfirmation(bool cash, const QString &serial)
{
    const store::StoredReceipt sample = sampleReceipt(cash);
    Confirmation c;
    c.lead = sampleSaleLead();
    // The line count and the lines' sum come from the sample's lines through sampleSaleLines and
    // sampleTotalKurus. Total, cash and card come from the receipt stored for the chosen method.
    c.figures << QStringLiteral("Ödeme yöntemi: ") + (cash ? QStringLiteral("Nakit") : QStringLiteral("Kart"))
              << QStringLiteral("%1 kalem, satırların tutarı %2")
                     .arg(sampleSaleLines().size())
                     .arg(words::moneyText(sampleTotalKurus()))
              << QStringLiteral("Toplam: ") + amount(sample.total) << QStringLiteral("Nakit: ") + amount(sample.cash)
              << QStringLiteral("Kart: ") + amount(sample.card) << deviceLine(serial);
    return c;
}

QString sampleSaleResultText(bool written, const QString &orderCode, const QString &storeError)
{
    // A failed write gives the store-failure sentence, followed by the store's own error text in
    // parentheses.
    if (!written)
        return QStringLiteral("ÖRNEK SATIŞ YAZILAMADI: ") + words::sentence(words::Failure::StoreFailed)
               + QStringLiteral(" (") + storeError + QLatin1Char(')');
    // The order code is trimmed, and the sum is the sample lines' total from sampleTotalKurus.
    return QStringLiteral("ÖRNEK SATIŞ YAZILDI: sipariş %1 (2 kalem, satırların tutarı %2). Hiçbir istek "
                          "gönderilmedi; SON SATIŞI GÖNDER onu gerçek bir sipariş olarak gönderir, cihazda ödeme "
                          "başlatmaz.")
        .arg(orderCode.trimmed(), words::moneyText(sampleTotalKurus()));
}

} // namespace zelta::handover
