#include "sendlastsale.h"

#include "orderdocument.h"
#include "paymentbodies.h"
#include "paymentplan.h"
#include "paycell/service.h"
#include "session/consolesession.h"
#include "store/store.h"

#include <QDebug>
#include <QDir>
#include <QLockFile>

namespace zelta::handover {

SendResult sendLastSale(ConsoleSession &session, const SendInputs &inputs)
{
    SendResult result;
    // One send at a time per application folder: a console the exporter
    // starts while another is still sending waits for it, and then takes the
    // next unsent receipt instead of sending the same one again.
    QLockFile sending(QDir(session.appFolder()).filePath(QStringLiteral("Paycell.mdb.gonder.lock")));
    sending.setStaleLockTime(0); // only the lock of a process that is gone is stale
    if (!session.lockWithin(sending, SendLockWaitMs)) {
        result.sendLockTimedOut = true;
        result.storeError = QStringLiteral("Hata: başka bir konsol %1 dakikadır satış gönderiyor; satış gönderilmedi")
                                .arg(SendLockWaitMs / 60000);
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

    zelta::store::SendOutcome outcome;
    if (order.reply.ok()) {
        const QList<PaymentStart> plan = paymentPlan(receipt.total, receipt.cash, receipt.card);
        QString *sent[] = {&outcome.paymentRequest, &outcome.paymentRequest2};
        QString *results[] = {&outcome.paymentAnswer, &outcome.paymentAnswer2};
        for (qsizetype i = 0; i < plan.size(); ++i) {
            const QString body = paymentStartBody(plan.at(i), inputs.serialText);
            const paycell::Reply start =
                client.send(paycell::paymentStartRequest(session.token(), receipt.orderCode, body));
            *sent[i] = body;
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
