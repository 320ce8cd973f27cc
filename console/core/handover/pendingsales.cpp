/*
 * Carries out the pending-sale actions and lists pending sales. Every action but the last sale
 * goes through actOnPendingSale: take the sending lock, open the store, read the receipt again,
 * then hand it to runHandover in a mode. carryOut maps a confirmed plan's action to one of these
 * modes, or to sendLastSale. saleStateText turns a sale's flags into a status label, tested in a
 * fixed order.
 */
#include "pendingsales.h"

#include "cashierwords.h"
#include "handoverrun.h"
#include "session/consolesession.h"
#include "store/store.h"
#include "apppaths.h"

#include <QFile>

namespace zelta::handover {
namespace {

SendResult actOnPendingSale(ConsoleSession &session, const SendInputs &inputs, qint64 receiptId, detail::Mode mode)
{
    SendResult result;
    // This waits up to PendingLockWaitMs for the lock; without it nothing is sent.
    const auto sending = detail::lockSending(session, PendingLockWaitMs);
    if (!sending) {
        // Busy gets its own retry message and result line; any other lock failure shows its error
        // text.
        result.answerChanged = true;
        result.answerBox = sending.kind() == Turn::Busy
                               ? QStringLiteral("Hata: başka bir gönderim sürüyor; biraz sonra yeniden deneyiniz")
                               : QStringLiteral("Hata: ") + sending.error();
        result.resultLines = {sending.kind() == Turn::Busy
                                  ? words::sentence(words::Failure::SendBusy)
                                  : sending.error() + QStringLiteral("; hiçbir şey gönderilmedi")};
        return result;
    }
    // The store is opened only once the lock is held, and the lock stays held until `sending` is
    // destroyed at return.
    auto store = zelta::store::Store::open(session.appFolder());
    if (!store) {
        result.storeError = zelta::store::notOpenText(store.error());
        return result;
    }
    // Read again under the lock: a console may have sent it meanwhile.
    const auto receipt = store->receipt(receiptId);
    // An outer failure is a read error; a successful read with no value means no receipt has this
    // id.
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

QString saleStateText(const PendingSale &sale)
{
    // Order matters: an open journal outranks everything, then an uncertain payment. A Sent sale
    // that still waits falls through to ÖDEME BAŞLATILAMADI.
    if (sale.journalOpen)
        return QStringLiteral("YARIDA KALDI");
    if (sale.paymentUncertain)
        return QStringLiteral("ÖDEME CİHAZA ULAŞMIŞ OLABİLİR");
    if (!sale.waits && sale.sendState == SendState::Sent)
        return QStringLiteral("CİHAZA GÖNDERİLDİ");
    if (sale.sendState == SendState::Failed)
        return sale.orderKnown ? QStringLiteral("ÖDEME BAŞLATILAMADI") : QStringLiteral("GÖNDERİLEMEDİ");
    if (sale.sendState == SendState::Sent)
        return QStringLiteral("ÖDEME BAŞLATILAMADI");
    return QStringLiteral("GÖNDERİLMEDİ");
}

store::StoreResult<QList<PendingSale>> readPendingSales(const QString &appFolder, const QDateTime &now)
{
    // With no store file, the result is an empty list and no store is opened.
    if (!QFile::exists(storeFilePath(appFolder)))
        return QList<PendingSale>();
    auto opened = store::Store::open(appFolder);
    if (!opened)
        return zelta::failure(opened.error(), opened.kind());
    return pendingSales(*opened, pendingSince(now));
}

QDateTime pendingSince(const QDateTime &now)
{
    // Sales count as pending from PendingDays before `now`.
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

SendResult carryOut(ConsoleSession &session, SendInputs inputs, const HandoverPlan &plan)
{
    // With the plan set, runHandover sends nothing unless the plan it makes from the store now is
    // the same.
    inputs.confirmedPlan = plan;
    switch (plan.action) {
    case HandoverAction::Send:
        return actOnPendingSale(session, inputs, plan.receiptId, detail::Mode::PendingSend);
    case HandoverAction::PaymentOnly:
        return actOnPendingSale(session, inputs, plan.receiptId, detail::Mode::PaymentOnly);
    case HandoverAction::PaymentScreen:
        return actOnPendingSale(session, inputs, plan.receiptId, detail::Mode::PaymentScreen);
    case HandoverAction::LastSale:
        // LastSale leaves the switch for sendLastSale rather than actOnPendingSale.
        break;
    }
    return sendLastSale(session, inputs);
}

} // namespace zelta::handover
