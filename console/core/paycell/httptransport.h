#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

// One HTTP/1.1 request over a fresh connection (plain TCP or TLS with the
// platform's certificate verification), answered in full or not at all.
// Unlike a general-purpose client it never sends a request twice (a payment
// start must not reach the device twice because a connection dropped), never
// follows a redirect and adds no headers beyond Host, Content-Length and
// Connection: what the caller gives goes out in the caller's order.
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
        Other
    } failure = Failure::None;
    // The technical description when not answered (the platform's text, for
    // the log); the header's name for InvalidHeader.
    QString failureText;
};

class ExchangeState;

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
    Exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
             const QByteArray *body, int timeoutMs, qint64 maxBodyBytes, QObject *parent = nullptr);
    ~Exchange() override;

    bool isFinished() const;
    const Outcome &outcome() const;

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
                 const QByteArray *body, int timeoutMs, qint64 maxBodyBytes);

// The most bytes read from the connection for a body of at most
// `maxBodyBytes`: the body, a quarter more for chunk framing, and 64 KiB for
// the status line and the headers.
qint64 rawAnswerLimit(qint64 maxBodyBytes);

} // namespace zelta::paycell::http
