#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace zelta::testing {

// A loopback HTTP server for the updater's tests. Each connection's request
// head is kept byte for byte; the connection is then answered with the next
// queued answer, written piece by piece with a pause after each piece (so the
// client sees many chunks, or a slow server), and closed unless told not to.
// It runs on the test's own thread.
class TestHttpServer : public QObject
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
        Answer() = default;
        Answer(QList<Piece> p) : pieces(std::move(p)) {}

        QList<Piece> pieces;
        bool close = true; // close once every piece is written
        // Write the last piece again and again, never ending (an endless body).
        bool endless = false;
        // Called when the request has arrived, before the answer is written.
        std::function<void(const QByteArray &request)> onRequest;
    };

    explicit TestHttpServer(QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>" + path
    QString url(const QString &path) const;

    // Answers in queue order; a connection with none left is closed at once.
    void enqueue(const Answer &answer) { m_answers.append(answer); }

    // Every request head, up to and including its empty line.
    const QList<QByteArray> &requests() const { return m_requests; }

    // `raw` cut into pieces of `pieceSize` bytes with `pauseMs` after each.
    static Answer inPieces(const QByteArray &raw, int pieceSize, int pauseMs);

    // A head: status line "HTTP/1.0 <status>", then `headerLines` (each
    // ending with CR LF), then the empty line.
    static QByteArray head(const QByteArray &status, const QByteArray &headerLines = {});

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    void play(QTcpSocket *socket, Answer answer, int index);

    QTcpServer m_server;
    QList<Answer> m_answers;
    QList<QByteArray> m_requests;
};

} // namespace zelta::testing
