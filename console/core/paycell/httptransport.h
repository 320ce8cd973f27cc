#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

// One HTTP/1.1 request (plain TCP or TLS with the platform's certificate
// verification), answered in full or not at all: over a fresh connection
// closed after the answer, or over a connection a ConnectionPool keeps open
// between the requests of one run.
// Unlike a general-purpose client it never sends a request twice (a payment
// start must not reach the device twice because a connection dropped), never
// follows a redirect and adds no headers beyond Host, Content-Length and
// Connection: what the caller gives goes out in the caller's order.
//
// A kept connection is used again only while it is fit: the server kept it
// (an HTTP/1.1 answer framed by its length, without Connection: close), it
// is still open and nothing unasked waits on it when the next request is
// about to be written, and it has not been idle longer than the server's
// Keep-Alive time allows. A connection found closed before a byte of the
// request left is replaced by a new one within the same exchange (the
// request cannot have arrived; Outcome::reconnected says so); one that fails
// after the request was written is a failure like any other (Closed: the
// request may have arrived) and is never retried here.
//
// This is the one place where header lines are written, so a value is
// checked here: one holding CR or LF is refused and nothing is sent (see
// exchange()). And the answer is bounded: past the allowed body length the
// connection is closed and the exchange fails, so memory stays bounded
// whatever a server sends.
namespace zelta::paycell::http {

struct Outcome
{
    bool answered = false; // a whole HTTP answer arrived
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    enum class Failure {
        None,
        Refused,
        HostNotFound,
        TimedOut,
        Tls,
        Closed,
        Network,       // no network, or the route to the host is gone
        Proxy,         // a proxy between refused or failed
        Unreadable,    // what came back is not an HTTP answer
        BadAddress,    // the service address is not an http or https address
        InvalidHeader, // a header value held CR or LF; nothing was sent
        TooLarge,      // the answer went past the allowed length
        Cancelled,     // given up by the person waiting (Exchange::cancel)
        Other
    } failure = Failure::None;
    // The technical description when not answered (the platform's text, for
    // the log); the header's name for InvalidHeader.
    QString failureText;
    // Some of the request was handed to the connection: without it, nothing
    // can have reached the server (a time-out in the connection's set-up).
    bool requestWritten = false;
    // The request went out on a connection kept from an earlier request.
    bool reusedConnection = false;
    // A kept connection was found closed before anything was written, and a
    // new one was made for the request.
    bool reconnected = false;
};

class ExchangeState;
class PoolState;

// The connections kept open between the requests of one run (one action of
// the window, or one `gonder`), and the TLS session that lets the next
// connection resume instead of making a full handshake. A request in flight
// holds its connection alone: requests at the same time use connections of
// their own. Closing the pool (or deleting it) closes what it keeps.
//
// The TLS session can be kept across runs in a file (setSessionFile): it is
// read once and written by saveSession(), owner-only. It holds the session
// the server gave (its ticket and the resumption secret that goes with it),
// for the one address it came from, and nothing else: no credential, no
// token. A broken, stale or foreign session costs a full handshake, nothing
// more; early data (0-RTT) is never sent.
class ConnectionPool : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionPool(QObject *parent = nullptr);
    ~ConnectionPool() override;

    // Reads the TLS session kept at `path` (a missing or unreadable file
    // keeps none) and names the file saveSession() writes.
    void setSessionFile(const QString &path);
    // Writes the newest TLS session to the session file when it changed;
    // false (and the log told) when it could not be written.
    bool saveSession();
    // Closes every kept connection.
    void closeAll();

    // Connections made since the pool was made.
    int connectionsMade() const;

private:
    friend class ExchangeState;
    std::unique_ptr<PoolState> d;
};

// One exchange under way, for a caller that goes on with its events while
// the answer comes (the day's payment results ask a few at a time). It
// starts at once, reports finished() once, from the event loop, and is then
// done: its outcome() is the same as exchange() would have returned.
// Deleting it before then closes the connection; nothing is reported.
// A receiver of finished() that is done with it deletes it later
// (deleteLater()), not inside the signal.
class Exchange : public QObject
{
    Q_OBJECT

public:
    // With a `pool`, the request may go out on a connection it keeps, and
    // the connection goes back to it after a whole answer the server framed
    // by its length; without one, the connection is new and closed after the
    // answer (Connection: close).
    Exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
             const QByteArray *body, int timeoutMs, qint64 maxBodyBytes, QObject *parent = nullptr,
             ConnectionPool *pool = nullptr);
    ~Exchange() override;

    bool isFinished() const;
    const Outcome &outcome() const;
    // Gives the exchange up now (Failure::Cancelled), its connection closed;
    // finished() comes at once. Nothing when it is finished already.
    void cancel();

Q_SIGNALS:
    void finished();

private:
    std::unique_ptr<ExchangeState> d;
};

// Sends the request and waits for the answer, letting the calling thread's
// events run (user input held back). `timeoutMs` bounds the whole exchange,
// `maxBodyBytes` the answer's body (de-chunked). The bytes received in all
// are bounded too, with room for the head and the chunk framing beside the
// body (rawAnswerLimit).
//
// A header value holding CR or LF fails the exchange as InvalidHeader before
// any connection is made. It is refused rather than cleaned: a line break in
// a value (a branch code pasted with its line end) would otherwise start a
// header of its own, and removing it silently would send the service a value
// nobody typed; the request fails with a line that names the header, so the
// setting gets mended where it was entered.
Outcome exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                 const QByteArray *body, int timeoutMs, qint64 maxBodyBytes, ConnectionPool *pool = nullptr);

// The most bytes read from the connection for a body of at most
// `maxBodyBytes`: the body, a quarter more for chunk framing, and 64 KiB for
// the status line and the headers.
qint64 rawAnswerLimit(qint64 maxBodyBytes);

} // namespace zelta::paycell::http
