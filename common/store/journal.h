#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>

// The send journal (table `gonderimgunlugu`): one row per request of a
// hand-over (each attempt of the order, each query for it, each payment
// start). A row is committed before its request goes out and closed with the
// answer afterwards, so after a crash, a power cut or a killed console the
// next run knows which requests may have reached the payment service and
// which never did. Rows are never deleted.
namespace zelta::store {

// How `baslangic` and `bitis` hold a moment (local time, to the millisecond).
inline constexpr char JournalMomentFormat[] = "yyyy-MM-dd HH:mm:ss.zzz";

// `adim`: the step a row belongs to.
namespace journalstep {
inline constexpr char Order[] = "siparis";           // POST /v1/orders
inline constexpr char OrderQuery[] = "siparissorgu"; // GET /v1/orders/<code>: is the order there?
inline constexpr char Payment1[] = "odeme1";         // the first (or only) payment start
inline constexpr char Payment2[] = "odeme2";         // the second payment start of a split
} // namespace journalstep

// `durum` of a closed row, beside an HTTP status as text ("200", "503").
namespace journalstatus {
inline constexpr char NotSent[] = "gitmedi";    // nothing reached the service (connection refused, header refused)
inline constexpr char NoAnswer[] = "cevapsiz";  // the request may have reached the service; no answer came
inline constexpr char Interrupted[] = "yarida"; // the console ended before the answer; closed by a later run
} // namespace journalstatus

// A row to open.
struct JournalStart
{
    qint64 receiptId = 0;
    QString orderCode;
    QString step; // journalstep
    int attempt = 1;
    QString request; // the body sent ("" for a query)
};

// The answer that closes a row.
struct JournalClose
{
    qint64 entryId = 0;
    QString status; // an HTTP status as text or a journalstatus
    QString answer; // the body on 200, otherwise the error line
};

// A stored row.
struct JournalEntry
{
    qint64 id = 0;
    qint64 receiptId = 0;
    QString orderCode;
    QString step;
    int attempt = 0;
    QString request;
    QDateTime startedAt;
    QString status; // empty while open
    QString answer;
    QDateTime closedAt; // invalid while open

    bool isOpen() const { return !closedAt.isValid(); }
};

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
        Unknown,     // sent, no answer: the device may show it
        Interrupted, // the console ended while it was out (open or "yarida")
    };
    struct Part
    {
        Payment state = Payment::NotTried;
        QString request; // the newest row's body
        QString answer;  // the answer of the newest row (of the 200 row when started)
    };

    Order order = Order::NotTried;
    QString orderRequest; // the newest order row's body
    QString orderAnswer;  // the answer that decided `order` (the query's body when found)
    std::array<Part, 2> payments;
    bool open = false;         // a row without an end
    QList<qint64> openEntries; // their ids
    bool anyRow = false;

    // Whether a payment part may have reached the device without a recorded
    // answer (Unknown or Interrupted).
    bool paymentUncertain() const;
};

// Reads the rows of one receipt, oldest first.
HandoverState handoverState(const QList<JournalEntry> &rows);

// A pending sale as the sales list shows it.
struct PendingSale
{
    qint64 id = 0;
    QDateTime orderDate; // invalid when the receipt holds no date
    QString orderCode;
    QVariant total;                // `toplam`
    QVariant cash;                 // `nakit`
    QVariant card;                 // `POS`
    QString sendState;             // `gonderildimi`: "0", "1" or "hata"
    QString lastError;             // the last error, in words for the cashier ("" when none)
    bool orderKnown = false;       // the service took the order (answered 200, found by a query, or marked "1")
    bool journalOpen = false;      // a request without a recorded end (a send running or cut off)
    bool paymentUncertain = false; // a payment start may have reached the device without an answer
    bool waits = false;            // it is a pending sale: not marked "1", an open row, or a payment not started
};

// The last hand-over of any console: the sale of the newest journal row, and
// that row's moments and state.
struct LastHandover
{
    PendingSale sale;
    QString lastStatus;      // of the newest row: an HTTP status, a journalstatus, or "" while open
    QDateTime lastRequestAt; // when its request went out
    QDateTime lastAnswerAt;  // when it was closed (invalid while open)
};

} // namespace zelta::store
