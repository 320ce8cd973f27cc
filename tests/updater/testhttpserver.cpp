/*
 * Serves scripted HTTP answers on loopback. onConnection adopts each new socket, onReadyRead
 * gathers bytes until the request head's blank line, records that head and takes the next queued
 * Answer, and play writes the answer's pieces one after another. Pauses between pieces go through
 * single-shot timers owned by this object, each holding a QPointer, so a socket deleted after it
 * disconnects ends the chain quietly. Each socket's own state lives in its dynamic properties
 * "buffer" and "answered", so a connection is answered once and later bytes on it are drained.
 */
#include "testhttpserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace zelta::testing {

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system choose a free port, which port() and url() then report.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
}

QString TestHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

TestHttpServer::Answer TestHttpServer::inPieces(const QByteArray &raw, int pieceSize, int pauseMs)
{
    Answer answer;
    // Cuts the bytes in order, with the last piece possibly shorter: 10 bytes with pieceSize 4
    // give pieces of 4, 4 and 2 bytes. An empty `raw` gives an answer with no pieces.
    for (qsizetype at = 0; at < raw.size(); at += pieceSize)
        answer.pieces.append(Piece{raw.mid(at, pieceSize), pauseMs});
    return answer;
}

QByteArray TestHttpServer::head(const QByteArray &status, const QByteArray &headerLines)
{
    return "HTTP/1.0 " + status + "\r\n" + headerLines + "\r\n";
}

void TestHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Parented to the server, a socket lives until it disconnects and deleteLater runs, or
        // until the server is destroyed.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Once a socket has been answered, any further bytes, such as a request body, are read and
    // thrown away.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // The head may arrive over several readyRead signals, so the bytes so far are kept on the
    // socket and searched again each time.
    const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    socket->setProperty("answered", true);
    // The end index plus 4 keeps the CR LF CR LF, so each recorded head includes its empty line.
    const QByteArray request = buffer.left(end + 4);
    m_requests.append(request);
    // With nothing queued, the client sees the connection close without a single byte of answer.
    if (m_answers.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    const Answer answer = m_answers.takeFirst();
    if (answer.onRequest)
        answer.onRequest(request);
    play(socket, answer, 0);
}

void TestHttpServer::play(QTcpSocket *socket, Answer answer, int index)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    // The endless phase begins only after every listed piece has been written, and it needs at
    // least one piece to repeat.
    if (index >= answer.pieces.size() && answer.endless && !answer.pieces.isEmpty()) {
        // Paced by the client: the next piece once this one has left.
        if (socket->bytesToWrite() > 1024 * 1024) {
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(1, this, [this, guarded, answer, index] {
                if (guarded)
                    play(guarded, answer, index);
            });
            return;
        }
        // The index is pinned to the last piece, so index + 1 always comes back into this branch
        // and the body never ends.
        index = int(answer.pieces.size()) - 1;
        socket->write(answer.pieces.last().data);
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(0, this, [this, guarded, answer, index] {
            if (guarded)
                play(guarded, answer, index + 1);
        });
        return;
    }
    if (index >= answer.pieces.size()) {
        if (answer.close)
            socket->disconnectFromHost();
        return;
    }
    const Piece piece = answer.pieces.at(index);
    // While the condition is false, the same piece is tried again every 5 ms, and nothing after it
    // is written.
    if (piece.when && !piece.when()) {
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(5, this, [this, guarded, answer, index] {
            if (guarded)
                play(guarded, answer, index);
        });
        return;
    }
    socket->write(piece.data);
    socket->flush();
    if (piece.pauseMs <= 0) {
        // Zero-pause pieces are written by direct recursion, so a run of them goes out within one
        // call.
        play(socket, answer, index + 1);
        return;
    }
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(piece.pauseMs, this, [this, guarded, answer, index] {
        if (guarded)
            play(guarded, answer, index + 1);
    });
}

} // namespace zelta::testing
