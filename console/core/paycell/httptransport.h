#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// One HTTP/1.1 request over a fresh connection (plain TCP or TLS with the
// platform's certificate verification), answered in full or not at all.
// Unlike a general-purpose client it never sends a request twice (a payment
// start must not reach the device twice because a connection dropped), never
// follows a redirect and adds no headers beyond Host, Content-Length and
// Connection: what the caller gives goes out in the caller's order.
namespace zelta::paycell::http {

struct Outcome
{
    bool answered = false; // a whole HTTP answer arrived
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    enum class Failure { None, Refused, HostNotFound, TimedOut, Tls, Closed, Other } failure = Failure::None;
    QString failureText; // the platform's description, when not answered
};

// Sends the request and waits for the answer, letting the calling thread's
// events run (user input held back). `timeoutMs` bounds the whole exchange.
Outcome exchange(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                 const QByteArray *body, int timeoutMs);

} // namespace zelta::paycell::http
