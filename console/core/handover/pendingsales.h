#pragma once

#include "sendlastsale.h"
#include "sendpolicy.h"

#include <QDateTime>
#include <QString>

// The pending sales: receipts of the last PendingDays days that are not
// marked sent, whose journal holds an open row, or whose payment start was
// not answered 200 (the order is at the service but the device never got
// the payment). The list itself is readPendingSales(); the cashier acts on a
// row with the two functions below, each after confirming it.
//
// Both take the same lock as sendLastSale (waiting at most PendingLockWaitMs
// for a console that is sending), read the receipt again and follow the
// journal's rules: answered steps are never sent again, an order without a
// recorded answer is asked for first. Neither ends the program.
namespace zelta::handover {

inline constexpr int PendingDays = 30;
inline constexpr int PendingLockWaitMs = 30 * 1000;

// The oldest order date the list shows: PendingDays before `now`.
QDateTime pendingSince(const QDateTime &now);

// The pending sales of the store in `appFolder` since pendingSince(now),
// newest first. Without a store there is nothing pending; looking does not
// make one.
store::StoreResult<QList<PendingSale>> readPendingSales(const QString &appFolder, const QDateTime &now);

// GÖNDER: the order (unless the service has it already: then only the
// payment starts) and the payment parts never started. A payment start that
// may have reached the device without an answer is not started again: the
// answer box says so and nothing is sent (see startPaymentOnly).
SendResult sendPendingSale(ConsoleSession &session, const SendInputs &inputs, qint64 receiptId);

// YALNIZ ÖDEME BAŞLAT, after the cashier has seen that the device shows no
// payment for the sale: starts every payment part not answered 200, also
// those that may have reached the device. The order must be at the service
// (answered 200 earlier, or found by asking for it now); otherwise nothing
// is started and the answer box says why.
SendResult startPaymentOnly(ConsoleSession &session, const SendInputs &inputs, qint64 receiptId);

enum class PendingAction { Send, StartPaymentOnly };

// EVET of a confirmed plan (handoverplan.h): the sale is read again under
// the send lock and planned again; when the plan is still the same, exactly
// its requests go out (GÖNDER, YALNIZ ÖDEME BAŞLAT, ÖDEME EKRANINA GEÇ, SON
// SATIŞI GÖNDER as the plan's action says), otherwise nothing and the result
// says why. An empty plan sends nothing.
SendResult carryOut(ConsoleSession &session, SendInputs inputs, const HandoverPlan &plan);

// A sale's state in a few upper-case words, as the pending sales and the
// console's panel show it: GÖNDERİLİYOR, YARIDA KALDI, ÖDEME CİHAZA ULAŞMIŞ
// OLABİLİR, ÖDEME BAŞLATILAMADI, GÖNDERİLEMEDİ, GÖNDERİLMEDİ, or CİHAZA
// GÖNDERİLDİ for one that waits for nothing.
QString saleStateText(const PendingSale &sale);

} // namespace zelta::handover
