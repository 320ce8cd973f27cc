#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>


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

// What a look for receipts that may need the cashier reads: every receipt
// since a moment that is not marked `doneState`, or whose payment answer
// begins `errorPrefix`, or whose journal holds an open row or a payment row
// whose status is not `acceptedStatus`. The hand-over decides what they mean.
struct ReviewFilter
{
    QString doneState;
    QString errorPrefix;
    QString acceptedStatus;
};

} // namespace zelta::store
