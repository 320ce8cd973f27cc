#pragma once

#include "settings/settings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelta::paycell {

struct Header
{
    QByteArray name;
    QByteArray value;
};

// The longest answer body accepted: 64 MiB for the lists the local mirrors
// are filled from (a whole catalogue), 1 MiB for every other call.
inline constexpr qint64 MaxAnswerBytes = qint64(1) << 20;
inline constexpr qint64 MaxListAnswerBytes = qint64(64) << 20;

// One request to the payment service.
struct Request
{
    QByteArray method;                      // "GET" or "POST"
    QString path;                           // after the base address, inserted as it stands
    QList<Header> headers;                  // sent in this order; a value with CR or LF fails the request unsent
    std::optional<QString> body;            // POST body
    qint64 maxAnswerBytes = MaxAnswerBytes; // a longer answer body fails the request
    int timeoutMs = 0;                      // the request's own time limit; 0: the client's
    // The person may give the wait up (VAZGEÇ): nothing can be lost by it (a
    // status, a list, an inquiry); never an order or a payment start.
    bool cancellable = false;
};

// What a wait is for, as the window shows it.
struct Wait
{
    QString what; // "POS DURUMU", "YETKİLENDİRME", … ("" when unknown)
    bool cancellable = false;
};

// The most characters a last-exchange key receives (Paycell_sonpostData,
// Paycell_soncevap, Paycell_sonurl, Paycell_sonstatustext): a longer text is
// cut, never inside a surrogate pair. The settings file stays small enough
// to be read and rewritten at every exchange.
inline constexpr qsizetype MaxRecordedChars = 65536;
QString recordedText(const QString &text);

// The request time-out in seconds from the stored `Paycell_zamanasimi` text:
// a whole number, bounded to 1..600; empty, not a whole number, 0 or
// negative give the default 60.
int timeoutSecondsOf(const QString &storedText);

// What came back. When no HTTP answer arrived at all (refused, name not
// resolved, TLS failure, time-out, a header value refused before sending, an
// answer longer than the request allows) `answered` is false and `failure`
// names the cause; such a reply is never a success.
struct Reply
{
    // When no answer came: whether the request can have reached the service.
    enum class NoAnswer {
        None,    // answered
        Refused, // the connection was refused: nothing was sent
        NotSent, // nothing was sent for another reason (name not resolved, TLS handshake, header refused)
        Unknown, // the request may have reached the service (time-out, connection dropped, answer unreadable)
    };

    QString url;
    bool answered = false;
    NoAnswer noAnswer = NoAnswer::None;
    int status = 0;
    QString reason;
    QString body;
    QString failure;       // the cause of a failure, recorded as the status text
    QString failureLine;   // set when the failure has an error line of its own
    bool tooLarge = false; // no answer because it was longer than the request allows
    // No answer came to a request written on a connection kept from an
    // earlier request (the server may have closed it as the request went).
    bool lostOnKeptConnection = false;

    bool ok() const { return answered && status == 200; }
    // "Hata Kodu: " + status + " - " + reason phrase; for no answer, a line
    // beginning with "Hata" that names the cause: "Hata: cevap alınamadı - "
    // and the cause, or `failureLine` when set ("Hata: cevap çok büyük",
    // "Hata: geçersiz başlık değeri (name): satır sonu içeremez").
    QString errorLine() const;
    // The answer body on status 200, otherwise the error line.
    QString resultText() const;
};

// Only the service's own answer counts as one: a 200 answer whose body is
// not a JSON object that reads without error (a proxy's error page, a body
// cut short by a Content-Length smaller than the document) becomes a reply
// without an answer whose request may have reached the service, with the
// failure line "Hata: hizmetin cevabı anlaşılamadı - …". Applied to the
// requests of a hand-over, whose answers decide what is sent next.
Reply serviceAnswerOnly(Reply reply);

// An answer about one order taken for that order only: a 200 whose body is a
// JSON object naming another order in `order_code` (a proxy's cache, a
// service that mixed two requests) becomes, like serviceAnswerOnly's, a
// reply without an answer whose request may have reached the service, with
// the failure line "Hata: cevap başka siparişe ait (<code>): <body>", so that
// the body is kept as it came. An answer without `order_code` stands.
Reply answerAboutOrder(Reply reply, const QString &orderCode);
// The order an answer 200 names when it is another than `orderCode` (both
// compared trimmed); nothing when it names none or the same one.
std::optional<QString> otherOrderOf(const QString &body, const QString &orderCode);

namespace http {
class ConnectionPool;
class Exchange;
} // namespace http

// A request sent with PaycellClient::start(): finished() comes once, from
// the event loop, with reply() complete. Deleting it before then abandons
// the request (its connection is closed; nothing is reported or logged). A
// receiver of finished() deletes it later (deleteLater()), not inside the
// signal.
class PendingReply : public QObject
{
    Q_OBJECT

public:
    ~PendingReply() override;
    const Reply &reply() const { return m_reply; }

Q_SIGNALS:
    void finished();

private:
    friend class PaycellClient;
    explicit PendingReply(QObject *parent) : QObject(parent) {}
    Reply m_reply;
};

// The one way in which the console calls the payment service. Requests are
// synchronous for the caller: the calling thread's event loop keeps running
// (so the window repaints) but user input is held back until the answer is
// complete. The last-exchange record is kept in the settings file.
//
// The client keeps its connections to the service open between requests
// (http::ConnectionPool), and the TLS session in a file of its own when told
// (setSessionFile).
class PaycellClient
{
public:
    // `settingsFile` receives the last-exchange record; the base address and
    // the time-out are read from it once, here.
    explicit PaycellClient(QString settingsFile);
    ~PaycellClient();

    PaycellClient(const PaycellClient &) = delete;
    PaycellClient &operator=(const PaycellClient &) = delete;

    // Reads the base address and the time-out from the settings file again
    // (after KURULUM has written another address).
    void reloadAddress();

    QString baseAddress() const { return m_baseAddress; }
    int timeoutMs() const { return m_timeoutMs; }
    // The time limit of the device's status asked in a run of `gonder`
    // (Paycell_durumzamanasimi, 1..60 s, default 3, never past timeoutMs()).
    int statusTimeoutMs() const { return m_statusTimeoutMs; }
    const QString &settingsFile() const { return m_settingsFile; }

    // Called with true before a request is sent and with false when its
    // answer is complete (the window shows that it waits and discards the
    // input made meanwhile, which the wait holds back).
    void setBusyHandler(std::function<void(bool)> handler) { m_busy = std::move(handler); }
    // Reports a wait of the caller's own (not a request) for `what` to the
    // busy handler.
    void reportBusy(bool busy, const QString &what = QString())
    {
        if (busy)
            m_wait = Wait{what, false};
        if (m_busy)
            m_busy(busy);
    }
    // The wait the busy handler was last told of.
    const Wait &currentWait() const { return m_wait; }
    // Gives up the request waited for in send() when it may be given up
    // (Request::cancellable): its reply comes without an answer, "vazgeçildi".
    void cancelWait();

    // The common steps only: nothing is recorded.
    Reply send(const Request &request);
    // Whether the last request sent (send, logged, verbose) ran out of time:
    // the service did not answer within the limit.
    bool lastTimedOut() const { return m_lastTimedOut; }

    // The common steps, without waiting: the caller's events (user input
    // too) go on while the answer comes, and the busy handler is not told,
    // so that a window can show its own progress and offer to stop. For a
    // few requests at a time that nothing else waits for (the day's payment
    // results); what send() records and logs is the same.
    PendingReply *start(const Request &request, QObject *parent);

    // Logged exchange: records status, reason phrase and URL, then (when
    // given) the request text, then the answer text, and returns the reply
    // with the text for the answer box in `answerBox`: the body on status
    // 200; for another status `refusalText` when given, else the error
    // line; the error line when no answer came at all.
    struct Logged
    {
        Reply reply;
        QString answerBox;
    };
    Logged logged(const Request &request, const std::optional<QString> &requestText = std::nullopt,
                  const std::optional<QString> &refusalText = std::nullopt);

    // Unlogged verbose exchange: nothing recorded; the answer box text is the
    // body on 200, otherwise three lines: the URL, the error line after two
    // blanks, and a blank followed by the body.
    Logged verbose(const Request &request);

    // Record writers, in the order a logged exchange uses them; each text is
    // cut by recordedText().
    void recordStatus(const Reply &reply);
    void recordRequestText(const QString &text);
    void recordAnswer(const QString &text);
    // Stores a token received and its expiry (as they stand); while records
    // are held, with them.
    Status recordToken(const QString &token, const QString &expiry);

    // From here on the last-exchange record and the token are kept in
    // memory, not written at each request: writeHeldRecords() writes them in
    // one write of the settings file, which then holds what the writes one
    // by one would have left (a later value of a key replaces an earlier
    // one, keys new to the file come in the order they were first given).
    // For a run whose requests should not wait for the disk.
    void holdRecords() { m_holding = true; }
    // Writes what was held (and the TLS session, when it changed) and stops
    // holding; the settings file's error when it could not be written.
    Status writeHeldRecords();
    // While records are held: a place in their order, kept for records made
    // later that belong before those made meanwhile (the device's status,
    // asked after the hand-over, recorded where the run asked it before);
    // -1 when records are not held.
    int reserveRecordPlace();
    // The records made from now on go to `place` (from reserveRecordPlace());
    // -1: after all others, as usual.
    void recordAt(int place) { m_place = place; }

    // The file the TLS session is kept in across runs (beside the store).
    void setSessionFile(const QString &path);
    // Closes the connections kept open.
    void closeConnections();
    http::ConnectionPool &connections() { return *m_pool; }

private:
    void record(const QList<QPair<zelta::settings::Key, QString>> &values);
    // Writes `values` now, or keeps them while records are held.
    Status write(const QList<QPair<zelta::settings::Key, QString>> &values);
    static QList<QPair<zelta::settings::Key, QString>> statusRecord(const Reply &reply);

    QString m_settingsFile;
    bool m_recordFailed = false; // told in the log once
    QString m_baseAddress;
    int m_timeoutMs;
    std::function<void(bool)> m_busy;
    Wait m_wait;
    http::Exchange *m_running = nullptr; // the exchange send() waits for
    std::unique_ptr<http::ConnectionPool> m_pool;
    int m_statusTimeoutMs;
    bool m_holding = false;
    bool m_lastTimedOut = false;
    int m_place = -1;
    QList<QList<QPair<zelta::settings::Key, QString>>> m_held; // in the order of the run's steps
};

} // namespace zelta::paycell
