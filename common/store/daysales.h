#pragma once

#include "journal.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// The sales of one day as the manager compares them at closing time: every
// receipt of the day with its hand-over state, the newest answer the payment
// service gave when asked for its payment's result (table `tahsilatsonucu`),
// and the day's totals. Reading them changes nothing: no receipt, send state
// or journal row is written.
namespace zelta::store {

// A sale's place in the day's totals. The store decides it in SQL, from the
// receipt's mark and its send journal, for the list and the totals alike:
// - Sent: marked "1", no open journal row, every payment part it planned
//   answered 200;
// - Failed: marked "hata", or marked "1" with a payment part not started;
// - Pending: anything else (marked "0" or not at all, or a send running).
enum class DayCategory { Sent, Failed, Pending };

// `durum` of a result row whose request got no HTTP answer, beside an HTTP
// status as text ("200", "404"). The same words as the send journal's.
namespace resultstatus {
inline constexpr char NotSent[] = "gitmedi";   // nothing reached the service
inline constexpr char NoAnswer[] = "cevapsiz"; // the request may have reached it; no answer came
} // namespace resultstatus

// One answer of the payment service to GET /v1/payment/<order code>/result,
// a row of `tahsilatsonucu`.
struct PaymentResult
{
    qint64 receiptId = 0; // `fis_id`
    QString orderCode;    // as the request used it
    QString status;       // `durum`: the HTTP status as text, or a resultstatus word
    QString answer;       // `cevap`: the answer's body, or the error line when none came
    QDateTime askedAt;    // `sorguzamani`: when the request went out (local time, to the millisecond)

    // Answered 200: the service said how the payment stands.
    bool answered() const { return status == QLatin1String("200"); }
};

// A receipt of the day as the list shows it.
struct DaySale
{
    PendingSale sale; // the receipt and what its journal says (as the pending sales read it)
    DayCategory category = DayCategory::Pending;
    std::optional<PaymentResult> result; // the newest stored answer, if the service was asked
};

// The day's figures, summed by the store in kuruş.
struct DayTotals
{
    struct Sum
    {
        qint64 count = 0;
        qint64 total = 0; // `toplam`
        qint64 cash = 0;  // `nakit`
        qint64 card = 0;  // `POS`
    };
    Sum sent;
    Sum failed;
    Sum pending;
};

} // namespace zelta::store
