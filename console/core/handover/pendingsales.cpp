#include "pendingsales.h"

#include "handoverrun.h"
#include "session/consolesession.h"
#include "store/store.h"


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

} // namespace zelta::handover
