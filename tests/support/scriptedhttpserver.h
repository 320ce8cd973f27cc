#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace zelta::testing {

// A loopback HTTP server for tests that answers each request with the next
// scripted answer, byte for byte, and keeps every request exactly as it came
// (request line, headers in their order, body). It runs on the test's own
// thread: the code under test keeps the event loop turning while it waits.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        QByteArray raw;    // the whole answer; empty with `drop` or `hang`
        bool drop = false; // close the connection without answering
        bool hang = false; // never answer
        // After `raw`, send `repeat` again and again while the client reads
        // (at most RepeatLimit bytes); the connection stays open meanwhile.
        // With `keepOpen` alone, `raw` is sent and the connection stays open.
        QByteArray repeat = {};
        bool keepOpen = false;
    };

    static constexpr qint64 RepeatLimit = qint64(256) << 20;

    struct Received
    {
        QByteArray raw;                               // every byte of the request
        QByteArray requestLine;                       // "POST /v1/auth HTTP/1.1"
        QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
        QByteArray body;

        QByteArray header(const QByteArray &name) const; // case-insensitive
        QList<QByteArray> headerNames() const;
    };

    explicit ScriptedHttpServer(QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    QString baseAddress() const;

    // Queues an answer; when the queue is empty, requests get 500.
    void enqueue(const Answer &answer) { m_answers.append(answer); }
    void enqueue(int status, const QByteArray &reason, const QByteArray &body,
                 const QByteArray &contentType = "application/json");

    const QList<Received> &received() const { return m_received; }
    // Connections accepted so far (a request refused before sending makes none).
    int connections() const { return m_connections; }
    // Bytes of answers written to the sockets so far.
    qint64 bytesSent() const { return m_bytesSent; }

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);

    QTcpServer m_server;
    QList<Answer> m_answers;
    QList<Received> m_received;
    int m_connections = 0;
    qint64 m_bytesSent = 0;
};

} // namespace zelta::testing
