// setsockopt() to reset a connection; winsock2.h before
// anything that might bring windows.h.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "scriptedhttpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace zelta::testing {

QByteArray ScriptedHttpServer::Received::header(const QByteArray &name) const
{
    // The first header with a matching name wins when a name was sent twice; a missing one gives
    // an empty array.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QList<QByteArray> ScriptedHttpServer::Received::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &h : headers)
        names << h.first;
    return names;
}

ScriptedHttpServer::Answer::Answer(const QByteArray &raw, bool drop, bool hang) : close(!hang)
{
    // With `drop` no bytes are queued but `close` stays true, so the connection closes unanswered;
    // with `hang` `close` is false as well, so it stays open and silent.
    if (!drop && !hang && !raw.isEmpty())
        pieces.append(Piece{raw});
}

ScriptedHttpServer::ScriptedHttpServer(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onConnection);
}

QString ScriptedHttpServer::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ScriptedHttpServer::enqueue(int status, const QByteArray &reason, const QByteArray &body,
                                 const QByteArray &contentType)
{
    // Status 200, reason "OK" and body "{}" give a status line, Content-Type, "Content-Length: 2",
    // "Connection: close", an empty line, then "{}".
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    raw += "Content-Type: " + contentType + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n";
    raw += body;
    enqueue(Answer{raw});
}

ScriptedHttpServer::Answer ScriptedHttpServer::keptAlive(int status, const QByteArray &body, bool thenClose)
{
    Answer answer{"HTTP/1.1 " + QByteArray::number(status)
                  + " Status\r\nContent-Type: application/json\r\n"
                    "Content-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\n\r\n"
                  + body};
    // The Answer(raw) constructor leaves `close` true, so it is set here from `thenClose`.
    answer.close = thenClose;
    return answer;
}

ScriptedHttpServer::Answer ScriptedHttpServer::inPieces(const QByteArray &raw, int pieceSize, int pauseMs)
{
    Answer answer;
    // Ten bytes with a pieceSize of 4 give pieces of 4, 4 and 2 bytes, each followed by `pauseMs`.
    for (qsizetype at = 0; at < raw.size(); at += pieceSize)
        answer.pieces.append(Piece{raw.mid(at, pieceSize), pauseMs});
    return answer;
}

QByteArray ScriptedHttpServer::head(const QByteArray &status, const QByteArray &headerLines)
{
    // No Content-Length is added; the caller's header lines and any body it appends decide how the
    // client reads the answer.
    return "HTTP/1.0 " + status + "\r\n" + headerLines + "\r\n";
}

QList<QByteArray> ScriptedHttpServer::requests() const
{
    QList<QByteArray> requests;
    for (const Received &r : m_received)
        requests << r.raw;
    return requests;
}

void ScriptedHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        // Parenting each socket to the server ends it with the server; deleteLater on disconnect
        // frees it sooner.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Bytes arrive over several readyRead signals, so the partial request is kept on the socket in
    // a "buffer" property until it is whole.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Received r;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    r.requestLine = lines.value(0).trimmed();
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        // The value as sent, blanks at its end included (tokens are compared
        // with and without them).
        QByteArray value = line.mid(colon + 1);
        // Only the blanks before the value are removed; trailing blanks are kept as sent.
        while (value.startsWith(' '))
            value.remove(0, 1);
        r.headers.append({line.left(colon), value});
        if (line.left(colon).compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = line.mid(colon + 1).trimmed().toLongLong();
    }
    // A head ending at 100 with a Content-Length of 20 needs 100 + 4 + 20 = 124 bytes before the
    // request counts.
    if (buffer.size() < headEnd + 4 + contentLength)
        return; // the body is not complete yet
    r.raw = buffer.left(headEnd + 4 + contentLength);
    r.body = buffer.mid(headEnd + 4, contentLength);
    // The buffer is cleared, so any bytes beyond this request are dropped with it.
    socket->setProperty("buffer", QByteArray());
    m_received.append(r);

    // With nothing queued the request still gets an answer: a 500 that closes the connection.
    const Answer answer =
        m_answers.isEmpty()
            ? Answer{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}
            : m_answers.takeFirst();
    if (answer.onRequest)
        answer.onRequest(r.raw);
    play(socket, answer, 0);
}

void ScriptedHttpServer::play(QTcpSocket *socket, const Answer &answer, qsizetype index)
{
    for (; index < answer.pieces.size(); ++index) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        const Piece &piece = answer.pieces.at(index);
        // A piece whose condition does not hold yet is retried every 5 ms from the same index,
        // with the answer copied into the timer.
        if (piece.when && !piece.when()) {
            // The QPointer turns into null if the socket was deleted after disconnecting, so a
            // late timer writes nothing.
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(5, this, [this, guarded, answer, index] {
                if (guarded)
                    play(guarded, answer, index);
            });
            return;
        }
        write(socket, piece.data);
        socket->flush();
        // After a pause, play resumes at the next piece.
        if (piece.pauseMs > 0) {
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(piece.pauseMs, this, [this, guarded, answer, index] {
                if (guarded)
                    play(guarded, answer, index + 1);
            });
            return;
        }
    }
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!answer.repeat.isEmpty()) {
        // Keep a few copies in flight; stop when the client has closed.
        auto more = [this, socket, repeat = answer.repeat] {
            // Writing stops while four copies are still queued or once RepeatLimit (256 MiB) bytes
            // were sent in all; each bytesWritten signal tops the queue up again.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * repeat.size()
                   && m_bytesSent < RepeatLimit)
                write(socket, repeat);
        };
        connect(socket, &QTcpSocket::bytesWritten, this, more);
        more();
        return;
    }
    if (answer.reset) {
        // Closed with unread bytes or a zero linger, a socket resets.
        struct linger immediately = {1, 0};
#ifdef Q_OS_WIN
        ::setsockopt(SOCKET(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                     reinterpret_cast<const char *>(&immediately), sizeof immediately);
#else
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
#endif
        socket->abort();
        return;
    }
    // Without `close` the connection stays open after the last piece.
    if (answer.close)
        socket->disconnectFromHost();
}

void ScriptedHttpServer::write(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    // The count includes bytes handed to the socket that the client may not have read yet.
    m_bytesSent += bytes.size();
}

} // namespace zelta::testing
