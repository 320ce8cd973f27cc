#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace zelta::testing {

// A loopback HTTP server for tests. It keeps every request exactly as it came
// (request line, headers in their order, body) and answers each with the
// next queued answer, byte for byte: written at once or piece by piece with a
// pause after each piece (a slow server, or a client that sees many chunks),
// then the connection closed, left open, or fed the same bytes again and
// again. It runs on the test's own thread: the code under test keeps the
// event loop turning while it waits.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Piece
    {
        QByteArray data;
        int pauseMs = 0; // after writing this piece
        // When set, the piece is written only once this holds (asked every
        // few milliseconds): the client has shown what the test waits for.
        std::function<bool()> when = {};
    };

    struct Answer
    {
        // Nothing written; the connection is closed.
        Answer() = default;
        // `raw` written at once; with `drop` the connection is closed without
        // an answer, with `hang` it is never answered and stays open.
        Answer(const QByteArray &raw, bool drop = false, bool hang = false);
        // The pieces in turn, each followed by its pause.
        Answer(QList<Piece> pieces) : pieces(std::move(pieces)) {}

        QList<Piece> pieces;
        // Close the connection once every piece is written; otherwise leave
        // it open.
        bool close = true;
        // After the pieces, send `repeat` again and again while the client
        // reads (at most RepeatLimit bytes in all); the connection stays open.
        QByteArray repeat = {};
        // Once the pieces are written, reset the connection (RST) instead of
        // closing it in order: a server that fails while a request comes.
        bool reset = false;
        // Called when the request has arrived, before anything is written.
        std::function<void(const QByteArray &request)> onRequest = {};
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
    // "http://127.0.0.1:<port>"
    QString baseAddress() const;
    // baseAddress() + path
    QString url(const QString &path) const { return baseAddress() + path; }

    // Queues an answer; when the queue is empty, requests get 500.
    void enqueue(const Answer &answer) { m_answers.append(answer); }
    // An HTTP/1.1 answer with a Content-Length, closing the connection.
    void enqueue(int status, const QByteArray &reason, const QByteArray &body,
                 const QByteArray &contentType = "application/json");

    // An HTTP/1.1 answer with a Content-Length that keeps the connection
    // open (Keep-Alive: timeout=5) unless `thenClose`, when the server
    // closes it right after the answer all the same.
    static Answer keptAlive(int status, const QByteArray &body, bool thenClose = false);
    // `raw` cut into pieces of `pieceSize` bytes with `pauseMs` after each.
    static Answer inPieces(const QByteArray &raw, int pieceSize, int pauseMs);
    // An HTTP/1.0 head: the status line "HTTP/1.0 <status>", then
    // `headerLines` (each ending with CR LF), then the empty line.
    static QByteArray head(const QByteArray &status, const QByteArray &headerLines = {});

    const QList<Received> &received() const { return m_received; }
    // Every request's bytes, in the order they arrived.
    QList<QByteArray> requests() const;
    // Connections accepted so far (a request refused before sending makes none).
    int connections() const { return m_connections; }
    // Bytes of answers written to the sockets so far.
    qint64 bytesSent() const { return m_bytesSent; }

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    // Writes the pieces of `answer` from `index` on, then ends it.
    void play(QTcpSocket *socket, const Answer &answer, qsizetype index);
    void write(QTcpSocket *socket, const QByteArray &bytes);

    QTcpServer m_server;
    QList<Answer> m_answers;
    QList<Received> m_received;
    int m_connections = 0;
    qint64 m_bytesSent = 0;
};

} // namespace zelta::testing
