#include "handoverrun.h"

#include "orderdocument.h"
#include "paymentbodies.h"
#include "paymentplan.h"
#include "paycell/service.h"
#include "session/consolesession.h"
#include "log/log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <array>

namespace zelta::handover::detail {

using store::HandoverState;
namespace step = store::journalstep;
namespace jstatus = store::journalstatus;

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

// `durum` for a reply.
QString journalStatusOf(const paycell::Reply &reply)
{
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

bool startsWithError(const QString &text)
{
    return text.startsWith(QLatin1String("Hata"));
}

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

    // Opens a journal row for `request` (committed before it goes out),
    // sends it and keeps the row's close for the next store write. Nothing
    // when the row could not be written: then nothing was sent.
    std::optional<paycell::Reply> exchange(const char *stepName, const paycell::Request &request, const QString &body,
                                           bool logged, QString *answerBox = nullptr);
    // Writes the close kept by exchange(); false when the store failed.
    bool flush();
    // Waits, the event loop turning (user input held back), the last
    // answer written first.
    void pause(int ms);

    Query queryOrder();
    OrderOutcome deliverOrder(bool askFirst);
    bool startPart(size_t index, const PaymentStart &start);

    // Writes the outcome and closes the rows: the last answer's and those
    // of a console that is gone.
    void finish(const QString &sendState);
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
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::optional<paycell::Reply> Run::exchange(const char *stepName, const paycell::Request &request, const QString &body,
                                            bool logged, QString *answerBox)
{
    if (!flush())
        return std::nullopt;
    int &attempt = m_attempts[QLatin1String(stepName)];
    ++attempt;
    const store::StoreResult<qint64> entry =
        m_store.openJournalEntry({m_receipt.id, m_receipt.orderCode, QLatin1String(stepName), attempt, body});
    if (!entry) {
        storeFailed(entry.error());
        return std::nullopt;
    }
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
    if (answerBox && (!logged || (was200 && !reply.ok())))
        *answerBox = reply.resultText();
    m_pendingClose = store::JournalClose{*entry, journalStatusOf(reply), reply.resultText()};
    m_requests << QStringLiteral("%1#%2 %3").arg(QLatin1String(stepName)).arg(attempt).arg(m_pendingClose->status);
    return reply;
}

Run::Query Run::queryOrder()
{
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
    m_orderAnswer = reply->errorLine();
    return Query::NoAnswer;
}

Run::OrderOutcome Run::deliverOrder(bool askFirst)
{
    QElapsedTimer clock;
    clock.start();
    int retries = 0;
    int pauseMs = m_inputs.retry.firstPauseMs;
    bool renewed = false;
    const auto mayRetry = [&] { return retries < m_inputs.retry.retries && clock.elapsed() < m_inputs.retry.windowMs; };
    const auto retry = [&] {
        ++retries;
        pause(pauseMs);
        pauseMs *= 2;
        return m_result.storeError.isEmpty();
    };

    for (;;) {
        if (askFirst) {
            switch (queryOrder()) {
            case Query::StoreFailed:
                return OrderOutcome::StoreFailed;
            case Query::Known:
                return OrderOutcome::Accepted;
            case Query::Absent:
                askFirst = false;
                break;
            case Query::NoAnswer:
                if (mayRetry()) {
                    if (!retry())
                        return OrderOutcome::StoreFailed;
                    continue;
                }
                return m_postedNow ? OrderOutcome::Unknown : OrderOutcome::ServiceSilent;
            }
        }

        QString answerBox;
        const std::optional<paycell::Reply> reply = exchange(
            step::Order,
            paycell::orderRequest(m_session.token(), m_result.orderDocument, m_inputs.branchCodeText.trimmed()),
            m_result.orderDocument, true, &answerBox);
        if (!reply)
            return OrderOutcome::StoreFailed;
        m_postedNow = true;
        m_orderAnswer = answerBox;
        if (reply->ok())
            return OrderOutcome::Accepted;

        if (reply->answered && reply->status == 401 && !renewed) {
            // A 401 means the order was not taken: one renewal, one resend.
            renewed = true;
            const paycell::AuthResult auth = m_session.authenticate(m_inputs.credentials);
            if (auth.attempted)
                m_result.renewal = auth;
            if (auth.tokenReceived)
                continue;
            return OrderOutcome::Refused;
        }
        const bool nothingDone = (reply->answered && reply->status == 503)
                                 || (!reply->answered && reply->noAnswer == paycell::Reply::NoAnswer::Refused);
        const bool outcomeUnknown = (reply->answered && (reply->status == 502 || reply->status == 504))
                                    || (!reply->answered && reply->noAnswer == paycell::Reply::NoAnswer::Unknown);
        if (!nothingDone && !outcomeUnknown)
            return OrderOutcome::Refused;
        if (!mayRetry())
            return outcomeUnknown ? OrderOutcome::Unknown : OrderOutcome::Refused;
        if (!retry())
            return OrderOutcome::StoreFailed;
        askFirst = outcomeUnknown;
    }
}

bool Run::startPart(size_t index, const PaymentStart &start)
{
    const QString body = paymentStartBody(start, m_inputs.serialText);
    QElapsedTimer clock;
    clock.start();
    int retries = 0;
    int pauseMs = m_inputs.retry.firstPauseMs;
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
        const bool nothingDone = (reply->answered && reply->status == 503)
                                 || (!reply->answered && reply->noAnswer == paycell::Reply::NoAnswer::Refused);
        if (!nothingDone || retries >= m_inputs.retry.retries || clock.elapsed() >= m_inputs.retry.windowMs)
            return true;
        ++retries;
        pause(pauseMs);
        pauseMs *= 2;
        if (!m_result.storeError.isEmpty())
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

void Run::finish(const QString &sendState)
{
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
    logOutcome(QStringLiteral("%1 olarak işaretlendi").arg(sendState) + cutOff, sendState != QLatin1String("1"));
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

SendResult Run::run()
{
    m_result.receiptFound = true;
    m_result.receiptId = m_receipt.id;
    m_result.sendState = m_receipt.written.sendState;
    m_result.endProgram = m_mode == Mode::Automatic;

    const store::StoreResult<QList<store::JournalEntry>> rows = m_store.journal(m_receipt.id);
    if (!rows) {
        m_result.storeError = rows.error();
        m_result.endProgram = false;
        return m_result;
    }
    m_state = store::handoverState(*rows);
    for (const store::JournalEntry &row : *rows)
        m_attempts[row.step] = qMax(m_attempts.value(row.step), row.attempt);
    // The caller holds the lock: a row still open belongs to a console that
    // ended while its request was out.
    for (const qint64 id : std::as_const(m_state.openEntries))
        m_leftOpen << store::JournalClose{id, QLatin1String(jstatus::Interrupted),
                                          QStringLiteral("Hata: program cevabı beklerken kapandı")};

    const store::SendOutcome &before = m_receipt.written;
    if (!m_state.anyRow && before.sendState == QLatin1String("1")) {
        // Sent before the journal existed: its row tells what happened.
        m_state.order = HandoverState::Order::Accepted;
        m_state.orderAnswer = before.orderAnswer;
        const QString *requests[] = {&before.paymentRequest, &before.paymentRequest2};
        const QString *answers[] = {&before.paymentAnswer, &before.paymentAnswer2};
        for (size_t i = 0; i < 2; ++i) {
            if (requests[i]->isEmpty())
                continue;
            m_state.payments[i] = {startsWithError(*answers[i]) ? HandoverState::Payment::Refused
                                                                : HandoverState::Payment::Started,
                                   *requests[i], *answers[i]};
        }
    } else if (!m_state.anyRow && !before.sendState.isEmpty() && before.sendState != QLatin1String("0")) {
        // Refused or unanswered before the journal existed: ask first.
        m_state.order = HandoverState::Order::Unknown;
    }
    m_orderAnswer = m_state.order == HandoverState::Order::NotTried ? before.orderAnswer : m_state.orderAnswer;
    for (size_t i = 0; i < 2; ++i) {
        const bool tried = m_state.payments[i].state != HandoverState::Payment::NotTried;
        m_paymentRequests[i] =
            tried ? m_state.payments[i].request : (i == 0 ? before.paymentRequest : before.paymentRequest2);
        m_paymentAnswers[i] =
            tried ? m_state.payments[i].answer : (i == 0 ? before.paymentAnswer : before.paymentAnswer2);
    }

    // Lines that cannot be read make an order without products, as before.
    const QList<store::StoredLine> lines =
        m_store.receiptLines(m_receipt.orderCode).valueOr(QList<store::StoredLine>());
    m_result.orderDocument = buildOrderDocument(m_receipt, lines, m_inputs.serialText);

    // A payment start that may have reached the device is never started
    // again unasked: the cashier looks at the device first.
    if (m_mode != Mode::PaymentOnly && m_state.paymentUncertain()) {
        const QString text =
            QString::fromUtf8(InterruptedPaymentText)
            + QStringLiteral(" (sipariş %1): cihazda bu satışın ödemesi olup olmadığına bakıp bekleyen satışlardan "
                             "karar veriniz")
                  .arg(m_receipt.orderCode.trimmed());
        if (m_mode == Mode::Automatic) {
            m_orderAnswer = text;
            finish(QStringLiteral("hata"));
            tell(text);
        } else {
            closeRows();
            tell(QStringLiteral("Hata: bu satışın ödeme başlatması yarıda kaldı; cihazda ödemesi yoksa YALNIZ ÖDEME "
                                "BAŞLAT ile başlatınız"));
            logOutcome(QStringLiteral("gönderilmedi, cihazda bir ödeme başlatması olabilir"), true);
        }
        return m_result;
    }

    bool orderTaken = m_state.order == HandoverState::Order::Accepted;
    if (!orderTaken && m_mode == Mode::PaymentOnly) {
        const Query found = queryOrder();
        if (found == Query::StoreFailed)
            return m_result;
        if (found != Query::Known) {
            closeRows();
            tell(found == Query::Absent
                     ? QStringLiteral("Hata: sipariş ödeme servisinde yok; önce satışı gönderiniz")
                     : QStringLiteral("Hata: sipariş ödeme servisine sorulamadı - ") + m_orderAnswer);
            logOutcome(QStringLiteral("ödeme başlatılmadı, sipariş ödeme servisinde yok"), true);
            return m_result;
        }
        orderTaken = true;
    }
    if (!orderTaken) {
        const OrderOutcome order = deliverOrder(m_state.order == HandoverState::Order::Unknown);
        switch (order) {
        case OrderOutcome::StoreFailed:
            return m_result;
        case OrderOutcome::ServiceSilent:
            // The service could not say whether it has the order: nothing
            // else is sent, the receipt stays as it is.
            closeRows();
            tell(QStringLiteral("Hata: siparişin ödeme servisinde olup olmadığı sorulamadı - ") + m_orderAnswer);
            logOutcome(QStringLiteral("olduğu gibi bırakıldı, servis siparişi bilip bilmediğini söyleyemedi"), true);
            return m_result;
        case OrderOutcome::Refused:
        case OrderOutcome::Unknown:
            finish(QStringLiteral("hata"));
            tell(m_orderAnswer);
            return m_result;
        case OrderOutcome::Accepted:
            break;
        }
    }

    const QList<PaymentStart> plan = paymentPlan(m_receipt.total, m_receipt.cash, m_receipt.card);
    for (qsizetype i = 0; i < plan.size() && i < 2; ++i) {
        const HandoverState::Payment part = m_state.payments[size_t(i)].state;
        bool start = false;
        switch (part) {
        case HandoverState::Payment::NotTried:
        case HandoverState::Payment::NotStarted:
            start = true;
            break;
        case HandoverState::Payment::Started:
            break; // never sent again
        default:
            start = m_mode == Mode::PaymentOnly; // the cashier saw no payment on the device
            break;
        }
        if (start && !startPart(size_t(i), plan.at(i)))
            return m_result;
    }
    finish(QStringLiteral("1"));
    tell(m_orderAnswer);
    return m_result;
}

} // namespace

SendResult runHandover(ConsoleSession &session, const SendInputs &inputs, store::Store &store,
                       const store::StoredReceipt &receipt, Mode mode)
{
    return Run(session, inputs, store, receipt, mode).run();
}

} // namespace zelta::handover::detail
