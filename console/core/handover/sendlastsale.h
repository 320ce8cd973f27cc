#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace zelta {
class ConsoleSession;
}

namespace zelta::handover {

// The payment starts for a receipt, chosen from its total, cash part and card
// part: a single payment (CASH when the cash part equals the total, else CC
// when the card part does), or a split of a cash part and a card part. A
// part of 0 is never started: when both parts differ from the total and only
// one of them is 0, the other is started as a single payment.
QList<QString> paymentBodies(double total, const QVariant &cash, const QVariant &card, const QString &serial);

struct SendInputs
{
    QString serialText;     // `posserinolistesi` as it stands
    QString branchCodeText; // `cihazno` as it stands
};

struct SendResult
{
    bool receiptFound = false; // false: nothing to send (or the store failed)
    QString orderDocument;     // for the request text box
    bool answerChanged = false;
    QString answerBox;       // the order request's answer or error line
    bool endProgram = false; // the receipt was handled: the program ends
    QString storeError;      // why the store could not be read or written
};

// SON SATIŞI GÖNDER: sends the newest unsent receipt as an order, starts its
// payment on the device and writes both exchanges and the send state back
// into that receipt (by its id). The receipt is marked "1" only when the
// order was answered with status 200, "hata" otherwise; an order that got no
// answer at all starts no payment. A receipt whose total is not a number is
// sent as an order but gets no payment and stays unsent.
SendResult sendLastSale(ConsoleSession &session, const SendInputs &inputs);

// How long a send waits for another console's send to finish.
inline constexpr int SendLockWaitMs = 10 * 60 * 1000;

} // namespace zelta::handover
