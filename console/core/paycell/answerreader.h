#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

// Reading an HTTP/1.1 answer from the bytes received so far. A pure
// function: the socket code calls it again with everything received each
// time more arrives, and once more when the server has closed the connection.
namespace zelta::paycell::http {

struct Answer
{
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order received, names and values trimmed
    QByteArray body;                              // de-chunked
};

struct AnswerState
{
    enum class Kind {
        Incomplete, // more bytes are needed (with `closed`: they will never come)
        Complete,   // `answer` is whole
        Malformed,  // the bytes can never become an answer; `error` says why
    };
    Kind kind = Kind::Incomplete;
    Answer answer;
    QString error; // e.g. "malformed status line", "malformed chunk size", "chunk too large"
};

// The largest chunk accepted. No answer of the payment service comes near
// it, and the bound keeps every offset computed from a chunk size far from
// overflowing.
inline constexpr qint64 MaxChunkSize = qint64(1) << 30;

// Reads `received` (every byte of the connection so far) as one answer,
// after any number of interim 1xx answers; a status is three digits from 100
// to 999. The body is delimited by Transfer-Encoding: chunked (ends at the
// zero-size chunk; trailers are not waited for), else by Content-Length, else
// by the end of the connection (`closed`). Answers 204 and 304, and every
// answer to HEAD (`headOnly`), have no body.
AnswerState readAnswer(QByteArrayView received, bool closed, bool headOnly = false);

} // namespace zelta::paycell::http
