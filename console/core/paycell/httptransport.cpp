#include "httptransport.h"

#include "answerreader.h"

#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>

#include <limits>
#include <memory>
#include <optional>

namespace zelta::paycell::http {
namespace {

// The socket's error kinds, as the failures a person is told about.
struct SocketFailure
{
    QAbstractSocket::SocketError error;
    Outcome::Failure failure;
};
constexpr SocketFailure SocketFailures[] = {
    {QAbstractSocket::ConnectionRefusedError, Outcome::Failure::Refused},
    {QAbstractSocket::HostNotFoundError, Outcome::Failure::HostNotFound},
    {QAbstractSocket::SocketTimeoutError, Outcome::Failure::TimedOut},
    {QAbstractSocket::SslHandshakeFailedError, Outcome::Failure::Tls},
    {QAbstractSocket::SslInternalError, Outcome::Failure::Tls},
    {QAbstractSocket::SslInvalidUserDataError, Outcome::Failure::Tls},
    {QAbstractSocket::RemoteHostClosedError, Outcome::Failure::Closed},
    {QAbstractSocket::NetworkError, Outcome::Failure::Network},
    {QAbstractSocket::TemporaryError, Outcome::Failure::Network},
    {QAbstractSocket::SocketAccessError, Outcome::Failure::Network},
    {QAbstractSocket::SocketResourceError, Outcome::Failure::Network},
    {QAbstractSocket::ProxyAuthenticationRequiredError, Outcome::Failure::Proxy},
    {QAbstractSocket::ProxyConnectionRefusedError, Outcome::Failure::Proxy},
    {QAbstractSocket::ProxyConnectionClosedError, Outcome::Failure::Proxy},
    {QAbstractSocket::ProxyConnectionTimeoutError, Outcome::Failure::Proxy},
    {QAbstractSocket::ProxyNotFoundError, Outcome::Failure::Proxy},
    {QAbstractSocket::ProxyProtocolError, Outcome::Failure::Proxy},
};

Outcome::Failure failureOf(QAbstractSocket::SocketError e)
{
    for (const SocketFailure &f : SocketFailures) {
        if (f.error == e)
            return f.failure;
    }
    return Outcome::Failure::Other;
}

// The name of the first header whose name or value holds CR or LF; nothing
// when every line is whole.
std::optional<QByteArray> headerWithLineBreak(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    const auto breaksLine = [](const QByteArray &text) { return text.contains('\r') || text.contains('\n'); };
    for (const auto &h : headers) {
        if (breaksLine(h.first) || breaksLine(h.second))
            return h.first;
    }
    return std::nullopt;
}

// The request's target: the path ("/" when there is none) and the query.
QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

// The whole request as it goes out: the request line, Host (with the port
// when the address names one), the caller's headers in order,
// Content-Length when there is a body, Connection: close, and the body.
QByteArray requestBytes(const QByteArray &method, const QUrl &url, int port,
                        const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray *body)
{
    QByteArray request = method + ' ' + requestTarget(url) + " HTTP/1.1\r\n";
    request +=
        "Host: " + QUrl::toAce(url.host()) + (url.port() > 0 ? ':' + QByteArray::number(port) : QByteArray()) + "\r\n";
    for (const auto &h : headers)
        request += h.first + ": " + h.second + "\r\n";
    if (body)
        request += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
    request += "Connection: close\r\n\r\n";
    if (body)
        request += *body;
    return request;
}

} // namespace

qint64 rawAnswerLimit(qint64 maxBodyBytes)
{
    constexpr qint64 headRoom = 64 * 1024;
    const qint64 max = std::numeric_limits<qint64>::max();
    if (maxBodyBytes > (max - headRoom) / 5 * 4)
        return max;
    return maxBodyBytes + maxBodyBytes / 4 + headRoom;
}

// The state of one exchange: the socket, what was received and, once
// finished, the outcome. The socket's signals reach it until it finishes.
class ExchangeState
{
public:
    ExchangeState(Exchange *owner, int timeoutMs, qint64 maxBodyBytes)
        : m_owner(owner)
        , m_timeoutMs(timeoutMs)
        , m_maxBodyBytes(maxBodyBytes)
        , m_rawLimit(rawAnswerLimit(maxBodyBytes))
    {}
    // A connection closed while its exchange is deleted reports nothing.
    ~ExchangeState()
    {
        finished = true;
        if (m_socket)
            m_socket->abort();
    }

    void start(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
               const QByteArray *body);

    bool finished = false;
    Outcome outcome;

private:
    void failSoon(Outcome::Failure failure, const QString &text);
    void connectSignals();
    bool read(bool closed);
    void finish();

    Exchange *m_owner;
    int m_timeoutMs;
    qint64 m_maxBodyBytes;
    qint64 m_rawLimit;
    QByteArray m_request;
    bool m_headOnly = false;
    bool m_tls = false;
    // A QSslSocket only for https: making one loads the TLS library, which a
    // plain http exchange (the stand-in service, a local proxy) never needs.
    std::unique_ptr<QTcpSocket> m_socket;
    QTimer m_deadline;
    QByteArray m_received;
    AnswerState m_answer;
    bool m_timedOut = false;
    QAbstractSocket::SocketError m_socketError = QAbstractSocket::UnknownSocketError;
};

void ExchangeState::start(const QByteArray &method, const QUrl &url,
                          const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray *body)
{
    if (const std::optional<QByteArray> name = headerWithLineBreak(headers)) {
        failSoon(Outcome::Failure::InvalidHeader, QString::fromUtf8(*name));
        return;
    }
    m_tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!m_tls && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        failSoon(Outcome::Failure::BadAddress, QStringLiteral("desteklenmeyen adres: ") + url.toString());
        return;
    }
    const int port = url.port(m_tls ? 443 : 80);
    m_request = requestBytes(method, url, port, headers, body);
    m_headOnly = method == "HEAD";
    if (m_tls)
        m_socket = std::make_unique<QSslSocket>();
    else
        m_socket = std::make_unique<QTcpSocket>();
    connectSignals();
    m_deadline.start(m_timeoutMs);
    if (m_tls)
        static_cast<QSslSocket *>(m_socket.get())->connectToHostEncrypted(url.host(), quint16(port));
    else
        m_socket->connectToHost(url.host(), quint16(port));
}

// A request that fails before any connection still reports from the event
// loop, as every other outcome does.
void ExchangeState::failSoon(Outcome::Failure failure, const QString &text)
{
    outcome.failure = failure;
    outcome.failureText = text;
    QTimer::singleShot(0, m_owner, [this] { finish(); });
}

// The socket's and the deadline's signals, each of which may finish the
// exchange. The request goes out once the connection is up (for TLS, once
// it is encrypted).
void ExchangeState::connectSignals()
{
    QTcpSocket *socket = m_socket.get();
    if (m_tls)
        QObject::connect(static_cast<QSslSocket *>(socket), &QSslSocket::encrypted, m_owner, [this] { m_socket->write(m_request); });
    else
        QObject::connect(socket, &QTcpSocket::connected, m_owner, [this] { m_socket->write(m_request); });
    QObject::connect(socket, &QTcpSocket::readyRead, m_owner, [this] {
        if (!finished && read(false))
            finish();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, m_owner, [this] {
        if (!finished) {
            read(true);
            finish();
        }
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, m_owner, [this](QAbstractSocket::SocketError e) {
        if (finished)
            return;
        if (e == QAbstractSocket::RemoteHostClosedError && read(true)) {
            finish();
            return;
        }
        m_socketError = e;
        finish();
    });
    m_deadline.setSingleShot(true);
    QObject::connect(&m_deadline, &QTimer::timeout, m_owner, [this] {
        if (finished)
            return;
        m_timedOut = true;
        finish();
    });
}

// Reads what arrived; true once the answer is whole or can never be.
// Never more than the raw limit is taken from the socket: past it the
// answer is TooLarge and the connection is closed unread.
bool ExchangeState::read(bool closed)
{
    // (read() sizes its buffer by the count asked for: ask for no more
    // than is there.)
    m_received += m_socket->read(qMin(m_socket->bytesAvailable(), m_rawLimit + 1 - m_received.size()));
    if (m_received.size() > m_rawLimit) {
        m_answer = AnswerState{AnswerState::Kind::TooLarge, {}, QStringLiteral("cevap çok büyük")};
        return true;
    }
    m_answer = continueAnswer(m_received, closed, m_headOnly, m_maxBodyBytes, std::move(m_answer));
    return m_answer.kind != AnswerState::Kind::Incomplete;
}

void ExchangeState::finish()
{
    if (finished)
        return;
    finished = true;
    m_deadline.stop();
    if (m_socket)
        m_socket->abort();
    if (outcome.failure != Outcome::Failure::None) {
        // failed before any connection: said already
    } else if (m_answer.kind == AnswerState::Kind::Complete) {
        outcome.answered = true;
        outcome.status = m_answer.answer.status;
        outcome.reason = m_answer.answer.reason;
        outcome.headers = m_answer.answer.headers;
        outcome.body = m_answer.answer.body;
    } else if (m_answer.kind == AnswerState::Kind::TooLarge) {
        outcome.failure = Outcome::Failure::TooLarge;
        outcome.failureText = QStringLiteral("%1 bayttan fazla").arg(m_maxBodyBytes);
    } else if (m_answer.kind == AnswerState::Kind::Malformed) {
        outcome.failure = Outcome::Failure::Unreadable;
        outcome.failureText = QStringLiteral("okunamayan cevap: ") + m_answer.error;
    } else if (m_timedOut) {
        outcome.failure = Outcome::Failure::TimedOut;
        outcome.failureText = QStringLiteral("%1 sn içinde cevap gelmedi").arg(m_timeoutMs / 1000.0);
    } else if (m_socketError != QAbstractSocket::UnknownSocketError) {
        outcome.failure = failureOf(m_socketError);
        outcome.failureText = m_socket->errorString();
    } else {
        outcome.failure = Outcome::Failure::Closed;
        outcome.failureText = QStringLiteral("bağlantı cevap tamamlanmadan kapandı");
    }
    Q_EMIT m_owner->finished();
}

Exchange::Exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                   const QByteArray *body, int timeoutMs, qint64 maxBodyBytes, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<ExchangeState>(this, timeoutMs, maxBodyBytes))
{
    d->start(method, url, headers, body);
}

Exchange::~Exchange() = default;

bool Exchange::isFinished() const
{
    return d->finished;
}

const Outcome &Exchange::outcome() const
{
    return d->outcome;
}

Outcome exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                 const QByteArray *body, int timeoutMs, qint64 maxBodyBytes)
{
    QEventLoop loop;
    Exchange running(method, url, headers, body, timeoutMs, maxBodyBytes);
    QObject::connect(&running, &Exchange::finished, &loop, &QEventLoop::quit);
    if (!running.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return running.outcome();
}

} // namespace zelta::paycell::http
