/*
 * Turns service replies, send-journal rows and a receipt's own columns into the states a hand-over
 * run and the pending sales use. meaningOf and journalStatusOf classify a paycell reply.
 * handoverState folds a receipt's rows into one order state and two payment parts. resumeState
 * falls back on the written columns only when no row exists. saleOf derives the cashier's view
 * from a receipt and its state: whether it waits, its last error and its next step. pendingSales,
 * saleState and lastHandover read receipts and journals from a Store and pass them through saleOf;
 * pendingSales keeps only the sales that still wait.
 */
#include "sendpolicy.h"

#include "cashierwords.h"
#include "samplesale.h"
#include "store/schema.h"

namespace zelta::handover {

namespace step = store::journalstep;
namespace jstatus = store::journalstatus;
namespace marks = store::schema::sendstate;

namespace {

// How an answer text the product wrote for a failure begins.
constexpr char ErrorPrefix[] = "Hata";

} // namespace

QString storedText(SendState state)
{
    // Failed, and any value outside the three cases, gives the Failed mark.
    switch (state) {
    case SendState::Waiting:
        return QLatin1String(marks::Waiting);
    case SendState::Sent:
        return QLatin1String(marks::Sent);
    case SendState::Failed:
        break;
    }
    return QLatin1String(marks::Failed);
}

std::optional<SendState> sendStateOf(const QString &stored)
{
    // Only the three exact marks are recognised; any other stored text gives nullopt.
    for (const SendState state : {SendState::Waiting, SendState::Sent, SendState::Failed}) {
        if (stored == storedText(state))
            return state;
    }
    return std::nullopt;
}

bool isState(const QString &stored, SendState state)
{
    return stored == storedText(state);
}

bool isErrorText(const QString &text)
{
    return text.startsWith(QLatin1String(ErrorPrefix));
}

ReplyMeaning meaningOf(const paycell::Reply &reply)
{
    using NoAnswer = paycell::Reply::NoAnswer;
    // Checked in this order: accepted first, then the answered status, then the kind of no-answer.
    // Examples: answered 503 gives NothingDone, so the request may go again; 502 gives
    // MayHaveArrived, so the service is asked first; 400 gives Refused.
    if (reply.ok())
        return ReplyMeaning::Accepted;
    if (reply.answered) {
        if (reply.status == 503)
            return ReplyMeaning::NothingDone;
        if (reply.status == 502 || reply.status == 504)
            return ReplyMeaning::MayHaveArrived; // a gateway's error: the service behind it may have acted
        return ReplyMeaning::Refused;
    }
    switch (reply.noAnswer) {
    // A refused connection never reached the service, so it is treated like a 503.
    case NoAnswer::Refused:
        return ReplyMeaning::NothingDone;
    case NoAnswer::Unknown:
        return ReplyMeaning::MayHaveArrived;
    default:
        // Nothing went out (a name not resolved, a TLS handshake refused):
        // sending again within the run would meet the same.
        return ReplyMeaning::Refused;
    }
}

bool asksForRenewal(const paycell::Reply &reply)
{
    return reply.answered && reply.status == 401;
}

QString journalStatusOf(const paycell::Reply &reply)
{
    // An answered reply stores its number, e.g. "404". Refused and not-sent both store NotSent,
    // and every other no-answer kind stores NoAnswer; RowStatus reads these back.
    if (reply.answered)
        return QString::number(reply.status);
    switch (reply.noAnswer) {
    case paycell::Reply::NoAnswer::Refused:
    case paycell::Reply::NoAnswer::NotSent:
        return QLatin1String(jstatus::NotSent);
    default:
        return QLatin1String(jstatus::NoAnswer);
    }
}

bool HandoverState::paymentUncertain() const
{
    // Only Unknown and Interrupted parts may be on the device without a 200. Refused and
    // NotStarted parts are not counted here.
    for (const Part &part : payments) {
        if (part.state == Payment::Unknown || part.state == Payment::Interrupted)
            return true;
    }
    return false;
}

namespace {

using Order = HandoverState::Order;
using Payment = HandoverState::Payment;

// A closed or open row's status, read once.
struct RowStatus
{
    bool open = false;
    bool interrupted = false; // open, or closed by a later run as cut off
    bool noAnswer = false;
    bool notSent = false;
    int http = 0; // 0 when the status is not an HTTP status

    // QString::toInt gives 0 for a status that is not a number, so http is set only for rows
    // closed with an HTTP answer. An open row always counts as interrupted.
    explicit RowStatus(const store::JournalEntry &row)
        : open(row.isOpen())
        , interrupted(open || row.status == QLatin1String(jstatus::Interrupted))
        , noAnswer(row.status == QLatin1String(jstatus::NoAnswer))
        , notSent(row.status == QLatin1String(jstatus::NotSent))
        , http(row.status.toInt())
    {}
    bool ok() const { return http == 200; }
};

// Only the two payment steps map to a part index (0 or 1). Every other step is handled as the
// order or the query.
std::optional<size_t> paymentPart(const QString &step)
{
    if (step == QLatin1String(step::Payment1))
        return 0;
    if (step == QLatin1String(step::Payment2))
        return 1;
    return std::nullopt;
}

void readOrderRow(const store::JournalEntry &row, const RowStatus &s, HandoverState &state)
{
    state.orderRequest = row.request;
    state.orderAnswer = row.answer;
    state.orderStatus = row.status;
    // 200 means taken. Open, cut off, unanswered, 502 or 504 means the service must be asked
    // before posting again. NotSent means it may be posted again. Any other status is refused.
    // Each order row read replaces the request, answer and status kept from an earlier one.
    if (s.ok())
        state.order = Order::Accepted;
    else if (s.interrupted || s.noAnswer || s.http == 502 || s.http == 504)
        state.order = Order::Unknown; // a gateway's error: the service behind it may have taken it
    else if (s.notSent)
        state.order = Order::Absent;
    else
        state.order = Order::Refused;
}

void readQueryRow(const store::JournalEntry &row, const RowStatus &s, HandoverState &state)
{
    // A query changes the state only when it settles the question. On 200 its answer becomes the
    // order answer. On 404 its status is kept, so lastErrorOf shows 404 words. An unanswered query
    // leaves the earlier order state.
    if (s.ok()) {
        state.order = Order::Accepted;
        state.orderAnswer = row.answer;
    } else if (s.http == 404) {
        state.order = Order::Absent;
        state.orderStatus = row.status;
    }
    // Any other answer tells nothing.
}

void readPaymentRow(const store::JournalEntry &row, const RowStatus &s, HandoverState::Part &part)
{
    part.request = row.request;
    part.answer = row.answer;
    part.status = row.status;
    // Open rows are tested before noAnswer, so a row left open by an ended run is Interrupted, not
    // Unknown. A 503 or a request never sent is NotStarted and may be started again.
    if (s.ok())
        part.state = Payment::Started;
    else if (s.interrupted)
        part.state = Payment::Interrupted;
    else if (s.noAnswer || s.http == 502 || s.http == 504)
        part.state = Payment::Unknown; // a gateway's error: the service behind it may have started it
    else if (s.notSent || s.http == 503)
        part.state = Payment::NotStarted;
    else
        part.state = Payment::Refused;
}

} // namespace

HandoverState handoverState(const QList<store::JournalEntry> &rows)
{
    HandoverState state;
    // Rows are read in the order given, and a later row of a step replaces an earlier one, except
    // that a Started part or an Accepted order is kept. For example, an order answered 504, then a
    // query answered 200, ends Accepted. openEntries collects every open row, even the skipped
    // ones.
    for (const store::JournalEntry &row : rows) {
        state.anyRow = true;
        const RowStatus s(row);
        if (s.open) {
            state.open = true;
            state.openEntries << row.id;
        }
        if (const std::optional<size_t> part = paymentPart(row.step)) {
            HandoverState::Part &p = state.payments[*part];
            if (p.state != Payment::Started) // started once is started
                readPaymentRow(row, s, p);
        } else if (state.order == Order::Accepted) {
            continue; // taken once is taken
        } else if (row.step == QLatin1String(step::Order)) {
            readOrderRow(row, s, state);
        } else if (row.step == QLatin1String(step::OrderQuery)) {
            readQueryRow(row, s, state);
        }
    }
    return state;
}

HandoverState resumeState(const QList<store::JournalEntry> &rows, const store::SendOutcome &written)
{
    HandoverState state = handoverState(rows);
    // Journal rows win; only a receipt without rows is judged by its columns.
    if (state.anyRow)
        return state;
    const std::optional<SendState> mark = sendStateOf(written.sendState);
    if (mark == SendState::Sent) {
        // Sent before the journal existed: its row tells what happened.
        state.order = Order::Accepted;
        state.orderAnswer = written.orderAnswer;
        const QString *requests[] = {&written.paymentRequest, &written.paymentRequest2};
        const QString *answers[] = {&written.paymentAnswer, &written.paymentAnswer2};
        for (size_t i = 0; i < 2; ++i) {
            if (requests[i]->isEmpty())
                continue;
            // Each written part with a request counts as Started unless its answer begins with
            // "Hata". The status stays empty, so paymentError shows the answer text.
            state.payments[i] = {isErrorText(*answers[i]) ? Payment::Refused : Payment::Started, *requests[i],
                                 *answers[i], QString()};
        }
    } else if (!written.sendState.isEmpty() && mark != SendState::Waiting) {
        // Refused or unanswered before the journal existed: ask first.
        state.order = Order::Unknown;
    }
    return state;
}

store::JournalClose interruptedClose(qint64 entryId)
{
    // Closes a row left open by an ended run. Read again, it counts as interrupted, so the step
    // stays uncertain.
    return {entryId, QLatin1String(jstatus::Interrupted), QStringLiteral("Hata: program cevabı beklerken kapandı")};
}

namespace {

QString paymentError(const HandoverState::Part &part, size_t index)
{
    const QString which = QStringLiteral("%1. ödeme").arg(index + 1);
    switch (part.state) {
    // Interrupted and Unknown parts send the cashier to the device first. Refused and NotStarted
    // parts name their status words, or the answer text when no status was written.
    case Payment::Interrupted:
        return QStringLiteral("Ödeme başlatma yarıda kaldı (%1): cihazda bu satışın ödemesi olup olmadığına bakınız")
            .arg(which);
    case Payment::Unknown:
        return QStringLiteral("Ödeme başlatmanın cevabı alınamadı (%1): %2; cihazda bu satışın ödemesi olup "
                              "olmadığına bakınız")
            .arg(which, words::statusWords(part.status));
    case Payment::Refused:
    case Payment::NotStarted:
        return QStringLiteral("Ödeme başlatılamadı (%1): %2")
            .arg(which, part.status.isEmpty() ? part.answer : words::statusWords(part.status));
    default:
        return {};
    }
}

// What the receipt's own columns say, for receipts sent before the journal.
QString writtenError(const store::SendOutcome &w, bool anyRow)
{
    // Checked in this order: the order answer, then part 1, then part 2. "Henüz gönderilmedi"
    // applies only to a Waiting receipt that has no journal rows.
    if (isErrorText(w.orderAnswer))
        return w.orderAnswer;
    if (!w.paymentRequest.isEmpty() && isErrorText(w.paymentAnswer))
        return QStringLiteral("Ödeme başlatılamadı (1. ödeme): ") + w.paymentAnswer;
    if (!w.paymentRequest2.isEmpty() && isErrorText(w.paymentAnswer2))
        return QStringLiteral("Ödeme başlatılamadı (2. ödeme): ") + w.paymentAnswer2;
    if (isState(w.sendState, SendState::Waiting) && !anyRow)
        return QStringLiteral("Henüz gönderilmedi");
    return {};
}

// The last error of a pending sale, in words for the cashier.
QString lastErrorOf(const store::StoredReceipt &receipt, const HandoverState &state)
{
    // Priority runs from the first payment part with an error, to an open row, to the order's
    // state, and finally to the receipt's columns. Example: the order was taken but part 2 was
    // answered 503, giving "Ödeme başlatılamadı (2. ödeme): " plus the words for 503.
    for (size_t i = 0; i < state.payments.size(); ++i) {
        if (QString error = paymentError(state.payments[i], i); !error.isEmpty())
            return error;
    }
    if (state.open)
        return QStringLiteral("Gönderim yarıda kaldı: program cevabı beklerken kapandı");
    switch (state.order) {
    case Order::Refused:
    case Order::Absent:
        return QStringLiteral("Sipariş alınmadı: ")
               + (state.orderStatus.isEmpty() ? state.orderAnswer : words::statusWords(state.orderStatus));
    case Order::Unknown:
        return QStringLiteral("Siparişin cevabı alınamadı: ")
               + (state.orderStatus.isEmpty() ? state.orderAnswer : words::statusWords(state.orderStatus));
    default:
        return writtenError(receipt.written, state.anyRow);
    }
}

// What the cashier does about a pending sale, from the same rows as its
// last error: for a payment that may be on the device, look there first.
QString nextStepOf(const HandoverState &state)
{
    const QString lookFirst = QStringLiteral("cihazda bu satışın ödemesi olup olmadığına bakınız; yoksa "
                                             "BEKLEYEN SATIŞLAR'dan ödemeyi yeniden başlatınız");
    // Payment parts decide first, in order. A part that may be on the device means look first. A
    // refused part gives its failure's next step when words::failureOfStatus knows the status,
    // otherwise a payment restart.
    for (const HandoverState::Part &part : state.payments) {
        if (part.state == Payment::Interrupted || part.state == Payment::Unknown)
            return lookFirst;
        if (part.state == Payment::Refused || part.state == Payment::NotStarted) {
            const std::optional<words::Failure> failure = words::failureOfStatus(part.status);
            return failure ? words::sentenceOf(*failure).next
                           : QStringLiteral("satış bekleyenlerde; BEKLEYEN SATIŞLAR'dan ödemeyi yeniden başlatınız");
        }
    }
    if (state.open)
        return lookFirst;
    const QString sendAgain = QStringLiteral("satış bekleyenlerde; BEKLEYEN SATIŞLAR'dan GÖNDER ile yeniden "
                                             "gönderiniz");
    if (state.order == Order::Refused || state.order == Order::Absent || state.order == Order::Unknown) {
        const std::optional<words::Failure> failure = words::failureOfStatus(state.orderStatus);
        // An order without an answer started no payment: nothing to look
        // for on the device; GÖNDER asks the service before it sends again.
        if (failure && *failure != words::Failure::NoAnswer && *failure != words::Failure::GatewayError)
            return words::sentenceOf(*failure).next;
    }
    return sendAgain;
}

// Whether a payment part the sale planned was never started.
bool paymentMissing(const store::SendOutcome &w, const HandoverState &state)
{
    // A part with no row (NotTried) is judged by the written columns: it is missing when a request
    // was written and its answer begins with "Hata". A part that has rows is missing unless
    // Started. Example: a receipt from before the journal whose second payment answered "Hata…"
    // counts as missing, so the sale waits.
    for (size_t i = 0; i < state.payments.size(); ++i) {
        const HandoverState::Part &part = state.payments[i];
        const QString &request = i == 0 ? w.paymentRequest : w.paymentRequest2;
        const QString &answer = i == 0 ? w.paymentAnswer : w.paymentAnswer2;
        const bool missing = part.state == Payment::NotTried ? !request.isEmpty() && isErrorText(answer)
                                                             : part.state != Payment::Started;
        if (missing)
            return true;
    }
    return false;
}

} // namespace

PendingSale saleOf(const store::StoredReceipt &receipt, const HandoverState &state)
{
    const store::SendOutcome &w = receipt.written;
    const bool sent = isState(w.sendState, SendState::Sent);
    PendingSale sale;
    sale.id = receipt.id;
    sale.orderDate = receipt.orderDate;
    sale.orderCode = receipt.orderCode;
    sale.total = receipt.total;
    sale.cash = receipt.cash;
    sale.card = receipt.card;
    sale.sendState = sendStateOf(w.sendState);
    // A Sent mark counts as the order being known even when the rows say otherwise.
    sale.orderKnown = sent || state.order == Order::Accepted;
    sale.journalOpen = state.open;
    sale.paymentUncertain = state.paymentUncertain();
    sale.lastError = lastErrorOf(receipt, state);
    // A sale waits when it is not marked Sent, when a row is open, or when a planned payment part
    // is missing; only a waiting sale gets a next step.
    sale.waits = !sent || state.open || paymentMissing(w, state);
    if (sale.waits)
        sale.nextStep = nextStepOf(state);
    // No barcodes are passed, so only the current sample id marks a sample here.
    sale.sample = isSampleSale(receipt.saleId);
    return sale;
}

store::ReviewFilter pendingFilter()
{
    // receiptsToReview picks the candidates with these values; saleOf then decides which of them
    // wait.
    return {storedText(SendState::Sent), QLatin1String(ErrorPrefix), QStringLiteral("200")};
}

DayCategory dayCategoryOf(const PendingSale &sale)
{
    // Sent and not waiting gives Sent. Failed, or Sent and waiting without an open row (a missing
    // payment), gives Failed. Anything else, including Sent with an open row or an unknown mark,
    // gives Pending.
    if (sale.sendState == SendState::Sent && !sale.waits)
        return DayCategory::Sent;
    if (sale.sendState == SendState::Failed || (sale.sendState == SendState::Sent && !sale.journalOpen))
        return DayCategory::Failed;
    return DayCategory::Pending;
}

store::StoreResult<std::optional<PendingSale>> saleState(store::Store &store, qint64 id)
{
    const store::StoreResult<std::optional<store::StoredReceipt>> stored = store.receipt(id);
    // Store failures pass on with their kind; an unknown id gives an empty optional, not a
    // failure.
    if (!stored)
        return zelta::failure(stored.error(), stored.kind());
    if (!stored->has_value())
        return std::optional<PendingSale>();
    const store::StoreResult<QList<store::JournalEntry>> rows = store.journal(id);
    if (!rows)
        return zelta::failure(rows.error(), rows.kind());
    return std::optional<PendingSale>(saleOf(**stored, handoverState(*rows)));
}

store::StoreResult<std::optional<LastHandover>> lastHandover(store::Store &store)
{
    const store::StoreResult<std::optional<store::JournalEntry>> newest = store.newestJournalEntry();
    if (!newest)
        return zelta::failure(newest.error(), newest.kind());
    if (!newest->has_value())
        return std::optional<LastHandover>();
    // The newest row names the receipt, and its status and times describe that one request. An
    // open row has no answer time.
    const store::JournalEntry &row = **newest;
    const store::StoreResult<std::optional<PendingSale>> found = saleState(store, row.receiptId);
    if (!found)
        return zelta::failure(found.error(), found.kind());
    if (!found->has_value())
        return std::optional<LastHandover>(); // a journal row without its receipt
    LastHandover last;
    last.sale = **found;
    last.lastStatus = row.status;
    last.lastRequestAt = row.startedAt;
    // (A closed row whose moment does not read holds the epoch: no moment to show.)
    last.lastAnswerAt = row.isOpen() || row.closedAt.toMSecsSinceEpoch() == 0 ? QDateTime() : row.closedAt;
    return std::optional<LastHandover>(last);
}

store::StoreResult<QList<PendingSale>> pendingSales(store::Store &store, const QDateTime &since)
{
    const store::StoreResult<QList<store::StoredReceipt>> candidates = store.receiptsToReview(since, pendingFilter());
    if (!candidates)
        return zelta::failure(candidates.error(), candidates.kind());
    QList<PendingSale> sales;
    for (const store::StoredReceipt &receipt : *candidates) {
        // Each candidate reads its own journal. The first failure ends the call, so a partial list
        // is never returned.
        const store::StoreResult<QList<store::JournalEntry>> rows = store.journal(receipt.id);
        if (!rows)
            return zelta::failure(rows.error(), rows.kind());
        const PendingSale sale = saleOf(receipt, handoverState(*rows));
        if (sale.waits)
            sales << sale;
    }
    return sales;
}

} // namespace zelta::handover
