#include "sendlastsale.h"

#include "orderdocument.h"
#include "paymentbodies.h"
#include "paycell/service.h"
#include "session/consolesession.h"
#include "store/store.h"
#include "valueforms/valueforms.h"

#include <QDebug>
#include <QDir>
#include <QLockFile>

namespace zelta::handover {

QList<QString> paymentBodies(double total, const QVariant &cash, const QVariant &card, const QString &serial)
{
    // A part that is not a number never counts as differing from the total.
    const std::optional<double> cashPart = zelta::valueforms::numberOf(cash);
    const std::optional<double> cardPart = zelta::valueforms::numberOf(card);
    const bool cashDiffers = cashPart && *cashPart != total;
    const bool cardDiffers = cardPart && *cardPart != total;

    if (cashDiffers && cardDiffers) {
        const bool cashZero = *cashPart == 0;
        const bool cardZero = *cardPart == 0;
        if (cashZero != cardZero)
            return {singlePaymentBody(serial, cashZero ? QStringLiteral("CC") : QStringLiteral("CASH"))};
        return {cashPartBody(serial, zelta::valueforms::amountText(*cashPart)),
                cardPartBody(serial, zelta::valueforms::amountText(*cardPart))};
    }
    return {singlePaymentBody(serial, cashDiffers ? QStringLiteral("CC") : QStringLiteral("CASH"))};
}

SendResult sendLastSale(ConsoleSession &session, const SendInputs &inputs)
{
    SendResult result;
    // One send at a time per application folder: a console the exporter
    // starts while another is still sending waits for it, and then takes the
    // next unsent receipt instead of sending the same one again.
    QLockFile sending(QDir(session.appFolder()).filePath(QStringLiteral("Paycell.mdb.gonder.lock")));
    sending.setStaleLockTime(0); // only the lock of a process that is gone is stale
    if (!sending.tryLock(SendLockWaitMs)) {
        result.storeError = QStringLiteral("another console has been sending for too long");
        return result;
    }
    auto store = zelta::store::Store::open(session.appFolder());
    if (!store) {
        result.storeError = zelta::store::notOpenText(store.error());
        return result;
    }
    const auto newest = store->newestUnsentReceipt();
    if (!newest) {
        result.storeError = newest.error();
        return result;
    }
    if (!newest->has_value())
        return result; // nothing waits
    const zelta::store::StoredReceipt &receipt = **newest;
    result.receiptFound = true;
    // Lines that cannot be read make an order without products, as before.
    const QList<zelta::store::StoredLine> lines =
        store->receiptLines(receipt.orderCode).valueOr(QList<zelta::store::StoredLine>());
    result.orderDocument = buildOrderDocument(receipt, lines, inputs.serialText);

    paycell::PaycellClient &client = session.client();
    const auto order =
        client.logged(paycell::orderRequest(session.token(), result.orderDocument, inputs.branchCodeText.trimmed()));
    result.answerChanged = true;
    result.answerBox = order.answerBox;

    const std::optional<double> total = zelta::valueforms::numberOf(receipt.total);
    if (!total)
        return result; // no payment; the receipt stays unsent and the program open

    zelta::store::SendOutcome outcome;
    if (order.reply.answered) {
        const QList<QString> bodies = paymentBodies(*total, receipt.cash, receipt.card, inputs.serialText);
        QString *sent[] = {&outcome.paymentRequest, &outcome.paymentRequest2};
        QString *results[] = {&outcome.paymentAnswer, &outcome.paymentAnswer2};
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            const paycell::Reply start =
                client.send(paycell::paymentStartRequest(session.token(), receipt.orderCode, bodies.at(i)));
            *sent[i] = bodies.at(i);
            *results[i] = start.resultText();
        }
    }
    outcome.orderRequest = result.orderDocument;
    outcome.orderAnswer = order.answerBox;
    outcome.sendState = order.reply.ok() ? QStringLiteral("1") : QStringLiteral("hata");
    if (const zelta::store::StoreStatus written = store->writeSendOutcome(receipt.id, outcome); !written) {
        result.storeError = written.error();
        qWarning().noquote() << QStringLiteral("The outcome of order %1 could not be written: %2")
                                    .arg(receipt.orderCode, result.storeError);
    }
    result.endProgram = true;
    return result;
}

} // namespace zelta::handover
