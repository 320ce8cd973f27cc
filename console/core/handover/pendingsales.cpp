#include "pendingsales.h"

#include "handoverrun.h"
#include "session/consolesession.h"
#include "store/store.h"

namespace zelta::handover {
namespace {

SendResult actOnPendingSale(ConsoleSession &session, const SendInputs &inputs, qint64 receiptId, detail::Mode mode)
{
    SendResult result;
    const auto sending = detail::lockSending(session, PendingLockWaitMs);
    if (!sending) {
        result.answerChanged = true;
        result.answerBox = sending.kind() == Turn::Busy
                               ? QStringLiteral("Hata: başka bir gönderim sürüyor; biraz sonra yeniden deneyiniz")
                               : QStringLiteral("Hata: ") + sending.error();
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

} // namespace

QString saleStateText(const store::PendingSale &sale)
{
    if (sale.journalOpen)
        return QStringLiteral("YARIDA KALDI");
    if (sale.paymentUncertain)
        return QStringLiteral("ÖDEME CİHAZA ULAŞMIŞ OLABİLİR");
    if (!sale.waits && sale.sendState == QLatin1String("1"))
        return QStringLiteral("CİHAZA GÖNDERİLDİ");
    if (sale.sendState == QLatin1String("hata"))
        return sale.orderKnown ? QStringLiteral("ÖDEME BAŞLATILAMADI") : QStringLiteral("GÖNDERİLEMEDİ");
    if (sale.sendState == QLatin1String("1"))
        return QStringLiteral("ÖDEME BAŞLATILAMADI");
    return QStringLiteral("GÖNDERİLMEDİ");
}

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

} // namespace zelta::handover
