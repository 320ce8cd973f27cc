#include "httptransport.h"

#include "answerreader.h"

#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>

#include <limits>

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

} // namespace

qint64 rawAnswerLimit(qint64 maxBodyBytes)
{
    constexpr qint64 headRoom = 64 * 1024;
    const qint64 max = std::numeric_limits<qint64>::max();
    if (maxBodyBytes > (max - headRoom) / 5 * 4)
        return max;
    return maxBodyBytes + maxBodyBytes / 4 + headRoom;
}

Outcome exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                 const QByteArray *body, int timeoutMs, qint64 maxBodyBytes)
{
    Outcome failed;
    for (const auto &h : headers) {
        if (h.first.contains('\r') || h.first.contains('\n') || h.second.contains('\r') || h.second.contains('\n')) {
            failed.failure = Outcome::Failure::InvalidHeader;
            failed.failureText = QString::fromUtf8(h.first);
            return failed;
        }
    }
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!tls && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        failed.failure = Outcome::Failure::BadAddress;
        failed.failureText = QStringLiteral("desteklenmeyen adres: ") + url.toString();
        return failed;
    }
    const int port = url.port(tls ? 443 : 80);
    const QString host = url.host();

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();

    QByteArray request = method + ' ' + target + " HTTP/1.1\r\n";
    request += "Host: " + QUrl::toAce(host) + (url.port() > 0 ? ':' + QByteArray::number(port) : QByteArray()) + "\r\n";
    for (const auto &h : headers)
        request += h.first + ": " + h.second + "\r\n";
    if (body)
        request += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
    request += "Connection: close\r\n\r\n";
    if (body)
        request += *body;

    QSslSocket socket;
    const bool headOnly = method == "HEAD";
    QByteArray received;
    const qint64 rawLimit = rawAnswerLimit(maxBodyBytes);
    AnswerState answer;
    QEventLoop loop;
    bool done = false;
    bool timedOut = false;
    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    auto finish = [&] {
        done = true;
        loop.quit();
    };
    // Reads what arrived; true once the answer is whole or can never be.
    // Never more than rawLimit bytes are taken from the socket: past it the
    // answer is TooLarge and the connection is closed unread.
    auto read = [&](bool closed) {
        // (read() sizes its buffer by the count asked for: ask for no more
        // than is there.)
        received += socket.read(qMin(socket.bytesAvailable(), rawLimit + 1 - received.size()));
        if (received.size() > rawLimit) {
            answer = AnswerState{AnswerState::Kind::TooLarge, {}, QStringLiteral("cevap çok büyük")};
            return true;
        }
        answer = continueAnswer(received, closed, headOnly, maxBodyBytes, std::move(answer));
        return answer.kind != AnswerState::Kind::Incomplete;
    };

    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        if (!tls)
            socket.write(request);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        if (!done && read(false))
            finish();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        if (!done) {
            read(true);
            finish();
        }
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        if (done)
            return;
        if (e == QAbstractSocket::RemoteHostClosedError && read(true)) {
            finish();
            return;
        }
        socketError = e;
        finish();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        finish();
    });
    deadline.start(timeoutMs);

    if (tls)
        socket.connectToHostEncrypted(host, quint16(port));
    else
        socket.connectToHost(host, quint16(port));
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    socket.abort();

    Outcome result;
    if (answer.kind == AnswerState::Kind::Complete) {
        result.answered = true;
        result.status = answer.answer.status;
        result.reason = answer.answer.reason;
        result.headers = answer.answer.headers;
        result.body = answer.answer.body;
        return result;
    }
    if (answer.kind == AnswerState::Kind::TooLarge) {
        result.failure = Outcome::Failure::TooLarge;
        result.failureText = QStringLiteral("%1 bayttan fazla").arg(maxBodyBytes);
        return result;
    }
    if (answer.kind == AnswerState::Kind::Malformed) {
        result.failure = Outcome::Failure::Unreadable;
        result.failureText = QStringLiteral("okunamayan cevap: ") + answer.error;
        return result;
    }
    if (timedOut) {
        result.failure = Outcome::Failure::TimedOut;
        result.failureText = QStringLiteral("%1 sn içinde cevap gelmedi").arg(timeoutMs / 1000.0);
    } else if (socketError != QAbstractSocket::UnknownSocketError) {
        result.failure = failureOf(socketError);
        result.failureText = socket.errorString();
    } else {
        result.failure = Outcome::Failure::Closed;
        result.failureText = QStringLiteral("bağlantı cevap tamamlanmadan kapandı");
    }
    return result;
}

} // namespace zelta::paycell::http
