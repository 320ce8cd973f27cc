#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace zelta {
class ConsoleSession;
}

namespace zelta::handover {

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
    QString answerBox;             // the order request's answer or error line
    bool endProgram = false;       // the receipt was handled: the program ends
    QString storeError;            // why the store could not be read or written
    bool sendLockTimedOut = false; // another console kept sending: storeError is for a person
};

// SON SATIŞI GÖNDER: sends the newest unsent receipt as an order, starts its
// payments on the device (see paymentPlan) and writes both exchanges and the
// send state back into that receipt (by its id). The receipt is marked "1"
// only when the order was answered with status 200, "hata" otherwise, and
// payments are started only after a 200: the code of a refused order may be
// another till's order. Every receipt is sent once, whatever it holds (a
// receipt whose total is not a number gets no payment), and the program ends.
SendResult sendLastSale(ConsoleSession &session, const SendInputs &inputs);

// How long a send waits for another console's send to finish.
inline constexpr int SendLockWaitMs = 10 * 60 * 1000;

} // namespace zelta::handover
