#pragma once

#include "handoverplan.h"
#include "paycell/auth.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelta {
class ConsoleSession;
}

namespace zelta::store {
class Store;
}

namespace zelta::handover {

// When a request of a hand-over is sent again in the same run (see
// sendLastSale).
struct RetryPolicy
{
    int retries = 3;        // requests of a step after its first one
    int windowMs = 10000;   // no retry starts later than this after the step's first request
    int firstPauseMs = 500; // the pause before the first retry, doubled before each next one
};

struct SendInputs
{
    QString serialText;     // `posserinolistesi` as it stands
    QString branchCodeText; // `cihazno` as it stands
    // The credentials of the window, for the one token renewal after an
    // order answered 401; empty ones make no renewal.
    paycell::Credentials credentials;
    RetryPolicy retry;
    // SON SATIŞI GÖNDER: the receipt the cashier confirmed. When another
    // receipt is the one to send by now (a sale came in meanwhile), nothing
    // is sent and the answer box says why.
    std::optional<qint64> confirmedReceiptId;
    // The plan the cashier confirmed (handoverplan.h): the run reads the
    // sale again, plans again and sends nothing when the plans differ; it
    // sends no request the plan does not list.
    std::optional<HandoverPlan> confirmedPlan;
};

struct SendResult
{
    bool receiptFound = false; // false: nothing to send (or the store failed)
    QString orderDocument;     // for the request text box
    bool answerChanged = false;
    QString answerBox;             // the order request's answer or error line, or why nothing was sent
    bool endProgram = false;       // the receipt was handled: the program ends
    QString storeError;            // why the store could not be read or written
    bool sendLockTimedOut = false; // another console kept sending: storeError is for a person
    qint64 receiptId = 0;          // the receipt taken
    QString sendState;             // its `gonderildimi` afterwards ("0", "1", "hata")
    // The token renewal made after an order answered 401 (its token is
    // the session's now).
    std::optional<paycell::AuthResult> renewal;
    // What was sent and what the service answered, in words for the cashier,
    // one line per request (its newest attempt), or why nothing was sent.
    QStringList resultLines;
    // Whether the sale is on the device now (its order taken, every planned
    // payment part started).
    bool handedOver = false;
};

// The result in words: resultLines, or what the answer box says when the
// run said nothing else (the store failed, another console was sending).
QString resultText(const SendResult &r);

// What the answer box shows after the hand-over `r`: its answer, why another
// console's send kept this one waiting, or that the store could not be read
// (whose details go to the log here); nothing when the box keeps its text.
std::optional<QString> answerBoxAfter(const SendResult &r);

// SON SATIŞI GÖNDER and run mode `gonder`: hands the newest unsent receipt
// (send state "0", highest id) to the payment service and ends the program.
// No other receipt is ever taken here: older ones wait in the pending sales
// (pendingsales.h), so an old sale is never started on the device unasked.
//
// Every request is a row of the send journal, committed before the request
// goes out and closed with its answer; the receipt's outcome is written once,
// at the end, in one transaction with the closing of the last row.
//
// - The order: answered 200 → the payments start. After a refused
//   connection or a 503 it is posted again; after a 502, a 504 or no answer
//   (the order may have reached the service) the service is asked for it
//   first (GET /v1/orders/<code>): there → as after 200, 404 → posted
//   again. Up to inputs.retry.retries more requests, none later than
//   inputs.retry.windowMs after the first. Answered 401: the token is
//   renewed once with inputs.credentials and the order posted once more.
//   Any other answer, or retries used up: the receipt is "hata".
// - The payments (paymentPlan), each only after the order was taken, each
//   started again only when its answer said nothing was done (503, or the
//   connection refused); never after a dropped connection or a time-out.
//   Their failures do not change the mark: "1" means the order was taken.
// - A receipt whose total is not a number is sent once with no payment.
//
// A receipt that already has journal rows (a console ended while it sent):
// answered steps are never sent again; an order without a recorded answer
// is asked for first (there → the payments; 404 → posted; no answer → the
// receipt stays "0" and nothing else is sent); a payment start without a
// recorded answer is never started again here: the receipt becomes "hata"
// with `gelencevap` beginning InterruptedPaymentText and the cashier decides
// in the pending sales. Such a receipt is taken only while it is the newest
// receipt of the store: behind newer sales it waits in the pending sales.
//
// With `opened`, the store the send opened is left there, so that the caller
// reads what it needs afterwards without opening it again.
SendResult sendLastSale(ConsoleSession &session, const SendInputs &inputs,
                        std::optional<store::Store> *opened = nullptr);

// How long a send waits for another console's send to finish.
inline constexpr int SendLockWaitMs = 10 * 60 * 1000;

// The beginning of `gelencevap` of a receipt whose payment start was cut off.
inline constexpr char InterruptedPaymentText[] = "Hata: ödeme başlatma yarıda kaldı";

} // namespace zelta::handover
