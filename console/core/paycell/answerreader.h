#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <limits>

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
        TooLarge,   // the body is (or is announced to be) longer than allowed
    };
    Kind kind = Kind::Incomplete;
    Answer answer;
    QString error; // e.g. "malformed status line", "malformed chunk size", "chunk too large"
    // For an Incomplete chunked body: where the next chunk's size line
    // starts, with `answer` holding the head and the body so far, so that
    // continueAnswer() goes on from there; 0 otherwise.
    qsizetype resumeAt = 0;
};

// The longest head (status line and header lines) accepted; a longer one
// makes the answer TooLarge.
inline constexpr qsizetype MaxHeadBytes = 64 * 1024;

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
//
// A body longer than `maxBodyBytes` makes the answer TooLarge as soon as that
// is known, before its bytes are all there: a Content-Length beyond it, a
// chunk that would carry the body past it, or more bytes than it after the
// head of an answer that runs to the end of the connection.
AnswerState readAnswer(QByteArrayView received, bool closed, bool headOnly = false,
                       qint64 maxBodyBytes = std::numeric_limits<qint64>::max());

// The same as readAnswer(received, ...) when `previous` is what an earlier
// call gave for a prefix of `received`, but a chunked body is read on from
// where that call stopped instead of from the start, so reading an answer
// piece by piece takes time in proportion to its length.
AnswerState continueAnswer(QByteArrayView received, bool closed, bool headOnly, qint64 maxBodyBytes,
                           AnswerState previous);

} // namespace zelta::paycell::http
