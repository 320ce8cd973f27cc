#include "handoverrun.h"

#include "cashierwords.h"
#include "handoverplan.h"
#include "orderdocument.h"
#include "paymentbodies.h"
#include "paymentplan.h"
#include "sendpolicy.h"
#include "paycell/service.h"
#include "session/consolesession.h"
#include "log/log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <array>

namespace zelta::handover::detail {

namespace step = store::journalstep;

Result<std::unique_ptr<QLockFile>, Turn> lockSending(ConsoleSession &session, int waitMs)
{
    const QString path = QDir(session.appFolder()).filePath(QStringLiteral("Paycell.mdb.gonder.lock"));
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0); // only the lock of a process that is gone is stale
    switch (session.lockWithin(*lock, path, waitMs)) {
    case Turn::Taken:
        return lock;
    case Turn::Busy:
        return failure(QStringLiteral("başka bir gönderim sürüyor"), Turn::Busy);
    case Turn::Unavailable:
        break;
    }
    // Without its lock a send could meet another console's: none is made.
    return failure(
        QStringLiteral("gönderim kilidi %1 yazılamadı (disk dolu ya da uygulama klasörüne yazılamıyor)").arg(path),
        Turn::Unavailable);
}

namespace {

const char *const PaymentSteps[] = {step::Payment1, step::Payment2};

HandoverAction actionOf(Mode mode)
{
    switch (mode) {
    case Mode::PendingSend:
        return HandoverAction::Send;
    case Mode::PaymentOnly:
        return HandoverAction::PaymentOnly;
    case Mode::PaymentScreen:
        return HandoverAction::PaymentScreen;
    case Mode::Automatic:
        break;
    }
    return HandoverAction::LastSale;
}

// How often and for how long a step is sent again within one run.
class RetryBudget
{
public:
    explicit RetryBudget(const RetryPolicy &policy) : m_policy(policy), m_pauseMs(policy.firstPauseMs)
    {
        m_clock.start();
    }
    bool allows() const { return m_retries < m_policy.retries && m_clock.elapsed() < m_policy.windowMs; }
    // The pause before the next attempt, which it counts; doubled each time.
    int take()
    {
        ++m_retries;
        const int ms = m_pauseMs;
        m_pauseMs *= 2;
        return ms;
    }

private:
    const RetryPolicy &m_policy;
    QElapsedTimer m_clock;
    int m_retries = 0;
    int m_pauseMs;
};

class Run
{
public:
    Run(ConsoleSession &session, const SendInputs &inputs, store::Store &store, const store::StoredReceipt &receipt,
        Mode mode)
        : m_session(session)
        , m_inputs(inputs)
        , m_store(store)
        , m_receipt(receipt)
        , m_mode(mode)
    {}

    SendResult run();

private:
    enum class OrderOutcome { Accepted, Refused, Unknown, ServiceSilent, StoreFailed };
    enum class Query { Known, Absent, NoAnswer, StoreFailed };
    // One round of delivering the order: its outcome, or none to go on
    // (asking for the order first when `askFirst`).
    struct Round
    {
        std::optional<OrderOutcome> outcome;
        bool askFirst = false;
    };

    // Reads where the receipt's hand-over stands and builds its order
    // document; false when the store failed.
    bool load();
    // Opens a journal row for `request` (committed before it goes out, with
    // the close kept from the answer before), sends it and keeps the row's
    // close for the next store write. Nothing when the row could not be
    // written: then nothing was sent.
    std::optional<paycell::Reply> exchange(const char *stepName, const paycell::Request &request, const QString &body,
                                           bool logged, QString *answerBox = nullptr);
    // Writes the close kept by exchange(); false when the store failed.
    bool flush();
    // Waits, the event loop turning (user input held back), the last
    // answer written first.
    void pause(int ms);
    // The pause before the next attempt; false when the store failed.
    bool pauseBeforeRetry(RetryBudget &budget);

    // Renews the token after a 401, once per run; true when a new token
    // came.
    bool renewToken();
    Query queryOrder();
    Round askRound(RetryBudget &budget);
    Round postRound(RetryBudget &budget);
    OrderOutcome deliverOrder(bool askFirst);
    bool startPart(size_t index, const PaymentStart &start);

    // The steps of run(); each returns false when the run ends there.
    bool holdUncertainPayment();
    bool findOrderForPayment();
    bool sendOrder();
    bool startPayments();

    // Writes the outcome and closes the rows: the last answer's and those
    // of a console that is gone.
    void finish(SendState state);
    // Closes those rows without an outcome.
    void closeRows();
    void storeFailed(const QString &error);
    void tell(const QString &text);
    // One line of the log for this hand-over: the receipt, its order code,
    // what was decided and every request with its status.
    void logOutcome(const QString &outcome, bool problem);

    ConsoleSession &m_session;
    const SendInputs &m_inputs;
    store::Store &m_store;
    const store::StoredReceipt &m_receipt;
    Mode m_mode;

    SendResult m_result;
    HandoverState m_state;
    std::optional<store::JournalClose> m_pendingClose;
    QList<store::JournalClose> m_leftOpen; // rows of a console that ended while they were out
    QHash<QString, int> m_attempts;        // per step: the highest attempt so far
    QStringList m_requests;                // "siparis#2 503", for the log
    bool m_postedNow = false;
    bool m_renewed = false;

    // The newest exchange of each step, for the result in words.
    struct Note
    {
        QString step;
        paycell::Reply reply;
    };
    QList<Note> m_notes;
    HandoverPlan m_plan;
    QStringList resultLines() const;
    QString noteLine(const Note &note) const;
    bool confirmedPlanStands();
    bool planned();

    QString m_orderAnswer; // `gelencevap`
    std::array<QString, 2> m_paymentRequests;
    std::array<QString, 2> m_paymentAnswers;
};

bool Run::flush()
{
    if (!m_pendingClose)
        return true;
    const store::StoreStatus closed = m_store.closeJournalEntries({*m_pendingClose});
    if (!closed) {
        storeFailed(closed.error());
        return false;
    }
    m_pendingClose.reset();
    return true;
}

void Run::pause(int ms)
{
    if (!flush())
        return;
    // A wait like a request's: the window shows it (seconds counting, input
    // held back) rather than seeming stuck between two attempts.
    m_session.client().reportBusy(true, QStringLiteral("ÖDEME SERVİSİ YENİDEN DENENECEK"));
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_session.client().reportBusy(false);
}

bool Run::pauseBeforeRetry(RetryBudget &budget)
{
    pause(budget.take());
    return m_result.storeError.isEmpty();
}

std::optional<paycell::Reply> Run::exchange(const char *stepName, const paycell::Request &request, const QString &body,
                                            bool logged, QString *answerBox)
{
    int &attempt = m_attempts[QLatin1String(stepName)];
    ++attempt;
    // The last answer's row is closed in the commit that opens this one:
    // between two requests the store waits for the disk once.
    QList<store::JournalClose> closeFirst;
    if (m_pendingClose)
        closeFirst << *m_pendingClose;
    const store::StoreResult<qint64> entry = m_store.openJournalEntry(
        {m_receipt.id, m_receipt.orderCode, QLatin1String(stepName), attempt, body}, closeFirst);
    if (!entry) {
        storeFailed(entry.error());
        return std::nullopt;
    }
    m_pendingClose.reset();
    paycell::Reply reply;
    if (logged) {
        const paycell::PaycellClient::Logged exchanged = m_session.client().logged(request);
        reply = exchanged.reply;
        if (answerBox)
            *answerBox = exchanged.answerBox;
    } else {
        reply = m_session.client().send(request);
    }
    // What each answer leads to is decided on the service's own answers only.
    const bool was200 = reply.ok();
    reply = paycell::serviceAnswerOnly(reply);
    // An answer about another order says nothing of this one.
    if (QLatin1String(stepName) == QLatin1String(step::OrderQuery))
        reply = paycell::answerAboutOrder(reply, m_receipt.orderCode);
    if (answerBox && (!logged || (was200 && !reply.ok())))
        *answerBox = reply.resultText();
    // The row says how a request without an answer went: lost on a kept
    // connection after it was written (it may have arrived).
    QString rowText = reply.resultText();
    if (!reply.answered && reply.lostOnKeptConnection)
        rowText += QStringLiteral(" (açık tutulan bağlantıda, istek yazıldıktan sonra)");
    m_pendingClose = store::JournalClose{*entry, journalStatusOf(reply), rowText};
    const QString stepText = QLatin1String(stepName);
    m_notes.removeIf([&stepText](const Note &n) { return n.step == stepText; });
    m_notes << Note{stepText, reply};
    m_requests << QStringLiteral("%1#%2 %3").arg(QLatin1String(stepName)).arg(attempt).arg(m_pendingClose->status);
    return reply;
}

bool Run::renewToken()
{
    if (m_renewed)
        return false;
    m_renewed = true;
    const paycell::AuthResult auth = m_session.authenticate(m_inputs.credentials);
    if (auth.attempted)
        m_result.renewal = auth;
    return auth.tokenReceived;
}

Run::Query Run::queryOrder()
{
    for (;;) {
        const std::optional<paycell::Reply> reply = exchange(
            step::OrderQuery, paycell::orderDetailRequest(m_session.token(), m_receipt.orderCode), QString(), false);
        if (!reply)
            return Query::StoreFailed;
        if (reply->ok()) {
            m_orderAnswer = reply->body;
            return Query::Known;
        }
        if (reply->answered && reply->status == 404)
            return Query::Absent;
        // A refused token says nothing about the order: renewed once, the
        // order is asked for again.
        if (asksForRenewal(*reply) && renewToken())
            continue;
        m_orderAnswer = reply->errorLine();
        return Query::NoAnswer;
    }
}

Run::Round Run::askRound(RetryBudget &budget)
{
    switch (queryOrder()) {
    case Query::StoreFailed:
        return {OrderOutcome::StoreFailed};
    case Query::Known:
        return {OrderOutcome::Accepted};
    case Query::Absent:
        return {}; // post it now
    case Query::NoAnswer:
        break;
    }
    if (!budget.allows())
        return {m_postedNow ? OrderOutcome::Unknown : OrderOutcome::ServiceSilent};
    if (!pauseBeforeRetry(budget))
        return {OrderOutcome::StoreFailed};
    return {std::nullopt, true}; // ask again
}

Run::Round Run::postRound(RetryBudget &budget)
{
    QString answerBox;
    const std::optional<paycell::Reply> reply =
        exchange(step::Order,
                 paycell::orderRequest(m_session.token(), m_result.orderDocument, m_inputs.branchCodeText.trimmed()),
                 m_result.orderDocument, true, &answerBox);
    if (!reply)
        return {OrderOutcome::StoreFailed};
    m_postedNow = true;
    m_orderAnswer = answerBox;
    const ReplyMeaning meaning = meaningOf(*reply);
    if (meaning == ReplyMeaning::Accepted)
        return {OrderOutcome::Accepted};
    if (meaning == ReplyMeaning::Refused) {
        // A 401 means the order was not taken: one renewal, one resend.
        if (!asksForRenewal(*reply) || !renewToken())
            return {OrderOutcome::Refused};
        return {};
    }
    const bool mayHaveArrived = meaning == ReplyMeaning::MayHaveArrived;
    if (!budget.allows())
        return {mayHaveArrived ? OrderOutcome::Unknown : OrderOutcome::Refused};
    if (!pauseBeforeRetry(budget))
        return {OrderOutcome::StoreFailed};
    return {std::nullopt, mayHaveArrived};
}

Run::OrderOutcome Run::deliverOrder(bool askFirst)
{
    RetryBudget budget(m_inputs.retry);
    for (;;) {
        if (askFirst) {
            const Round asked = askRound(budget);
            if (asked.outcome)
                return *asked.outcome;
            if (asked.askFirst)
                continue;
        }
        const Round posted = postRound(budget);
        if (posted.outcome)
            return *posted.outcome;
        askFirst = posted.askFirst;
    }
}

bool Run::startPart(size_t index, const PaymentStart &start)
{
    const QString body = paymentStartBody(start, m_inputs.serialText);
    RetryBudget budget(m_inputs.retry);
    for (;;) {
        const std::optional<paycell::Reply> reply =
            exchange(PaymentSteps[index], paycell::paymentStartRequest(m_session.token(), m_receipt.orderCode, body),
                     body, false);
        if (!reply)
            return false;
        m_paymentRequests[index] = body;
        m_paymentAnswers[index] = reply->resultText();
        // Started again only when the answer says that nothing was done;
        // never after a dropped connection or a time-out.
        if (meaningOf(*reply) != ReplyMeaning::NothingDone || !budget.allows())
            return true;
        if (!pauseBeforeRetry(budget))
            return false;
    }
}

void Run::storeFailed(const QString &error)
{
    m_result.storeError = error;
    logOutcome(QStringLiteral("durdu, yerel veritabanı hatası: ") + error, true);
}

void Run::logOutcome(const QString &outcome, bool problem)
{
    const QString line = QStringLiteral("Satış gönderimi, kayıt %1, sipariş %2: %3; istekler: %4")
                             .arg(m_receipt.id)
                             .arg(m_receipt.orderCode.trimmed(), outcome,
                                  m_requests.isEmpty() ? QStringLiteral("yok") : m_requests.join(QStringLiteral(", ")));
    if (problem)
        log::warning(line);
    else
        log::info(line);
}

void Run::tell(const QString &text)
{
    m_result.answerChanged = true;
    m_result.answerBox = text;
}

void Run::finish(SendState state)
{
    const QString sendState = storedText(state);
    store::SendOutcome outcome;
    const store::SendOutcome &before = m_receipt.written;
    outcome.orderRequest = m_postedNow || before.orderRequest.isEmpty() ? m_result.orderDocument : before.orderRequest;
    outcome.orderAnswer = m_orderAnswer;
    outcome.paymentRequest = m_paymentRequests[0];
    outcome.paymentAnswer = m_paymentAnswers[0];
    outcome.paymentRequest2 = m_paymentRequests[1];
    outcome.paymentAnswer2 = m_paymentAnswers[1];
    outcome.sendState = sendState;
    QList<store::JournalClose> closes = m_leftOpen;
    if (m_pendingClose)
        closes << *m_pendingClose;
    if (const store::StoreStatus written = m_store.finishSend(m_receipt.id, outcome, closes); !written) {
        storeFailed(written.error());
        return;
    }
    m_pendingClose.reset();
    m_leftOpen.clear();
    m_result.sendState = sendState;
    QString cutOff;
    if (!m_state.openEntries.isEmpty())
        cutOff = QStringLiteral(" (kapanmış bir konsolun %1 isteği yarıda kalmış olarak kapatıldı)")
                     .arg(m_state.openEntries.size());
    QString change;
    if (m_plan.changeKurus > 0 && m_plan.has(PlannedRequest::Kind::PaymentStart))
        change = QStringLiteral(" (nakit ve kart toplamı %1 aşıyordu: nakit payı o kadar az başlatıldı, para üstü)")
                     .arg(words::moneyText(m_plan.changeKurus));
    logOutcome(QStringLiteral("%1 olarak işaretlendi").arg(sendState) + cutOff + change, state != SendState::Sent);
}

void Run::closeRows()
{
    QList<store::JournalClose> closes = m_leftOpen;
    if (m_pendingClose)
        closes << *m_pendingClose;
    if (const store::StoreStatus closed = m_store.closeJournalEntries(closes); !closed) {
        storeFailed(closed.error());
        return;
    }
    m_pendingClose.reset();
    m_leftOpen.clear();
}

bool Run::load()
{
    const store::StoreResult<QList<store::JournalEntry>> rows = m_store.journal(m_receipt.id);
    if (!rows) {
        m_result.storeError = rows.error();
        m_result.endProgram = false;
        return false;
    }
    const store::SendOutcome &before = m_receipt.written;
    m_state = resumeState(*rows, before);
    for (const store::JournalEntry &row : *rows)
        m_attempts[row.step] = qMax(m_attempts.value(row.step), row.attempt);
    // The caller holds the lock: a row still open belongs to a console that
    // ended while its request was out.
    for (const qint64 id : std::as_const(m_state.openEntries))
        m_leftOpen << interruptedClose(id);

    m_orderAnswer = m_state.order == HandoverState::Order::NotTried ? before.orderAnswer : m_state.orderAnswer;
    const std::array<const QString *, 2> requests = {&before.paymentRequest, &before.paymentRequest2};
    const std::array<const QString *, 2> answers = {&before.paymentAnswer, &before.paymentAnswer2};
    for (size_t i = 0; i < 2; ++i) {
        const HandoverState::Part &part = m_state.payments[i];
        const bool tried = part.state != HandoverState::Payment::NotTried;
        m_paymentRequests[i] = tried ? part.request : *requests[i];
        m_paymentAnswers[i] = tried ? part.answer : *answers[i];
    }

    // Lines that cannot be read make an order without products, as before.
    const QList<store::StoredLine> lines =
        m_store.receiptLines(m_receipt.orderCode).valueOr(QList<store::StoredLine>());
    m_result.orderDocument = buildOrderDocument(m_receipt, lines, m_inputs.serialText);
    m_plan = planHandover(actionOf(m_mode), m_receipt, m_state);
    return true;
}

bool Run::holdUncertainPayment()
{
    // A payment start that may have reached the device is never started
    // again unasked: the cashier looks at the device first (the plans of the
    // cashier's actions say so; this is run mode "gonder").
    if (m_mode != Mode::Automatic || !m_state.paymentUncertain())
        return true;
    const QString text = QString::fromUtf8(InterruptedPaymentText)
                         + QStringLiteral(" (sipariş %1): cihazda bu satışın ödemesi olup olmadığına bakıp bekleyen "
                                          "satışlardan karar veriniz")
                               .arg(m_receipt.orderCode.trimmed());
    m_orderAnswer = text;
    finish(SendState::Failed);
    tell(text);
    m_result.resultLines = {m_plan.why};
    return false;
}

bool Run::findOrderForPayment()
{
    const Query found = queryOrder();
    if (found == Query::Known)
        return true;
    if (found == Query::StoreFailed)
        return false;
    closeRows();
    tell(found == Query::Absent ? QStringLiteral("Hata: sipariş ödeme servisinde yok; önce satışı gönderiniz")
                                : QStringLiteral("Hata: sipariş ödeme servisine sorulamadı - ") + m_orderAnswer);
    logOutcome(QStringLiteral("ödeme başlatılmadı, sipariş ödeme servisinde yok"), true);
    return false;
}

bool Run::sendOrder()
{
    switch (deliverOrder(m_state.order == HandoverState::Order::Unknown)) {
    case OrderOutcome::Accepted:
        return true;
    case OrderOutcome::StoreFailed:
        return false;
    case OrderOutcome::ServiceSilent:
        // The service could not say whether it has the order: nothing
        // else is sent, the receipt stays as it is.
        closeRows();
        tell(QStringLiteral("Hata: siparişin ödeme servisinde olup olmadığı sorulamadı - ") + m_orderAnswer);
        logOutcome(QStringLiteral("olduğu gibi bırakıldı, servis siparişi bilip bilmediğini söyleyemedi"), true);
        return false;
    case OrderOutcome::Refused:
    case OrderOutcome::Unknown:
        break;
    }
    finish(SendState::Failed);
    tell(m_orderAnswer);
    return false;
}

bool Run::startPayments()
{
    // Exactly the parts the plan lists: a part started once is never
    // started again unless the plan says the cashier looked at the device.
    for (size_t i = 0; i < 2; ++i) {
        if (const PlannedRequest *part = m_plan.payment(i); part && !startPart(i, part->payment))
            return false;
    }
    return true;
}

bool Run::confirmedPlanStands()
{
    if (!m_inputs.confirmedPlan || sameRequests(*m_inputs.confirmedPlan, m_plan))
        return true;
    closeRows();
    const QString text = QStringLiteral("Satışın durumu onaylandıktan sonra değişti (sipariş %1); hiçbir şey "
                                        "gönderilmedi. Satışa yeniden bakıp yeniden deneyiniz.")
                             .arg(m_plan.orderCode);
    m_result.resultLines = {text};
    tell(QStringLiteral("Hata: ") + text);
    logOutcome(QStringLiteral("gönderilmedi, onaylanan plan artık geçerli değil"), true);
    return false;
}

// False when the plan sends nothing (the cashier was told why).
bool Run::planned()
{
    if (m_mode == Mode::Automatic || !m_plan.isEmpty())
        return true;
    closeRows();
    m_result.resultLines = {m_plan.why};
    tell(QStringLiteral("Hata: ") + m_plan.why);
    logOutcome(QStringLiteral("gönderilmedi: ") + m_plan.why, true);
    return false;
}

QString Run::noteLine(const Note &note) const
{
    const paycell::Reply &reply = note.reply;
    const QString failed = words::replyWords(reply);
    if (note.step == QLatin1String(step::OrderQuery)) {
        if (reply.ok())
            return QStringLiteral("Sipariş ödeme servisinde bulundu");
        if (reply.answered && reply.status == 404)
            return QStringLiteral("Ödeme servisinde bu sipariş yok");
        return QStringLiteral("Siparişin ödeme servisinde olup olmadığı sorulamadı: ") + failed;
    }
    if (note.step == QLatin1String(step::Order))
        return reply.ok() ? QStringLiteral("Sipariş ödeme servisine gönderildi, servis kabul etti")
                          : QStringLiteral("Sipariş gönderilemedi: ") + failed;
    const size_t part = note.step == QLatin1String(step::Payment1) ? 0 : 1;
    const PlannedRequest *planned = m_plan.payment(part);
    const QString which = planned ? paymentWords(planned->payment) : QStringLiteral("%1. ödeme").arg(part + 1);
    return reply.ok() ? which + QStringLiteral(" cihazda başlatıldı")
                      : which + QStringLiteral(" başlatılamadı: ") + failed;
}

QStringList Run::resultLines() const
{
    QStringList lines;
    std::optional<words::Failure> last;
    for (const Note &note : m_notes) {
        lines << noteLine(note);
        const bool found404 =
            note.step == QLatin1String(step::OrderQuery) && note.reply.answered && note.reply.status == 404;
        if (const std::optional<words::Failure> failure = words::failureOf(note.reply); failure && !found404)
            last = failure;
    }
    if (lines.isEmpty())
        lines << QStringLiteral("Hiçbir istek gönderilmedi");
    if (!m_result.handedOver && last)
        lines.last() += QStringLiteral("; ") + words::sentenceOf(*last).next;
    if (m_result.handedOver && m_plan.changeKurus > 0 && m_plan.has(PlannedRequest::Kind::PaymentStart))
        lines << QStringLiteral("Para üstü: %1 (cihazda başlatılmadı)").arg(words::moneyText(m_plan.changeKurus));
    return lines;
}

SendResult Run::run()
{
    m_result.receiptFound = true;
    m_result.receiptId = m_receipt.id;
    m_result.sendState = m_receipt.written.sendState;
    m_result.endProgram = m_mode == Mode::Automatic;
    if (!load() || !confirmedPlanStands() || !planned() || !holdUncertainPayment()) {
        if (m_result.resultLines.isEmpty())
            m_result.resultLines = resultLines();
        return m_result;
    }
    const bool orderPlanned = m_plan.has(PlannedRequest::Kind::Order) || m_plan.has(PlannedRequest::Kind::OrderQuery);
    if (orderPlanned && !(m_mode == Mode::PaymentOnly ? findOrderForPayment() : sendOrder())) {
        m_result.resultLines = resultLines();
        return m_result;
    }
    if (!startPayments()) {
        m_result.resultLines = resultLines();
        return m_result;
    }
    m_result.handedOver = std::all_of(m_notes.cbegin(), m_notes.cend(), [](const Note &n) {
        return n.reply.ok() || (n.step == QLatin1String(step::OrderQuery) && n.reply.answered && n.reply.status == 404);
    });
    finish(SendState::Sent);
    // The answer box holds this run's newest answer, never an older one: the
    // order's when it was sent or asked for now, else the last payment's.
    const bool orderNow = orderPlanned || m_notes.isEmpty();
    tell(orderNow ? m_orderAnswer : m_notes.last().reply.resultText());
    m_result.resultLines = resultLines();
    return m_result;
}

} // namespace

SendResult runHandover(ConsoleSession &session, const SendInputs &inputs, store::Store &store,
                       const store::StoredReceipt &receipt, Mode mode)
{
    return Run(session, inputs, store, receipt, mode).run();
}

} // namespace zelta::handover::detail
