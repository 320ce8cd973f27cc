#pragma once

#include "paymentplan.h"
#include "result.h"
#include "sendpolicy.h"
#include "store/store.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// What an action of the cashier would send, decided before it is asked and
// carried out as it was asked: the plan. Every action that sends an order or
// starts a payment by hand first gets its plan here; the confirmation shows
// the plan in words (confirmations.h), and EVET hands that same plan to
// carryOut (pendingsales.h), which reads the sale again under the send lock,
// plans again, and sends nothing when the two differ. An empty plan says why
// nothing may go out, and is never carried out.
namespace zelta::handover {

enum class HandoverAction {
    Send,          // GÖNDER of the pending sales
    PaymentOnly,   // YALNIZ ÖDEME BAŞLAT of the pending sales
    LastSale,      // SON SATIŞI GÖNDER (and run mode "gonder")
    PaymentScreen, // ÖDEME EKRANINA GEÇ: the sale's payment started again on the device
};

// One request the plan may send (a retry of it, after the service said it
// did nothing or no answer came, is the same request).
struct PlannedRequest
{
    enum class Kind {
        OrderQuery,   // GET /v1/orders/<code>: does the service have the order?
        Order,        // POST /v1/orders
        PaymentStart, // POST /v1/payment/<code>/start
    };
    Kind kind = Kind::Order;
    bool onlyIfAbsent = false; // an order posted only when the query finds none
    bool onlyIfFound = false;  // a payment started only when the query finds the order
    size_t part = 0;           // a payment's part: 0 the first, 1 the second
    PaymentStart payment;
    bool mayBeOnDevice = false; // a part that may be on the device already (the cashier looked)

    friend bool operator==(const PlannedRequest &, const PlannedRequest &) = default;
};

struct HandoverPlan
{
    HandoverAction action = HandoverAction::Send;
    qint64 receiptId = 0;
    QString orderCode; // trimmed
    QDateTime orderDate;
    QVariant total;
    QVariant cash;
    QVariant card;
    QList<PlannedRequest> requests; // in the order they go out
    QString why;                    // why these requests, or why none may go out
    QString deviceCheck;            // what the cashier checks on the device before EVET ("" when nothing)
    QString warning;                // said first, in red: paid, or a part may be on the device
    qint64 changeKurus = 0;         // cash handed back: the parts added up to more than the total

    bool isEmpty() const { return requests.isEmpty(); }
    bool has(PlannedRequest::Kind kind) const;
    // The payment request of part `part`, if planned.
    const PlannedRequest *payment(size_t part) const;

    friend bool operator==(const HandoverPlan &, const HandoverPlan &) = default;
};

// Whether two plans send the same requests for the same sale and amounts
// (their words may differ: a stored payment result adds a warning).
bool sameRequests(const HandoverPlan &a, const HandoverPlan &b);

// The plan of `action` for `receipt`, whose journal (or, before the journal,
// whose mark) reads `state` (resumeState).
HandoverPlan planHandover(HandoverAction action, const store::StoredReceipt &receipt, const HandoverState &state);

// The same, read from `store`; nothing when there is no receipt `receiptId`.
store::StoreResult<std::optional<HandoverPlan>> readPlan(store::Store &store, qint64 receiptId, HandoverAction action);

// SON SATIŞI GÖNDER: the plan for the newest unsent receipt, which only that
// action takes; empty (with why) when the receipt was cut off behind newer
// sales. Nothing when no receipt waits.
store::StoreResult<std::optional<HandoverPlan>> readLastSalePlan(store::Store &store);

// The same two for the store of `appFolder`, without making one.
Result<std::optional<HandoverPlan>> planFor(const QString &appFolder, qint64 receiptId, HandoverAction action);
Result<std::optional<HandoverPlan>> lastSalePlan(const QString &appFolder);
// ÖDEME EKRANINA GEÇ: the plan for the newest receipt with `orderCode` in
// the store of `appFolder`; nothing when the store holds none.
Result<std::optional<HandoverPlan>> paymentScreenPlan(const QString &appFolder, const QString &orderCode);
// The order codes ÖDEME EKRANINA GEÇ offers, newest first and each once: the
// sales of the day of `now` and of the day before (a sale closed just before
// midnight is still the one at hand just after it) and the pending sales.
// The store of `appFolder` is opened once; a folder without one offers none.
Result<QStringList> paymentScreenOrderCodes(const QString &appFolder, const QDateTime &now);

// The requests in words, one line each: "Sipariş gönderilecek",
// "Kart 35,75 TL cihazda başlatılacak", …
QStringList requestLines(const HandoverPlan &plan);

// A payment part in words: "Nakit 20,00 TL", "Kart, siparişin tamamı (55,75 TL)".
QString paymentWords(const PaymentStart &start);

} // namespace zelta::handover
