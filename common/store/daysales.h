#pragma once

#include "journal.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// The answers the payment service gave when asked for a payment's result
// (table `tahsilatsonucu`), kept for the day's sales.
namespace zelta::store {

// `durum` of a result row whose request got no HTTP answer, beside an HTTP
// status as text ("200", "404"). The first two are the send journal's words.
namespace resultstatus {
inline constexpr char NotSent[] = "gitmedi";   // nothing reached the service
inline constexpr char NoAnswer[] = "cevapsiz"; // the request may have reached it; no answer came
inline constexpr char TooLarge[] = "cokbuyuk"; // an answer came, longer than the request allows (not read)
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
};

} // namespace zelta::store
