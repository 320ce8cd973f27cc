#include "httptransport.h"

#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>

namespace http {
namespace {

// Reads an answer from the bytes received so far; `complete` tells whether
// the answer is whole. `closed` says the server has closed the connection.
class AnswerParser
{
public:
    // Returns true once the answer is whole (or can never be).
    bool feed(const QByteArray &bytes, bool closed)
    {
        m_buffer += bytes;
        for (;;) {
            if (!m_headDone) {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return closed;
                if (!parseHead(m_buffer.left(end)))
                    return true;
                m_buffer.remove(0, end + 4);
                if (m_result.status >= 100 && m_result.status < 200) { // interim answer
                    m_result = Result();
                    continue;
                }
                m_headDone = true;
            }
            if (m_chunked)
                return decodeChunks(closed);
            if (m_length >= 0) {
                if (m_buffer.size() >= m_length) {
                    m_result.body = m_buffer.left(m_length);
                    m_result.answered = true;
                    return true;
                }
                return closed;
            }
            if (closed) { // no length: the body runs to the end of the connection
                m_result.body = m_buffer;
                m_result.answered = true;
                return true;
            }
            return false;
        }
    }

    bool noBody() { return m_result.status == 204 || m_result.status == 304 || m_headOnly; }
    void setHeadOnly(bool headOnly) { m_headOnly = headOnly; }
    Result &result() { return m_result; }

private:
    bool parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray statusLine = lines.value(0).trimmed();
        if (!statusLine.startsWith("HTTP/"))
            return false;
        const qsizetype sp1 = statusLine.indexOf(' ');
        if (sp1 < 0)
            return false;
        const qsizetype sp2 = statusLine.indexOf(' ', sp1 + 1);
        bool ok = false;
        m_result.status = statusLine.mid(sp1 + 1, sp2 < 0 ? -1 : sp2 - sp1 - 1).toInt(&ok);
        if (!ok)
            return false;
        m_result.reason = sp2 < 0 ? QByteArray() : statusLine.mid(sp2 + 1);
        m_length = -1;
        m_chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            m_result.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                m_length = value.toLongLong();
            else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                m_chunked = value.toLower().contains("chunked");
        }
        if (noBody())
            m_length = 0;
        return true;
    }

    bool decodeChunks(bool closed)
    {
        for (;;) {
            const qsizetype lineEnd = m_buffer.indexOf("\r\n", m_chunkPos);
            if (lineEnd < 0)
                return closed;
            bool ok = false;
            const QByteArray sizeText = m_buffer.mid(m_chunkPos, lineEnd - m_chunkPos).split(';').value(0).trimmed();
            const qlonglong size = sizeText.toLongLong(&ok, 16);
            if (!ok || size < 0)
                return true; // malformed: never whole
            if (size == 0) {
                m_result.answered = true;
                return true;
            }
            if (m_buffer.size() < lineEnd + 2 + size + 2)
                return closed;
            m_result.body += m_buffer.mid(lineEnd + 2, size);
            m_chunkPos = lineEnd + 2 + size + 2;
        }
    }

    QByteArray m_buffer;
    Result m_result;
    bool m_headDone = false;
    bool m_headOnly = false;
    bool m_chunked = false;
    qlonglong m_length = -1;
    qsizetype m_chunkPos = 0;
};

Result::Failure failureOf(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return Result::Failure::Refused;
    case QAbstractSocket::HostNotFoundError:
        return Result::Failure::HostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return Result::Failure::TimedOut;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return Result::Failure::Tls;
    case QAbstractSocket::RemoteHostClosedError:
        return Result::Failure::Closed;
    default:
        return Result::Failure::Other;
    }
}

} // namespace

Result exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                const QByteArray *body, int timeoutMs)
{
    Result failed;
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!tls && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        failed.failure = Result::Failure::Other;
        failed.failureText = QStringLiteral("unsupported address: ") + url.toString();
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
    AnswerParser parser;
    parser.setHeadOnly(method == "HEAD");
    QEventLoop loop;
    bool done = false;
    bool timedOut = false;
    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    auto finish = [&] {
        done = true;
        loop.quit();
    };

    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        if (!tls)
            socket.write(request);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        if (!done && parser.feed(socket.readAll(), false))
            finish();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        if (!done) {
            parser.feed(socket.readAll(), true);
            finish();
        }
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        if (done)
            return;
        if (e == QAbstractSocket::RemoteHostClosedError) {
            parser.feed(socket.readAll(), true);
            if (parser.result().answered) {
                finish();
                return;
            }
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

    Result result = parser.result();
    if (result.answered)
        return result;
    result = Result();
    if (timedOut) {
        result.failure = Result::Failure::TimedOut;
        result.failureText = QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000.0);
    } else if (socketError != QAbstractSocket::UnknownSocketError) {
        result.failure = failureOf(socketError);
        result.failureText = socket.errorString();
    } else {
        result.failure = Result::Failure::Closed;
        result.failureText = QStringLiteral("the connection closed before the answer was complete");
    }
    return result;
}

} // namespace http
