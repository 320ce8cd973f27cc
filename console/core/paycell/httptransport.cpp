// recv() on a kept connection's socket; winsock2.h before
// anything that might bring windows.h.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "httptransport.h"

#include "answerreader.h"

#include "log/log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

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
// Content-Length when there is a body, Connection: close unless the
// connection is to be kept, and the body.
QByteArray requestBytes(const QByteArray &method, const QUrl &url, int port,
                        const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray *body, bool keep)
{
    QByteArray request = method + ' ' + requestTarget(url) + " HTTP/1.1\r\n";
    request +=
        "Host: " + QUrl::toAce(url.host()) + (url.port() > 0 ? ':' + QByteArray::number(port) : QByteArray()) + "\r\n";
    for (const auto &h : headers)
        request += h.first + ": " + h.second + "\r\n";
    if (body)
        request += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
    request += keep ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("Connection: close\r\n\r\n");
    if (body)
        request += *body;
    return request;
}

// A kept connection is idle at most this long when the server does not say
// (Keep-Alive: timeout=N) how long it keeps one.
constexpr int DefaultKeptMs = 15000;
// Given up this much before the server's own idle limit, so that a request
// does not meet the server closing the connection on the way.
constexpr int KeptMarginMs = 1000;

// The value of header `name` in `headers` (the first), case-insensitive.
QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>> &headers, const char *name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// How long the connection that carried `received` (a whole answer) may be
// kept idle for the next request; nothing when it may not be kept: an
// answer other than HTTP/1.1, one that asks to close, one delimited by the
// end of the connection, or bytes beyond the answer.
std::optional<int> keptFor(const QByteArray &received, const Answer &answer)
{
    if (!received.startsWith("HTTP/1.1 "))
        return std::nullopt;
    const QList<QByteArray> connection = headerValue(answer.headers, "Connection").toLower().split(',');
    for (const QByteArray &option : connection) {
        if (option.trimmed() == "close")
            return std::nullopt;
    }
    const bool chunked = headerValue(answer.headers, "Transfer-Encoding").toLower().contains("chunked");
    if (chunked ? !received.endsWith("0\r\n\r\n") : headerValue(answer.headers, "Content-Length").isEmpty())
        return std::nullopt;
    if (!chunked && !received.endsWith("\r\n\r\n" + answer.body))
        return std::nullopt;
    int keptMs = DefaultKeptMs;
    for (const QByteArray &parameter : headerValue(answer.headers, "Keep-Alive").split(',')) {
        const QByteArray p = parameter.trimmed().toLower();
        if (p.startsWith("timeout="))
            keptMs = qMin(keptMs, p.mid(8).toInt() * 1000);
    }
    keptMs -= KeptMarginMs;
    if (keptMs <= 0)
        return std::nullopt;
    return keptMs;
}

// Whether the open connection `socket` can carry a request now: still
// connected, nothing read that nobody asked for, and nothing waiting unread
// in the system's buffer either (a server's close, or bytes of its own).
// Asked right before writing, so that a connection the server closed while
// it was idle is known to be closed before any byte of a request left.
bool fitForRequest(QTcpSocket &socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0 || socket.bytesToWrite() > 0)
        return false;
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return false;
    char byte = 0;
    // Qt's sockets do not block: no byte and no end gives -1 (would block).
#ifdef Q_OS_WIN
    const int peeked = ::recv(SOCKET(descriptor), &byte, 1, MSG_PEEK);
#else
    const auto peeked = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
#endif
    return peeked < 0;
}

// The TLS session file's first line and its form: the address, then the
// session in Base64.
constexpr char SessionFileHead[] = "zelta-tls-oturum 1";

} // namespace

// What a ConnectionPool keeps.
class PoolState
{
public:
    struct Kept
    {
        QString key; // "scheme://host:port"
        std::unique_ptr<QTcpSocket> socket;
        QDeadlineTimer usableUntil;
    };

    explicit PoolState(ConnectionPool *owner) : m_owner(owner) {}

    // A kept connection to `key` that can carry a request now, if any;
    // `*foundClosed` tells whether one was there but no longer fit.
    std::unique_ptr<QTcpSocket> take(const QString &key, bool *foundClosed)
    {
        bool sawUnfit = false;
        std::unique_ptr<QTcpSocket> found;
        for (auto it = kept.begin(); it != kept.end();) {
            const bool usable = !it->usableUntil.hasExpired() && fitForRequest(*it->socket);
            if (it->key == key && !found) {
                if (usable)
                    found = std::move(it->socket);
                else
                    sawUnfit = true;
            }
            if (!usable || !it->socket) {
                if (it->socket)
                    it->socket->abort();
                it = kept.erase(it);
            } else {
                ++it;
            }
        }
        *foundClosed = !found && sawUnfit;
        return found;
    }

    void give(const QString &key, std::unique_ptr<QTcpSocket> socket, int keptMs)
    {
        socket->disconnect(); // from the exchange that used it
        if (auto *tls = qobject_cast<QSslSocket *>(socket.get()))
            watchSessions(tls, key);
        kept.push_back(Kept{key, std::move(socket), QDeadlineTimer(keptMs)});
    }

    // The TLS configuration of a new connection to `key`: the platform's,
    // with the session kept for `key` to resume.
    QSslConfiguration tlsConfiguration(const QString &key) const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        if (sessionKey == key && !session.isEmpty())
            configuration.setSessionTicket(session);
        return configuration;
    }

    // Keeps the session tickets the server of `socket` sends (TLS 1.3 sends
    // them after the handshake, TLS 1.2 within it).
    void watchSessions(QSslSocket *socket, const QString &key)
    {
        auto keep = [this, socket, key] {
            const QByteArray ticket = socket->sslConfiguration().sessionTicket();
            if (ticket.isEmpty() || (ticket == session && key == sessionKey))
                return;
            session = ticket;
            sessionKey = key;
            sessionChanged = true;
        };
        QObject::connect(socket, &QSslSocket::newSessionTicketReceived, m_owner, keep);
        QObject::connect(socket, &QSslSocket::encrypted, m_owner, keep);
    }

    void closeAll()
    {
        for (Kept &k : kept)
            k.socket->abort();
        kept.clear();
    }

    ConnectionPool *m_owner;
    std::vector<Kept> kept;
    QString sessionFile;
    QString sessionKey;
    QByteArray session;
    bool sessionChanged = false;
    int made = 0;
};

ConnectionPool::ConnectionPool(QObject *parent) : QObject(parent), d(std::make_unique<PoolState>(this))
{}

ConnectionPool::~ConnectionPool()
{
    d->closeAll();
}

void ConnectionPool::setSessionFile(const QString &path)
{
    d->sessionFile = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    if (lines.size() < 3 || lines.at(0) != SessionFileHead)
        return;
    d->sessionKey = QString::fromUtf8(lines.at(1));
    d->session = QByteArray::fromBase64(lines.at(2));
}

bool ConnectionPool::saveSession()
{
    if (!d->sessionChanged || d->sessionFile.isEmpty())
        return true;
    QSaveFile file(d->sessionFile);
    bool written = file.open(QIODevice::WriteOnly);
    // Owner-only before the session is in it.
    written = written && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    written =
        written
        && file.write(QByteArray(SessionFileHead) + '\n' + d->sessionKey.toUtf8() + '\n' + d->session.toBase64() + '\n')
               > 0;
    written = written && file.commit();
    if (!written) {
        log::warning(QStringLiteral("TLS oturum dosyası %1 yazılamadı: %2")
                         .arg(QDir::toNativeSeparators(d->sessionFile), file.errorString()));
        return false;
    }
    d->sessionChanged = false;
    return true;
}

void ConnectionPool::closeAll()
{
    d->closeAll();
}

int ConnectionPool::connectionsMade() const
{
    return d->made;
}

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
    ExchangeState(Exchange *owner, int timeoutMs, qint64 maxBodyBytes, ConnectionPool *pool)
        : m_owner(owner)
        , m_pool(pool)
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

    void cancel()
    {
        if (finished)
            return;
        m_cancelled = true;
        finish();
    }

private:
    void failSoon(Outcome::Failure failure, const QString &text);
    // Writes the request on a kept connection, or makes a new one.
    void connect(const QUrl &url, int port);
    void connectSignals();
    void writeRequest()
    {
        outcome.requestWritten = true;
        m_socket->write(m_request);
    }
    // Gives the connection back to the pool when the server keeps it.
    void keepConnection();
    bool read(bool closed);
    void finish();

    Exchange *m_owner;
    ConnectionPool *m_pool;
    QString m_key; // the pool's name of the connection: "scheme://host:port"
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
    bool m_cancelled = false;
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
    m_request = requestBytes(method, url, port, headers, body, m_pool != nullptr);
    m_headOnly = method == "HEAD";
    connect(url, port);
}

void ExchangeState::connect(const QUrl &url, int port)
{
    m_key = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
            + QString::number(port);
    if (m_pool) {
        m_socket = m_pool->d->take(m_key, &outcome.reconnected);
        if (m_socket) {
            outcome.reusedConnection = true;
            connectSignals();
            m_deadline.start(m_timeoutMs);
            writeRequest();
            return;
        }
        ++m_pool->d->made;
    }
    if (m_tls) {
        auto tls = std::make_unique<QSslSocket>();
        if (m_pool) {
            tls->setSslConfiguration(m_pool->d->tlsConfiguration(m_key));
            m_pool->d->watchSessions(tls.get(), m_key);
        }
        m_socket = std::move(tls);
    } else {
        m_socket = std::make_unique<QTcpSocket>();
    }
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
        QObject::connect(static_cast<QSslSocket *>(socket), &QSslSocket::encrypted, m_owner,
                         [this] { writeRequest(); });
    else
        QObject::connect(socket, &QTcpSocket::connected, m_owner, [this] { writeRequest(); });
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
    keepConnection();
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
    } else if (m_cancelled) {
        outcome.failure = Outcome::Failure::Cancelled;
        outcome.failureText = QStringLiteral("vazgeçildi");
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
    if (!outcome.answered && outcome.reusedConnection)
        outcome.failureText += QStringLiteral(" (açık tutulan bağlantıda, istek yazıldıktan sonra)");
    Q_EMIT m_owner->finished();
}

void ExchangeState::keepConnection()
{
    if (!m_pool || !m_socket || m_answer.kind != AnswerState::Kind::Complete || m_headOnly
        || m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesAvailable() > 0)
        return;
    if (const std::optional<int> keptMs = keptFor(m_received, m_answer.answer))
        m_pool->d->give(m_key, std::move(m_socket), *keptMs);
}

Exchange::Exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                   const QByteArray *body, int timeoutMs, qint64 maxBodyBytes, QObject *parent, ConnectionPool *pool)
    : QObject(parent)
    , d(std::make_unique<ExchangeState>(this, timeoutMs, maxBodyBytes, pool))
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

void Exchange::cancel()
{
    d->cancel();
}

Outcome exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                 const QByteArray *body, int timeoutMs, qint64 maxBodyBytes, ConnectionPool *pool)
{
    QEventLoop loop;
    Exchange running(method, url, headers, body, timeoutMs, maxBodyBytes, nullptr, pool);
    QObject::connect(&running, &Exchange::finished, &loop, &QEventLoop::quit);
    if (!running.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return running.outcome();
}

} // namespace zelta::paycell::http
