#include "pendingsales.h"

#include "handoverrun.h"
#include "paymentplan.h"
#include "session/consolesession.h"
#include "store/store.h"
#include "valueforms/valueforms.h"

#include <QStringList>

namespace zelta::handover {
namespace {

SendResult actOnPendingSale(ConsoleSession &session, const SendInputs &inputs, qint64 receiptId, detail::Mode mode)
{
    SendResult result;
    const std::unique_ptr<QLockFile> sending = detail::lockSending(session, PendingLockWaitMs);
    if (!sending) {
        result.answerChanged = true;
        result.answerBox = QStringLiteral("Hata: başka bir gönderim sürüyor; biraz sonra yeniden deneyiniz");
        return result;
    }
    auto store = zelta::store::Store::open(session.appFolder());
    if (!store) {
        result.storeError = zelta::store::notOpenText(store.error());
        return result;
    }
    // Read again under the lock: a console may have sent it meanwhile.
    const auto receipt = store->receipt(receiptId);
    if (!receipt) {
        result.storeError = receipt.error();
        return result;
    }
    if (!receipt->has_value()) {
        result.storeError = QStringLiteral("%1 numaralı kayıt yok").arg(receiptId);
        return result;
    }
    return detail::runHandover(session, inputs, *store, **receipt, mode);
}

QString amount(const QVariant &value)
{
    const std::optional<qint64> kurus = zelta::valueforms::kurusOf(value);
    return kurus ? zelta::valueforms::kurusText(*kurus) + QStringLiteral(" TL") : QStringLiteral("-");
}

QString methodName(PaymentMethod method)
{
    return method == PaymentMethod::Cash ? QStringLiteral("Nakit") : QStringLiteral("Kart");
}

} // namespace

QDateTime pendingSince(const QDateTime &now)
{
    return now.addDays(-PendingDays);
}

SendResult sendPendingSale(ConsoleSession &session, const SendInputs &inputs, qint64 receiptId)
{
    return actOnPendingSale(session, inputs, receiptId, detail::Mode::PendingSend);
}

SendResult startPaymentOnly(ConsoleSession &session, const SendInputs &inputs, qint64 receiptId)
{
    return actOnPendingSale(session, inputs, receiptId, detail::Mode::PaymentOnly);
}

QString confirmationText(const store::PendingSale &sale, PendingAction action)
{
    QStringList lines;
    if (action == PendingAction::StartPaymentOnly)
        lines << QStringLiteral("Cihazda bu satışın ödemesi görünmüyorsa onaylayınız: ödemesi cihazda yeniden "
                                "başlatılacak.");
    else if (sale.orderKnown)
        lines << QStringLiteral("Sipariş ödeme servisinde kayıtlı: yalnız ödemesi cihazda başlatılacak.");
    else
        lines << QStringLiteral("Satış ödeme servisine gönderilecek ve ödemesi cihazda başlatılacak.");

    QString sold = QStringLiteral("Sipariş: ") + sale.orderCode.trimmed();
    if (sale.orderDate.isValid())
        sold += QStringLiteral(" (") + sale.orderDate.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QLatin1Char(')');
    lines << sold;
    lines << QStringLiteral("Toplam: %1   Nakit: %2   Kart: %3")
                 .arg(amount(sale.total), amount(sale.cash), amount(sale.card));

    const QList<PaymentStart> plan = paymentPlan(sale.total, sale.cash, sale.card);
    QStringList starts;
    for (const PaymentStart &start : plan) {
        const QString sum = zelta::valueforms::kurusText(start.kurus) + QStringLiteral(" TL");
        starts << (start.partial
                       ? methodName(start.method) + QLatin1Char(' ') + sum
                       : methodName(start.method) + QStringLiteral(", siparişin tamamı (") + sum + QLatin1Char(')'));
    }
    if (starts.isEmpty())
        lines << QStringLiteral("Cihazda ödeme başlatılmayacak (satışın kart ya da nakit payı yok).");
    else
        lines << QStringLiteral("Cihazda başlatılacak ödeme: ") + starts.join(QStringLiteral(", "));
    lines << QStringLiteral("Onaylıyor musunuz?");
    return lines.join(QLatin1Char('\n'));
}

} // namespace zelta::handover
