#include "scriptedhttpserver.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace zelta::testing {

QByteArray ScriptedHttpServer::Received::header(const QByteArray &name) const
{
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

ScriptedHttpServer::ScriptedHttpServer(QObject *parent) : QObject(parent)
{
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
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    raw += "Content-Type: " + contentType + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n";
    raw += body;
    enqueue(Answer{raw});
}

void ScriptedHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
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
        while (value.startsWith(' '))
            value.remove(0, 1);
        r.headers.append({line.left(colon), value});
        if (line.left(colon).compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = line.mid(colon + 1).trimmed().toLongLong();
    }
    if (buffer.size() < headEnd + 4 + contentLength)
        return; // the body is not complete yet
    r.raw = buffer.left(headEnd + 4 + contentLength);
    r.body = buffer.mid(headEnd + 4, contentLength);
    socket->setProperty("buffer", QByteArray());
    m_received.append(r);

    const Answer answer =
        m_answers.isEmpty()
            ? Answer{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}
            : m_answers.takeFirst();
    if (answer.hang)
        return;
    if (!answer.drop) {
        socket->write(answer.raw);
        m_bytesSent += answer.raw.size();
    }
    if (!answer.repeat.isEmpty()) {
        // Keep a few copies in flight; stop when the client has closed.
        auto more = [this, socket, repeat = answer.repeat] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * repeat.size()
                   && m_bytesSent < RepeatLimit) {
                socket->write(repeat);
                m_bytesSent += repeat.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, more);
        more();
        return;
    }
    if (answer.keepOpen)
        return;
    socket->disconnectFromHost();
}

} // namespace zelta::testing
