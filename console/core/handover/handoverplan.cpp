/*
 * Turns a receipt's hand-over state, rebuilt from its journal, into a HandoverPlan: the requests a
 * hand-over action would make in order, the reason in the cashier's words, and for payment starts
 * a warning and a device check. planHandover reads the receipt's amounts, then hands over to
 * planSend, planPaymentOnly or planPaymentScreen by action. readPlan and readLastSalePlan take the
 * receipt and journal from an open store. planFor, lastSalePlan and paymentScreenPlan reach that
 * store through a folder by way of fromFolder. requestLines renders a plan's requests as bullet
 * lines, and paymentScreenOrderCodes gathers the recent order codes the payment screen can be
 * opened for.
 */
#include "handoverplan.h"

#include "apppaths.h"
#include "cashierwords.h"
#include "daysales.h"
#include "pendingsales.h"

#include <QFile>

#include <algorithm>

namespace zelta::handover {
namespace {

using Kind = PlannedRequest::Kind;
using Order = HandoverState::Order;
using Payment = HandoverState::Payment;

// A part that never reached the device or that the service refused; planSend starts only parts in
// these states, so a started or uncertain part is never started twice by GÖNDER.
bool notStarted(Payment state)
{
    return state == Payment::NotTried || state == Payment::NotStarted || state == Payment::Refused;
}

// A start whose answer never came: the payment may already be on the device, so it is neither
// repeated blindly nor taken as not started.
bool uncertain(Payment state)
{
    return state == Payment::Unknown || state == Payment::Interrupted;
}

PlannedRequest request(Kind kind, bool onlyIfAbsent = false)
{
    PlannedRequest r;
    r.kind = kind;
    r.onlyIfAbsent = onlyIfAbsent;
    return r;
}

// `part` is the index into the receipt's payment starts (0 or 1); with `onlyIfFound` the start
// depends on the order query finding the order first.
PlannedRequest paymentRequest(size_t part, const PaymentStart &start, bool mayBeOnDevice, bool onlyIfFound = false)
{
    PlannedRequest r;
    r.kind = Kind::PaymentStart;
    r.part = part;
    r.payment = start;
    r.mayBeOnDevice = mayBeOnDevice;
    r.onlyIfFound = onlyIfFound;
    return r;
}

// The order's requests for GÖNDER and SON SATIŞI GÖNDER, and why.
void planOrder(HandoverPlan &p, const HandoverState &state)
{
    // Accepted adds no order request; Unknown queries first and sends only if the service does not
    // know the order; NotTried falls out of the switch to the plain order request below.
    switch (state.order) {
    case Order::Accepted:
        p.why = QStringLiteral("Sipariş ödeme servisinde kayıtlı; ödemesi cihazda başlatılmadı.");
        return;
    case Order::Unknown:
        p.requests << request(Kind::OrderQuery) << request(Kind::Order, true);
        p.why = QStringLiteral("Siparişin ödeme servisine ulaşıp ulaşmadığı bilinmiyor: önce servise sorulacak, "
                               "servis bilmiyorsa sipariş gönderilecek.");
        return;
    case Order::Refused:
        p.requests << request(Kind::Order);
        p.why = QStringLiteral("Ödeme servisi siparişi daha önce kabul etmedi: sipariş yeniden gönderilecek.");
        return;
    case Order::Absent:
        p.requests << request(Kind::Order);
        p.why = QStringLiteral("Ödeme servisinde bu sipariş yok: sipariş gönderilecek.");
        return;
    case Order::NotTried:
        break;
    }
    p.requests << request(Kind::Order);
    p.why = QStringLiteral("Satış ödeme servisine henüz gönderilmedi: sipariş gönderilecek.");
}

QString mayBeOnDeviceWhy()
{
    return QStringLiteral("Bu satışın bir ödeme başlatmasının cevabı alınamadı: ödeme cihaza ulaşmış olabilir. "
                          "Cihaza bakınız; bu satışın ödemesi görünmüyorsa YALNIZ ÖDEME BAŞLAT ile başlatınız.");
}

void planSend(HandoverPlan &p, const HandoverState &state, const QList<PaymentStart> &starts)
{
    // An uncertain part blocks the whole plan: no order and no payment is requested, only the
    // reason, because resending could start a second payment on the device.
    if (state.paymentUncertain()) {
        p.why = mayBeOnDeviceWhy();
        return;
    }
    planOrder(p, state);
    bool anyPayment = false;
    // At most two parts are planned, start i matching state.payments[i]; e.g. 100 TL paid 50 cash
    // and 50 card gives two starts, and only the part still not started gets a request.
    for (qsizetype i = 0; i < starts.size() && i < 2; ++i) {
        if (notStarted(state.payments[size_t(i)].state)) {
            p.requests << paymentRequest(size_t(i), starts.at(i), false);
            anyPayment = true;
        }
    }
    // With the order not yet accepted, the order request stands even when no payment part needs
    // starting.
    if (state.order != Order::Accepted)
        return;
    // Accepted order and no payment to start: the plan is empty and the reason tells whether the
    // sale has no cash or card share at all or its payment was already started.
    if (!anyPayment) {
        p.requests.clear();
        p.why = starts.isEmpty()
                    ? QStringLiteral("Sipariş ödeme servisinde kayıtlı; satışın cihazda başlatılacak ödemesi yok "
                                     "(kart ya da nakit payı yok). Gönderilecek bir şey yok.")
                    : QStringLiteral("Sipariş ödeme servisinde kayıtlı ve ödemesi cihazda başlatıldı. Gönderilecek "
                                     "bir şey yok.");
    }
}

void planPaymentOnly(HandoverPlan &p, const HandoverState &state, const QList<PaymentStart> &starts)
{
    // A payment can only be started for an order the service holds or may hold; Absent, Refused
    // and NotTried orders must go through GÖNDER first.
    if (state.order != Order::Accepted && state.order != Order::Unknown) {
        p.why = QStringLiteral("Sipariş ödeme servisinde kayıtlı değil: ödemesi başlatılamaz. Önce GÖNDER ile "
                               "satışı gönderiniz.");
        return;
    }
    // When the order's fate is unknown, an OrderQuery is put in front and every payment is marked
    // onlyIfFound, so nothing starts for an order the service does not know.
    const bool ask = state.order == Order::Unknown;
    bool anyUncertain = false;
    QList<PlannedRequest> payments;
    for (qsizetype i = 0; i < starts.size() && i < 2; ++i) {
        const Payment part = state.payments[size_t(i)].state;
        // Started parts are skipped; uncertain ones are still planned but flagged as maybe on the
        // device, and they trigger the warning and the device check below.
        if (part == Payment::Started)
            continue;
        anyUncertain = anyUncertain || uncertain(part);
        payments << paymentRequest(size_t(i), starts.at(i), uncertain(part), ask);
    }
    // Every part started, or no part at all: nothing is requested, and the reason tells which.
    if (payments.isEmpty()) {
        p.why = starts.isEmpty() ? QStringLiteral("Satışın cihazda başlatılacak ödemesi yok (kart ya da nakit payı "
                                                  "yok).")
                                 : QStringLiteral("Bu satışın ödemesi cihazda başlatıldı (servis kabul etti): yeniden "
                                                  "başlatılmaz.");
        return;
    }
    if (ask)
        p.requests << request(Kind::OrderQuery);
    p.requests << payments;
    p.why = ask ? QStringLiteral("Siparişin ödeme servisinde olup olmadığı bilinmiyor: önce servise sorulacak; "
                                 "servis siparişi biliyorsa ödemesi başlatılacak, bilmiyorsa hiçbir şey başlatılmaz.")
                : QStringLiteral("Sipariş ödeme servisinde kayıtlı; ödemesi cihazda başlatılmadı.");
    if (anyUncertain) {
        p.warning = QStringLiteral("ÖDEME CİHAZA ULAŞMIŞ OLABİLİR: bir ödeme başlatmasının cevabı alınamadı.");
        p.deviceCheck = QStringLiteral("Cihazın ekranına bakınız: sipariş %1 için bir ödeme bekliyorsa ya da ödendiyse "
                                       "HAYIR deyiniz. Cihazda bu satışın ödemesi yoksa EVET ödemeyi başlatır.")
                            .arg(p.orderCode);
    }
}

void planPaymentScreen(HandoverPlan &p, const HandoverState &state, const QList<PaymentStart> &starts)
{
    // Unlike YALNIZ ÖDEME BAŞLAT, the payment screen needs an accepted order and restarts every
    // part, started ones included; any part not in a not-started state is flagged as maybe on the
    // device.
    if (state.order != Order::Accepted) {
        p.why = QStringLiteral("Sipariş ödeme servisinde kayıtlı değil: ödeme ekranı açılamaz. Satışı bekleyen "
                               "satışlardan GÖNDER ile gönderiniz.");
        return;
    }
    if (starts.isEmpty()) {
        p.why = QStringLiteral("Satışın cihazda başlatılacak ödemesi yok (kart ya da nakit payı yok).");
        return;
    }
    bool started = false;
    bool anyUncertain = false;
    for (qsizetype i = 0; i < starts.size() && i < 2; ++i) {
        const Payment part = state.payments[size_t(i)].state;
        started = started || part == Payment::Started;
        anyUncertain = anyUncertain || uncertain(part);
        p.requests << paymentRequest(size_t(i), starts.at(i), !notStarted(part));
    }
    p.why = QStringLiteral("Satışın ödemesi, satıştaki yöntem ve tutarlarla cihazda yeniden başlatılacak.");
    // Started outranks uncertain for the warning text; either one adds the device check, which
    // uses p.orderCode set by planHandover before this runs.
    if (started)
        p.warning = QStringLiteral("BU SATIŞIN ÖDEMESİ CİHAZDA BAŞLATILDI: ödenmiş ya da cihazda bekliyor olabilir. "
                                   "EVET ikinci bir ödeme başlatır.");
    else if (anyUncertain)
        p.warning = QStringLiteral("ÖDEME CİHAZA ULAŞMIŞ OLABİLİR: bir ödeme başlatmasının cevabı alınamadı. EVET "
                                   "ikinci bir ödeme başlatabilir.");
    if (started || anyUncertain)
        p.deviceCheck = QStringLiteral("Cihazın ekranına bakınız: sipariş %1 için bir ödeme bekliyorsa ya da ödendiyse "
                                       "HAYIR deyiniz.")
                            .arg(p.orderCode);
}

// The day's stored payment result of the receipt, said as a warning when the
// service answered it.
void addStoredResult(store::Store &store, HandoverPlan &plan)
{
    // Without a valid order date there is no day to read the result from; a failed day read leaves
    // the plan as the journal made it.
    if (!plan.orderDate.isValid())
        return;
    const store::StoreResult<QList<DaySale>> day = daySales(store, plan.orderDate.date());
    if (!day)
        return; // the plan stands on the journal alone
    for (const DaySale &sale : *day) {
        // Only this receipt's own result counts, and only one the service really answered about
        // the payment; a result of no use adds nothing.
        if (sale.sale.id != plan.receiptId || !sale.result || !resultAnswered(*sale.result))
            continue;
        const QString said =
            QStringLiteral("Ödeme servisinin bu satış için son verdiği sonuç: %1.").arg(resultShortText(*sale.result));
        // The stored result is appended to any warning already there, and the device check is only
        // added when the plan has none yet.
        plan.warning = plan.warning.isEmpty() ? said : plan.warning + QLatin1Char(' ') + said;
        if (plan.deviceCheck.isEmpty())
            plan.deviceCheck = QStringLiteral("Cihazın ekranına bakınız: sipariş %1 için bir ödeme bekliyorsa ya da "
                                              "ödendiyse HAYIR deyiniz.")
                                   .arg(plan.orderCode);
    }
}

template <typename Read>
Result<std::optional<HandoverPlan>> fromFolder(const QString &appFolder, Read read)
{
    // A folder without a store file gives no plan and creates no store; an existing store that
    // cannot be opened is a failure.
    if (!QFile::exists(storeFilePath(appFolder)))
        return std::optional<HandoverPlan>();
    auto opened = store::Store::open(appFolder);
    if (!opened)
        return failure(store::notOpenText(opened.error()));
    const store::StoreResult<std::optional<HandoverPlan>> plan = read(*opened);
    if (!plan)
        return failure(plan.error());
    return *plan;
}

} // namespace

// True when at least one planned request is of that kind.
bool HandoverPlan::has(PlannedRequest::Kind kind) const
{
    return std::any_of(requests.cbegin(), requests.cend(), [kind](const PlannedRequest &r) { return r.kind == kind; });
}

// The first payment start planned for that part, or null when the part gets none.
const PlannedRequest *HandoverPlan::payment(size_t part) const
{
    for (const PlannedRequest &r : requests) {
        if (r.kind == Kind::PaymentStart && r.part == part)
            return &r;
    }
    return nullptr;
}

// Compares only what the requests depend on: action, receipt, order code, amounts and the request
// list; the reason, warning, device check, order date and change are left out.
bool sameRequests(const HandoverPlan &a, const HandoverPlan &b)
{
    return a.action == b.action && a.receiptId == b.receiptId && a.orderCode == b.orderCode && a.total == b.total
           && a.cash == b.cash && a.card == b.card && a.requests == b.requests;
}

HandoverPlan planHandover(HandoverAction action, const store::StoredReceipt &receipt, const HandoverState &state)
{
    HandoverPlan p;
    p.action = action;
    p.receiptId = receipt.id;
    // The order code is trimmed here, the same way paymentScreenPlan and paymentScreenOrderCodes
    // trim it.
    p.orderCode = receipt.orderCode.trimmed();
    p.orderDate = receipt.orderDate;
    p.total = receipt.total;
    p.cash = receipt.cash;
    p.card = receipt.card;
    // The payment starts come from the receipt's total, cash and card; changeKurus is the part of
    // cash plus card that goes over the total, handed back as change and never started on the
    // device.
    const QList<PaymentStart> starts = paymentPlan(receipt.total, receipt.cash, receipt.card);
    p.changeKurus = excessOverTotal(receipt.total, receipt.cash, receipt.card);
    switch (action) {
    case HandoverAction::Send:
    case HandoverAction::LastSale:
        planSend(p, state, starts);
        break;
    case HandoverAction::PaymentOnly:
        planPaymentOnly(p, state, starts);
        break;
    case HandoverAction::PaymentScreen:
        planPaymentScreen(p, state, starts);
        break;
    }
    return p;
}

store::StoreResult<std::optional<HandoverPlan>> readPlan(store::Store &store, qint64 receiptId, HandoverAction action)
{
    const store::StoreResult<std::optional<store::StoredReceipt>> receipt = store.receipt(receiptId);
    if (!receipt)
        return zelta::failure(receipt.error(), receipt.kind());
    // A receipt id the store does not have gives no plan rather than a failure.
    if (!receipt->has_value())
        return std::optional<HandoverPlan>();
    const store::StoreResult<QList<store::JournalEntry>> rows = store.journal(receiptId);
    if (!rows)
        return zelta::failure(rows.error(), rows.kind());
    HandoverPlan plan = planHandover(action, **receipt, resumeState(*rows, (*receipt)->written));
    // Only the payment screen looks up the day's stored payment result, since it may start a
    // payment a second time.
    if (action == HandoverAction::PaymentScreen)
        addStoredResult(store, plan);
    return std::optional<HandoverPlan>(plan);
}

store::StoreResult<std::optional<HandoverPlan>> readLastSalePlan(store::Store &store)
{
    const auto newest = store.newestUnsentReceipt();
    if (!newest)
        return zelta::failure(newest.error(), newest.kind());
    if (!newest->has_value())
        return std::optional<HandoverPlan>();
    const store::StoredReceipt &receipt = **newest;
    const auto rows = store.journal(receipt.id);
    if (!rows)
        return zelta::failure(rows.error(), rows.kind());
    const auto newestId = store.newestReceiptId();
    if (!newestId)
        return zelta::failure(newestId.error(), newestId.kind());
    HandoverPlan plan = planHandover(HandoverAction::LastSale, receipt, resumeState(*rows, receipt.written));
    // Journal rows mean an earlier hand-over of this receipt began; with a newer receipt id in the
    // store (e.g. receipt 41 cut off, newest 43) its requests are dropped. A receipt with no
    // journal rows is planned normally even when newer sales exist.
    if (!rows->isEmpty() && *newestId > receipt.id) {
        // Cut off while it was sent, with newer sales behind it: the cashier
        // decides in the pending sales.
        plan.requests.clear();
        plan.why = QStringLiteral("Bu satışın gönderimi yarıda kalmış ve ondan sonra yeni satışlar gelmiş: "
                                  "kendiliğinden gönderilmez. Bekleyen satışlardan gönderiniz.");
    }
    return std::optional<HandoverPlan>(plan);
}

Result<std::optional<HandoverPlan>> planFor(const QString &appFolder, qint64 receiptId, HandoverAction action)
{
    return fromFolder(appFolder, [&](store::Store &s) { return readPlan(s, receiptId, action); });
}

Result<std::optional<HandoverPlan>> lastSalePlan(const QString &appFolder)
{
    return fromFolder(appFolder, [](store::Store &s) { return readLastSalePlan(s); });
}

Result<std::optional<HandoverPlan>> paymentScreenPlan(const QString &appFolder, const QString &orderCode)
{
    return fromFolder(appFolder, [&](store::Store &s) -> store::StoreResult<std::optional<HandoverPlan>> {
        // The newest receipt carrying the trimmed order code is planned for the payment screen; an
        // unknown code gives no plan.
        const auto receipt = s.newestReceiptWithOrderCode(orderCode.trimmed());
        if (!receipt)
            return zelta::failure(receipt.error(), receipt.kind());
        if (!receipt->has_value())
            return std::optional<HandoverPlan>();
        return readPlan(s, (*receipt)->id, HandoverAction::PaymentScreen);
    });
}

Result<QStringList> paymentScreenOrderCodes(const QString &appFolder, const QDateTime &now)
{
    if (!QFile::exists(storeFilePath(appFolder)))
        return QStringList();
    auto store = store::Store::open(appFolder);
    if (!store)
        return failure(store::notOpenText(store.error()));
    QList<std::pair<QDateTime, QString>> codes;
    // Codes come from today's and yesterday's receipts and from the pending sales since
    // pendingSince(now); any read failure ends the whole list.
    for (const QDate &date : {now.date(), now.date().addDays(-1)}) {
        const auto day = store->daySales(date);
        if (!day)
            return failure(day.error());
        for (const store::DayReceipt &sale : *day)
            codes.append({sale.receipt.orderDate, sale.receipt.orderCode.trimmed()});
    }
    const auto pending = pendingSales(*store, pendingSince(now));
    if (!pending)
        return failure(pending.error());
    for (const PendingSale &sale : *pending)
        codes.append({sale.orderDate, sale.orderCode.trimmed()});
    // Newest order date first; stable, so receipts with equal dates keep their gathered order
    // (today, yesterday, then pending). Empty codes are dropped, and each code is kept once, where
    // it first appears in that order.
    std::stable_sort(codes.begin(), codes.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList items;
    for (const auto &code : std::as_const(codes)) {
        if (!code.second.isEmpty() && !items.contains(code.second))
            items << code.second;
    }
    return items;
}

QString paymentWords(const PaymentStart &start)
{
    const QString method = start.method == PaymentMethod::Cash ? QStringLiteral("Nakit") : QStringLiteral("Kart");
    const QString sum = words::moneyText(start.kurus);
    // A partial start reads as its method and its sum; a start that covers the whole order says
    // so, with the sum in brackets.
    return start.partial ? method + QLatin1Char(' ') + sum
                         : method + QStringLiteral(", siparişin tamamı (") + sum + QLatin1Char(')');
}

QStringList requestLines(const HandoverPlan &plan)
{
    QStringList lines;
    for (const PlannedRequest &r : plan.requests) {
        switch (r.kind) {
        case Kind::OrderQuery:
            lines << QStringLiteral("• Siparişin ödeme servisinde olup olmadığı sorulacak");
            break;
        case Kind::Order:
            // An order marked onlyIfAbsent follows an OrderQuery, so its line says it is sent only
            // if the service does not know the order.
            lines << (r.onlyIfAbsent ? QStringLiteral("• Servis bilmiyorsa sipariş ödeme servisine gönderilecek")
                                     : QStringLiteral("• Sipariş ödeme servisine gönderilecek"));
            break;
        case Kind::PaymentStart:
            lines << QStringLiteral("• %1%2 cihazda başlatılacak%3")
                         .arg(r.onlyIfFound ? QStringLiteral("Servis siparişi biliyorsa ") : QString(),
                              paymentWords(r.payment),
                              r.mayBeOnDevice ? QStringLiteral(" (cihazda zaten olabilir)") : QString());
            break;
        }
    }
    // Sending an order whose sale has no cash or card share starts nothing on the device, and the
    // cashier is told so.
    if (plan.has(Kind::Order) && paymentPlan(plan.total, plan.cash, plan.card).isEmpty())
        lines << QStringLiteral("• Cihazda ödeme başlatılmayacak (satışın kart ya da nakit payı yok)");
    // The change line appears only when some payment start is planned, because the excess only
    // matters when a payment goes to the device.
    if (plan.changeKurus > 0 && plan.has(Kind::PaymentStart))
        lines << QStringLiteral("• Nakit ve kart toplamı aşıyor: %1 para üstü olarak verilir, cihazda başlatılmaz")
                     .arg(words::moneyText(plan.changeKurus));
    return lines;
}

} // namespace zelta::handover
