#pragma once

// The hand-over policy in one place: what a receipt's send state means, what
// an answer of the payment service means for a sale, what the send journal
// says about a hand-over, what a restart does with one left half done, and
// whether a sale waits for the cashier. The store only keeps the rows; every
// decision about them is taken here.

#include "paycell/paycellclient.h"
#include "store/store.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

namespace zelta::handover {

// A receipt's send state, `gonderildimi` on disk ("0", "1", "hata"; see the
// schema). A receipt holding anything else, or nothing, has no SendState.
enum class SendState {
    Waiting, // written by the exporter, not sent yet
    Sent,    // the service took the order (its payment may still be missing)
    Failed,  // the order was refused, or its outcome is not known
};
QString storedText(SendState state);
std::optional<SendState> sendStateOf(const QString &stored);
// Whether `stored` is that state's text.
bool isState(const QString &stored, SendState state);

// An answer text the product wrote for a failure: it begins "Hata". Receipts
// sent before the journal existed tell their failures only this way.
bool isErrorText(const QString &text);

// What one exchange with the payment service means for what it asked.
enum class ReplyMeaning {
    Accepted,       // the service's own 200
    Refused,        // answered, and not taken: sending it again changes nothing
    NothingDone,    // a 503 or a refused connection: the service did not act on it
    MayHaveArrived, // no answer, an answer that is not the service's, or a gateway's 502/504
};
// Of an order (POST /v1/orders) and of a payment start: the same rule.
ReplyMeaning meaningOf(const paycell::Reply &reply);
// Whether a 401 to the order calls for one token renewal and one resend.
bool asksForRenewal(const paycell::Reply &reply);
// `durum` of the journal row `reply` closes.
QString journalStatusOf(const paycell::Reply &reply);

// What a receipt's journal says about its hand-over.
struct HandoverState
{
    enum class Order {
        NotTried, // no row
        Accepted, // answered 200, or a query found it at the service
        Refused,  // answered with another status: not taken
        Absent,   // a query answered 404, or nothing reached the service
        Unknown,  // no recorded answer (open, cut off, no answer, or 502/504 from a gateway): ask first
    };
    enum class Payment {
        NotTried,    // no row
        Started,     // answered 200 (once is enough: never sent again)
        NotStarted,  // answered 503, or nothing reached the service: safe to start
        Refused,     // answered with another status
        Unknown,     // sent, no answer (or a gateway's 502/504): the device may show it
        Interrupted, // the console ended while it was out (open or "yarida")
    };
    struct Part
    {
        Payment state = Payment::NotTried;
        QString request; // the newest row's body
        QString answer;  // the answer of the newest row (of the 200 row when started)
        QString status;  // the newest row's status
    };

    Order order = Order::NotTried;
    QString orderRequest; // the newest order row's body
    QString orderAnswer;  // the answer that decided `order` (the query's body when found)
    QString orderStatus;  // the status of the row that decided `order`
    std::array<Part, 2> payments;
    bool open = false;         // a row without an end
    QList<qint64> openEntries; // their ids
    bool anyRow = false;

    // Whether a payment part may have reached the device without a recorded
    // answer (Unknown or Interrupted).
    bool paymentUncertain() const;
};

// Reads the rows of one receipt, oldest first.
HandoverState handoverState(const QList<store::JournalEntry> &rows);

// Where a hand-over of `receipt` goes on from, after any earlier run: its
// journal, or for a receipt marked before the journal existed, its mark and
// its exchange columns (marked "1": taken, each payment part started unless
// its answer is an error; marked otherwise: ask for the order first).
HandoverState resumeState(const QList<store::JournalEntry> &rows, const store::SendOutcome &written);

// How a run closes a row left open by a console that ended while its request
// was out: the caller holds the send lock, so no other console owns it.
store::JournalClose interruptedClose(qint64 entryId);

// A receipt as the sales lists show it.
struct PendingSale
{
    qint64 id = 0;
    QDateTime orderDate; // invalid when the receipt holds no date
    QString orderCode;
    QVariant total;                     // `toplam`
    QVariant cash;                      // `nakit`
    QVariant card;                      // `POS`
    std::optional<SendState> sendState; // `gonderildimi`
    QString lastError;                  // the last error, in words for the cashier ("" when none)
    QString nextStep;                   // what the cashier does about it ("" when it does not wait)
    bool orderKnown = false;            // the service took the order (answered 200, found by a query, or marked "1")
    bool journalOpen = false;           // a request without a recorded end (a send running or cut off)
    bool paymentUncertain = false;      // a payment start may have reached the device without an answer
    bool waits = false;                 // it is a pending sale: not marked "1", an open row, or a payment not started
    bool sample = false;                // a sample written by ÖRNEK SATIŞ GÖNDER (isSampleSale)
};
PendingSale saleOf(const store::StoredReceipt &receipt, const HandoverState &state);

// The rows a look for pending sales reads: not marked sent, with a payment
// answered by an error, with an open row or a payment row not answered 200.
// saleOf() decides which of them wait.
store::ReviewFilter pendingFilter();

// A sale's place in the day's totals:
// - Sent: marked "1", no open journal row, every payment part it planned
//   answered 200;
// - Failed: marked "hata", or marked "1" with a payment part not started;
// - Pending: anything else (marked "0" or not at all, or a send running).
enum class DayCategory { Sent, Failed, Pending };
DayCategory dayCategoryOf(const PendingSale &sale);

// The last hand-over of any console: the sale of the newest journal row, and
// that row's moments and state.
struct LastHandover
{
    PendingSale sale;
    QString lastStatus;      // of the newest row: an HTTP status, a journal status, or "" while open
    QDateTime lastRequestAt; // when its request went out
    QDateTime lastAnswerAt;  // when it was closed (invalid while open)
};

// The receipt with `id` as the sales lists show it; nothing when there is none.
store::StoreResult<std::optional<PendingSale>> saleState(store::Store &store, qint64 id);
// The sale of the newest row of the send journal, whichever console wrote
// it; nothing before the first hand-over.
store::StoreResult<std::optional<LastHandover>> lastHandover(store::Store &store);
// The pending sales since `since` (the sales list shows 30 days), newest
// first.
store::StoreResult<QList<PendingSale>> pendingSales(store::Store &store, const QDateTime &since);

} // namespace zelta::handover
