#include "sendlastsale.h"

#include "cashierwords.h"
#include "handoverrun.h"
#include "log/log.h"
#include "session/consolesession.h"
#include "store/store.h"

namespace zelta::handover {

SendResult sendLastSale(ConsoleSession &session, const SendInputs &inputs, std::optional<store::Store> *opened)
{
    SendResult result;
    // A console the exporter starts while another is still sending waits
    // for it, and then takes the next unsent receipt instead of sending the
    // same one again.
    const auto sending = detail::lockSending(session, SendLockWaitMs);
    if (!sending) {
        // Busy: another console sends; otherwise the lock cannot be written
        // (a full disk), a fault of the folder like the store's.
        result.sendLockTimedOut = sending.kind() == Turn::Busy;
        result.storeError =
            sending.kind() == Turn::Busy
                ? QStringLiteral("Hata: başka bir konsol %1 dakikadır satış gönderiyor; satış gönderilmedi")
                      .arg(SendLockWaitMs / 60000)
                : QStringLiteral("Hata: %1; satış gönderilmedi").arg(sending.error());
        return result;
    }
    auto openedNow = zelta::store::Store::open(session.appFolder());
    if (!openedNow) {
        result.storeError = zelta::store::notOpenText(openedNow.error());
        return result;
    }
    std::optional<zelta::store::Store> kept;
    std::optional<zelta::store::Store> &held = opened ? *opened : kept;
    held.emplace(std::move(*openedNow));
    zelta::store::Store *store = &*held;
    const auto newest = store->newestUnsentReceipt();
    if (!newest) {
        result.storeError = newest.error();
        return result;
    }
    if (!newest->has_value())
        return result; // nothing waits
    const zelta::store::StoredReceipt &receipt = **newest;
    const bool otherConfirmed = (inputs.confirmedReceiptId && *inputs.confirmedReceiptId != receipt.id)
                                || (inputs.confirmedPlan && inputs.confirmedPlan->receiptId != receipt.id);
    if (otherConfirmed) {
        result.answerChanged = true;
        result.resultLines = {QStringLiteral("Onaylanan satıştan sonra yeni bir satış geldi (sipariş %1); hiçbir "
                                             "şey gönderilmedi, yeniden deneyiniz")
                                  .arg(receipt.orderCode.trimmed())};
        result.answerBox = QStringLiteral("Hata: onaylanan satıştan sonra yeni bir satış geldi (sipariş %1); satış "
                                          "gönderilmedi, yeniden deneyiniz")
                               .arg(receipt.orderCode.trimmed());
        return result;
    }

    // A sale cut off while it was sent, with newer sales behind it, is left
    // to the cashier: starting it now would start an old sale on the device
    // in the middle of another customer's.
    const auto rows = store->journal(receipt.id);
    const auto newestId = store->newestReceiptId();
    if (!rows || !newestId) {
        result.storeError = !rows ? rows.error() : newestId.error();
        return result;
    }
    if (!rows->isEmpty() && *newestId > receipt.id) {
        result.answerChanged = true;
        result.answerBox = QStringLiteral("Hata: yarıda kalmış satış (sipariş %1) bekleyen satışlarda; kendiliğinden "
                                          "gönderilmedi")
                               .arg(receipt.orderCode.trimmed());
        result.resultLines = {result.answerBox.mid(6)};
        return result;
    }
    return detail::runHandover(session, inputs, *store, receipt, detail::Mode::Automatic);
}

std::optional<QString> answerBoxAfter(const SendResult &r)
{
    if (r.answerChanged)
        return r.answerBox;
    if (r.sendLockTimedOut)
        return r.storeError;
    if (!r.storeError.isEmpty()) {
        log::error(QStringLiteral("Bir satış okunamadı ya da yazılamadı: ") + r.storeError);
        return QStringLiteral("Hata: yerel veritabanı okunamadı");
    }
    return std::nullopt;
}

QString resultText(const SendResult &r)
{
    QStringList lines = r.resultLines;
    if (r.sendLockTimedOut)
        lines = QStringList{words::sentence(words::Failure::SendBusy)};
    else if (!r.storeError.isEmpty())
        lines << words::sentence(words::Failure::StoreFailed);
    if (lines.isEmpty() && r.answerChanged)
        lines << r.answerBox;
    return lines.join(QLatin1Char('\n'));
}

} // namespace zelta::handover
