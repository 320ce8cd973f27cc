/*
 * Turns the console's requests into HTTP exchanges against the configured service address, and the
 * transport's outcomes into Reply values with Turkish sentences for a person to read. send() runs
 * one exchange inside a local event loop, while start() returns a PendingReply that fills itself
 * when its exchange finishes. Both use the one ConnectionPool that reloadAddress() makes.
 * serviceAnswerOnly() and answerAboutOrder() turn an ok answer that is not a JSON object, or that
 * names another order, into an unknown outcome. Records of the last request reach the settings
 * file through write(): either at once, or while holding, in batches that writeHeldRecords()
 * merges into one write.
 */
#include "paycellclient.h"

#include "log/log.h"
#include "settings/settings.h"
#include "valueforms/valueforms.h"

#include "httptransport.h"
#include "json/jsonreader.h"

#include <QEventLoop>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace zelta::paycell {
namespace {

// What a person reads when no answer came, by the transport's failure kind.
// The platform's own (English) description goes to the log instead.
struct FailureSentence
{
    http::Outcome::Failure failure;
    const char *sentence;
};
// Searched in order by failureCause(). None, InvalidHeader and Other have no entry here:
// InvalidHeader gets its own sentence in replyOf(), and the others fall to the generic sentence.
constexpr FailureSentence FailureSentences[] = {
    {http::Outcome::Failure::Refused, "sunucu bağlantıyı reddetti"},
    {http::Outcome::Failure::HostNotFound,
     "sunucu adı çözülemedi, internet bağlantısını ve sunucu adresini kontrol ediniz"},
    {http::Outcome::Failure::TimedOut, "zaman aşımı, sunucu zamanında cevap vermedi"},
    {http::Outcome::Failure::Tls, "güvenli bağlantı kurulamadı"},
    {http::Outcome::Failure::Closed, "sunucu bağlantıyı kapattı"},
    {http::Outcome::Failure::Network, "ağ bağlantısı yok ya da kesildi"},
    {http::Outcome::Failure::Proxy, "ara sunucu (proxy) bağlantıyı kurmadı"},
    {http::Outcome::Failure::Unreadable, "sunucunun cevabı okunamadı"},
    {http::Outcome::Failure::BadAddress, "sunucu adresi geçersiz"},
    {http::Outcome::Failure::TooLarge, "cevap çok büyük"},
    {http::Outcome::Failure::Cancelled, "vazgeçildi"},
};

QString failureCause(http::Outcome::Failure failure)
{
    for (const FailureSentence &f : FailureSentences) {
        if (f.failure == failure)
            return QString::fromUtf8(f.sentence);
    }
    return QStringLiteral("bağlantı hatası");
}

// Refused stays Refused. Kinds that fail before a connection carries the request become NotSent.
// Any other kind depends on requestWritten: a Closed after writing gives Unknown, and a TimedOut
// while connecting gives NotSent.
Reply::NoAnswer noAnswerOf(const http::Outcome &outcome)
{
    switch (outcome.failure) {
    case http::Outcome::Failure::Refused:
        return Reply::NoAnswer::Refused;
    case http::Outcome::Failure::HostNotFound:
    case http::Outcome::Failure::Tls:
    case http::Outcome::Failure::BadAddress:
    case http::Outcome::Failure::InvalidHeader:
        return Reply::NoAnswer::NotSent;
    default:
        // Failed before a byte of the request was handed to the connection
        // (a time-out while connecting or in the TLS handshake): nothing
        // can have arrived.
        return outcome.requestWritten ? Reply::NoAnswer::Unknown : Reply::NoAnswer::NotSent;
    }
}

} // namespace

QString recordedText(const QString &text)
{
    return zelta::valueforms::leadingCharacters(text, MaxRecordedChars);
}

// Traced examples: " 30 " gives 30, "900" gives 600, "0", "-5", "" and "abc" give the settings
// default, and "99999999999999999999" fails toLongLong but is all digits, so it gives 600.
int timeoutSecondsOf(const QString &storedText)
{
    const int fallback = zelta::settings::defaultOf(zelta::settings::Key::TimeoutSeconds).toInt();
    constexpr int most = 600;
    const QString text = storedText.trimmed();
    bool ok = false;
    const qlonglong seconds = text.toLongLong(&ok);
    if (!ok) {
        // Digits alone that do not fit 64 bits are still a number above the bound.
        const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        return digits ? most : fallback;
    }
    if (seconds <= 0)
        return fallback;
    // After qMin the value is at most 600, so the cast to int cannot lose digits.
    return int(qMin(seconds, qlonglong(most)));
}

// A failureLine set by replyOf(), serviceAnswerOnly() or answerAboutOrder() wins over the generic
// no-answer line. An answered reply reads as, for example, "Hata Kodu: 404 - Not Found".
QString Reply::errorLine() const
{
    if (!answered && !failureLine.isEmpty())
        return failureLine;
    if (!answered)
        return QStringLiteral("Hata: cevap alınamadı - ") + failure;
    return QStringLiteral("Hata Kodu: ") + QString::number(status) + QStringLiteral(" - ") + reason;
}

QString Reply::resultText() const
{
    return ok() ? body : errorLine();
}

// Only an ok reply is checked. Its trimmed body must start with '{', end with '}' and parse
// without errors to a JSON object, or the reply is turned into an unanswered one with an Unknown
// outcome.
Reply serviceAnswerOnly(Reply reply)
{
    if (!reply.ok())
        return reply;
    const QString trimmed = reply.body.trimmed();
    if (trimmed.startsWith(QLatin1Char('{')) && trimmed.endsWith(QLatin1Char('}'))) {
        const json::ReadResult read = json::readDocument(trimmed);
        if (read.errors.isEmpty() && read.value.isObject())
            return reply;
    }
    // What came may stand in front of an order the service took, or never
    // saw: the outcome is unknown, as after a lost answer.
    reply.answered = false;
    reply.noAnswer = Reply::NoAnswer::Unknown;
    reply.failure = QStringLiteral("hizmetin cevabı anlaşılamadı");
    // At most 80 characters are quoted, with CR and LF made spaces so the failure stays one line.
    // For example, an HTML page with reason OK gives "... - 200 OK: <html>...".
    QString shown = trimmed.left(80);
    shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    reply.failureLine = QStringLiteral("Hata: hizmetin cevabı anlaşılamadı - 200 %1: %2")
                            .arg(reply.reason, shown.isEmpty() ? QStringLiteral("(boş)") : shown);
    return reply;
}

// Returns a value only when the body is a JSON object whose order_code, trimmed, differs from
// orderCode, trimmed. For example, "A1" against {"order_code":" A2"} gives "A2", while "A1 "
// against "A1" gives nullopt. An unparseable body or one without the field raises no objection
// here.
std::optional<QString> otherOrderOf(const QString &body, const QString &orderCode)
{
    const json::ReadResult read = json::readDocument(body);
    if (!read.errors.isEmpty() || !read.value.isObject())
        return std::nullopt;
    const json::Object object = read.value.toObject();
    if (!object.contains(u"order_code"))
        return std::nullopt;
    const QString named = object.value(u"order_code").text().trimmed();
    if (named == orderCode.trimmed())
        return std::nullopt;
    return named;
}

Reply answerAboutOrder(Reply reply, const QString &orderCode)
{
    if (!reply.ok())
        return reply;
    const std::optional<QString> other = otherOrderOf(reply.body, orderCode);
    if (!other)
        return reply;
    reply.answered = false;
    reply.noAnswer = Reply::NoAnswer::Unknown;
    reply.failure = QStringLiteral("cevap başka siparişe ait");
    // The whole body goes into the line, so the person sees what the foreign answer said.
    reply.failureLine = QStringLiteral("Hata: cevap başka siparişe ait (%1): %2").arg(*other, reply.body);
    return reply;
}

PaycellClient::PaycellClient(QString settingsFile) : m_settingsFile(std::move(settingsFile))
{
    reloadAddress();
}

// Reads one snapshot of the settings, so the address and both time-outs come from the same state
// of the file.
void PaycellClient::reloadAddress()
{
    using zelta::settings::Key;
    const zelta::settings::Settings settings = zelta::settings::Settings(m_settingsFile).snapshot();
    m_baseAddress = settings.get(Key::ServiceAddress).trimmed();
    while (m_baseAddress.endsWith(QLatin1Char('/')))
        m_baseAddress.chop(1);
    m_timeoutMs = timeoutSecondsOf(settings.stored(Key::TimeoutSeconds)) * 1000;
    bool given = false;
    const int statusSeconds = settings.stored(Key::StatusTimeoutSeconds).trimmed().toInt(&given);
    // A given positive status time-out is capped at 60 s; otherwise the default applies. Either
    // way it never exceeds the general time-out: with 30 s general and 90 s status, 60000 and
    // 30000 give 30000 ms.
    m_statusTimeoutMs =
        qMin(m_timeoutMs, (given && statusSeconds > 0 ? qMin(statusSeconds, 60)
                                                      : zelta::settings::defaultOf(Key::StatusTimeoutSeconds).toInt())
                              * 1000);
    // Replacing the pool deletes the old one, which closes its kept connections. The new pool has
    // no session file until setSessionFile() is called again.
    m_pool = std::make_unique<http::ConnectionPool>();
}

// Records still held are flushed before the session is saved, and a failure can only be logged
// here.
PaycellClient::~PaycellClient()
{
    if (m_holding) {
        if (const Status written = writeHeldRecords(); !written)
            zelta::log::warning(QStringLiteral("son istek kaydı yazılamadı: ") + written.error());
    }
    m_pool->saveSession();
}

void PaycellClient::setSessionFile(const QString &path)
{
    m_pool->setSessionFile(path);
}

void PaycellClient::closeConnections()
{
    m_pool->closeAll();
}

namespace {

struct Prepared
{
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// The URL is a plain concatenation of the base address and the path. The body is encoded only when
// the request has one, so send() and start() can pass a null pointer for "no body" rather than an
// empty one.
Prepared prepare(const QString &baseAddress, const Request &request)
{
    Prepared p;
    p.url = baseAddress + request.path;
    for (const Header &h : request.headers)
        p.headers.append({h.name, h.value});
    if (request.body)
        p.body = request.body->toUtf8();
    return p;
}

// The transport's outcome as the console reads it; a request without an
// answer is logged (with the platform's own description).
Reply replyOf(const QByteArray &method, const QString &url, const http::Outcome &answer)
{
    Reply result;
    result.url = url;
    if (answer.reconnected)
        zelta::log::info(QStringLiteral("%1 %2: açık tutulan bağlantı kapanmış bulundu, istek yazılmadan; yeni "
                                        "bağlantıyla gönderildi")
                             .arg(QString::fromLatin1(method), url));
    if (answer.answered) {
        result.answered = true;
        result.status = answer.status;
        result.reason = QString::fromUtf8(answer.reason);
        result.body = QString::fromUtf8(answer.body);
        return result;
    }
    if (answer.failure == http::Outcome::Failure::InvalidHeader) {
        // For InvalidHeader, failureText holds the header's name, so the line tells which setting
        // to mend.
        result.failure = QStringLiteral("geçersiz başlık değeri (") + answer.failureText + QLatin1Char(')');
        result.failureLine = QStringLiteral("Hata: geçersiz başlık değeri (") + answer.failureText
                             + QStringLiteral("): satır sonu içeremez");
    } else {
        result.failure = failureCause(answer.failure);
        result.tooLarge = answer.failure == http::Outcome::Failure::TooLarge;
        if (result.tooLarge)
            result.failureLine = QStringLiteral("Hata: cevap çok büyük");
    }
    // True only when the request was written on a connection kept from an earlier request, for
    // example a Closed after writing on a reused connection.
    result.lostOnKeptConnection = answer.reusedConnection && answer.requestWritten;
    zelta::log::warning(
        QStringLiteral("%1 %2: cevap alınamadı (%3)").arg(QString::fromLatin1(method), url, answer.failureText));
    result.noAnswer = noAnswerOf(answer);
    return result;
}

// What a request waits for, in the window's words.
QString awaitedOf(const Request &request)
{
    struct Awaited
    {
        const char *method;
        const char *pathStart;
        const char *pathEnd;
        const char *what;
    };
    // The first match wins, so the order matters. The /print entry precedes the plain orders
    // entry, and the catch-all GET "/v1/" comes last. An empty pathEnd matches any ending. For
    // example, POST /v1/orders/55/print gives BİLGİ FİŞİ, and an unmatched request gives an empty
    // text.
    static constexpr Awaited Known[] = {
        {"POST", "/v1/auth", "", "YETKİLENDİRME"},
        {"GET", "/v1/pos/status/", "", "POS DURUMU"},
        {"POST", "/v1/orders", "/print", "BİLGİ FİŞİ"},
        {"POST", "/v1/orders", "", "SİPARİŞ"},
        {"POST", "/v1/payment/", "/start", "ÖDEME BAŞLATMA"},
        {"GET", "/v1/payment/", "", "ÖDEME SONUCU"},
        {"GET", "/v1/orders", "", "SİPARİŞ SORGUSU"},
        {"GET", "/v1/transactions", "", "İŞLEM SORGUSU"},
        {"POST", "/v1/category", "", "KATEGORİ"},
        {"GET", "/v1/", "", "LİSTE"},
    };
    for (const Awaited &a : Known) {
        if (request.method == a.method && request.path.startsWith(QLatin1String(a.pathStart))
            && request.path.endsWith(QLatin1String(a.pathEnd)))
            return QString::fromUtf8(a.what);
    }
    return QString();
}

} // namespace

PendingReply::~PendingReply() = default;

Reply PaycellClient::send(const Request &request)
{
    const Prepared p = prepare(m_baseAddress, request);
    // Set before the busy callback runs, so the window can read what is awaited and whether VAZGEÇ
    // applies.
    m_wait = Wait{awaitedOf(request), request.cancellable};
    if (m_busy)
        m_busy(true);
    http::Outcome answer;
    {
        QEventLoop loop;
        // Lives on the stack in this block, so it is deleted, with its connection handed back or
        // closed, before the reply is built.
        http::Exchange running(
            request.method, QUrl(p.url, QUrl::TolerantMode), p.headers, request.body ? &p.body : nullptr,
            request.timeoutMs > 0 ? request.timeoutMs : m_timeoutMs, request.maxAnswerBytes, nullptr, m_pool.get());
        QObject::connect(&running, &http::Exchange::finished, &loop, &QEventLoop::quit);
        // A wait that may be given up lets the person's input through (the
        // window lets only VAZGEÇ have it); any other holds it back.
        m_running = request.cancellable ? &running : nullptr;
        // An exchange that already finished skips the loop, since there may be nothing left to
        // quit it.
        if (!running.isFinished())
            loop.exec(request.cancellable ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        // Cleared while the exchange still exists, so cancelWait() never reaches a deleted one.
        m_running = nullptr;
        answer = running.outcome();
    }
    if (m_busy)
        m_busy(false);
    m_lastTimedOut = !answer.answered && answer.failure == http::Outcome::Failure::TimedOut;
    return replyOf(request.method, p.url, answer);
}

// Has an effect only during a cancellable send(). The cancelled exchange emits finished(), which
// quits the loop in send().
void PaycellClient::cancelWait()
{
    if (m_running)
        m_running->cancel();
}

// The caller owns the returned PendingReply, through `parent` or by itself. The pool must still
// exist when the exchange finishes.
PendingReply *PaycellClient::start(const Request &request, QObject *parent)
{
    const Prepared p = prepare(m_baseAddress, request);
    auto *pending = new PendingReply(parent);
    // The exchange belongs to the pending reply: deleting it closes the
    // connection.
    auto *exchange = new http::Exchange(
        request.method, QUrl(p.url, QUrl::TolerantMode), p.headers, request.body ? &p.body : nullptr,
        request.timeoutMs > 0 ? request.timeoutMs : m_timeoutMs, request.maxAnswerBytes, pending, m_pool.get());
    QObject::connect(exchange, &http::Exchange::finished, pending,
                     [pending, exchange, method = request.method, url = p.url] {
                         pending->m_reply = replyOf(method, url, exchange->outcome());
                         Q_EMIT pending->finished();
                     });
    return pending;
}

// Texts are cut to the recorded length first. A failed write is logged only the first time for
// this client, since m_recordFailed is never cleared here.
void PaycellClient::record(const QList<QPair<zelta::settings::Key, QString>> &values)
{
    QList<QPair<zelta::settings::Key, QString>> cut;
    for (const auto &[key, text] : values)
        cut.append({key, recordedText(text)});
    // The record is diagnostics: a request goes on without it, but the log
    // says once that the settings file takes no writes.
    if (const Status written = write(cut); !written) {
        if (!m_recordFailed)
            zelta::log::warning(QStringLiteral("son istek kaydı yazılamadı: ") + written.error());
        m_recordFailed = true;
    }
}

// When not holding, each call writes the settings file at once. When holding, the values join the
// batch at m_place if it names an existing one, or else start a new batch.
Status PaycellClient::write(const QList<QPair<zelta::settings::Key, QString>> &values)
{
    if (!m_holding)
        return zelta::settings::Settings(m_settingsFile).set(values);
    if (m_place >= 0 && m_place < m_held.size())
        m_held[m_place] += values;
    else
        m_held.append(values);
    return {};
}

// Reserves an empty batch so that values written later can still be placed ahead of batches
// appended meanwhile. Returns -1 when not holding.
int PaycellClient::reserveRecordPlace()
{
    if (!m_holding)
        return -1;
    m_held.append(QList<QPair<zelta::settings::Key, QString>>());
    return int(m_held.size() - 1);
}

// Holding stops before merging, so any write from here on goes straight to the file.
Status PaycellClient::writeHeldRecords()
{
    m_holding = false;
    m_place = -1;
    m_pool->saveSession();
    // Each key once, at the place it was first given, with its last value.
    QList<QPair<zelta::settings::Key, QString>> merged;
    // Example: held batches [(LastUrl,a),(LastStatus,200)] and [(LastStatus,0),(LastAnswer,x)]
    // merge to [(LastUrl,a),(LastStatus,0),(LastAnswer,x)].
    for (const auto &batch : std::exchange(m_held, {})) {
        for (const auto &value : batch) {
            const auto same = std::find_if(merged.begin(), merged.end(),
                                           [&value](const auto &held) { return held.first == value.first; });
            if (same == merged.end())
                merged.append(value);
            else
                same->second = value.second;
        }
    }
    // Nothing held means no write at all, so the file is not replaced for nothing.
    if (merged.isEmpty())
        return {};
    return zelta::settings::Settings(m_settingsFile).set(merged);
}

// Unlike record(), neither cut to the recorded length nor only logged: the Status goes back to the
// caller.
Status PaycellClient::recordToken(const QString &token, const QString &expiry)
{
    return write({{zelta::settings::Key::Token, token}, {zelta::settings::Key::TokenExpiry, expiry}});
}

// An unanswered reply records status "0" and its failure sentence in place of the reason.
QList<QPair<zelta::settings::Key, QString>> PaycellClient::statusRecord(const Reply &reply)
{
    using zelta::settings::Key;
    return {{Key::LastStatus, reply.answered ? QString::number(reply.status) : QStringLiteral("0")},
            {Key::LastStatusText, reply.answered ? reply.reason : reply.failure},
            {Key::LastUrl, reply.url}};
}

void PaycellClient::recordStatus(const Reply &reply)
{
    record(statusRecord(reply));
}

void PaycellClient::recordRequestText(const QString &text)
{
    record({{zelta::settings::Key::LastPostData, text}});
}

void PaycellClient::recordAnswer(const QString &text)
{
    record({{zelta::settings::Key::LastAnswer, text}});
}

PaycellClient::Logged PaycellClient::logged(const Request &request, const std::optional<QString> &requestText,
                                            const std::optional<QString> &refusalText)
{
    Logged out;
    out.reply = send(request);
    if (out.reply.ok())
        out.answerBox = out.reply.body;
    else
        out.answerBox = refusalText && out.reply.answered ? *refusalText : out.reply.errorLine();
    // The whole record in one write of the settings file (each write
    // replaces the file and waits for the disk).
    QList<QPair<zelta::settings::Key, QString>> values = statusRecord(out.reply);
    if (requestText)
        values.append({zelta::settings::Key::LastPostData, *requestText});
    values.append({zelta::settings::Key::LastAnswer, out.answerBox});
    record(values);
    return out;
}

// Nothing is recorded here. A failure fills the box with the URL, then the error line after two
// spaces, then the body after one space, each line ended by CRLF. The body is empty when no answer
// came.
PaycellClient::Logged PaycellClient::verbose(const Request &request)
{
    Logged out;
    out.reply = send(request);
    if (out.reply.ok()) {
        out.answerBox = out.reply.body;
    } else {
        const QLatin1String crlf("\r\n");
        out.answerBox = out.reply.url + crlf;
        out.answerBox += QStringLiteral(" ") + QStringLiteral(" ") + out.reply.errorLine() + crlf;
        out.answerBox += QStringLiteral(" ") + out.reply.body + crlf;
    }
    return out;
}

} // namespace zelta::paycell
