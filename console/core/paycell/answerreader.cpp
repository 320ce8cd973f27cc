#include "answerreader.h"

#include <QtNumeric>

#include <limits>

namespace zelta::paycell::http {
namespace {

AnswerState malformed(const char *error)
{
    AnswerState state;
    state.kind = AnswerState::Kind::Malformed;
    state.error = QString::fromLatin1(error);
    return state;
}

AnswerState tooLarge()
{
    AnswerState state;
    state.kind = AnswerState::Kind::TooLarge;
    state.error = QStringLiteral("cevap çok büyük");
    return state;
}

// A chunked body that goes on at `resumeAt`.
AnswerState incomplete(Answer answer, qsizetype resumeAt)
{
    AnswerState state;
    state.answer = std::move(answer);
    state.resumeAt = resumeAt;
    return state;
}

AnswerState complete(Answer answer)
{
    AnswerState state;
    state.kind = AnswerState::Kind::Complete;
    state.answer = std::move(answer);
    return state;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class Number { Ok, Malformed, TooLarge };

// A number of one or more digits in `base` (10 or 16), no sign, no blanks,
// at most `limit`. Stops as soon as the value passes the limit, so no input
// can overflow.
Number parseNumber(QByteArrayView text, int base, qint64 limit, qint64 *value)
{
    if (text.isEmpty())
        return Number::Malformed;
    qint64 v = 0;
    bool tooLarge = false;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0 || digit >= base)
            return Number::Malformed;
        if (!tooLarge && (qMulOverflow(v, qint64(base), &v) || qAddOverflow(v, qint64(digit), &v) || v > limit))
            tooLarge = true;
    }
    if (tooLarge)
        return Number::TooLarge;
    *value = v;
    return Number::Ok;
}

struct Head
{
    Answer answer;
    bool chunked = false;
    qint64 length = -1; // -1: no Content-Length
};

// The status line and the header lines (without the blank line ending them).
// Lines end in "\n" with an optional "\r"; a header line without a name is
// skipped.
AnswerState parseHead(QByteArrayView text, Head *head)
{
    const QList<QByteArray> lines = text.toByteArray().split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    const qsizetype sp1 = statusLine.indexOf(' ');
    if (!statusLine.startsWith("HTTP/") || sp1 < 0)
        return malformed("malformed status line");
    const qsizetype sp2 = statusLine.indexOf(' ', sp1 + 1);
    const qsizetype codeEnd = sp2 < 0 ? statusLine.size() : sp2;
    const QByteArrayView code = QByteArrayView(statusLine).sliced(sp1 + 1, codeEnd - sp1 - 1);
    qint64 status = 0;
    if (code.size() != 3 || code.front() == '0' || parseNumber(code, 10, 999, &status) != Number::Ok)
        return malformed("malformed status line");
    head->answer.status = int(status);
    head->answer.reason = sp2 < 0 ? QByteArray() : statusLine.mid(sp2 + 1);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        head->answer.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            switch (parseNumber(value, 10, std::numeric_limits<qint64>::max(), &head->length)) {
            case Number::Ok:
                break;
            case Number::Malformed:
                return malformed("malformed Content-Length");
            case Number::TooLarge:
                return malformed("Content-Length too large");
            }
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            head->chunked = value.toLower().contains("chunked");
        }
    }
    return {};
}

// The chunks from `pos` on: "<hex size>[;extensions]\r\n<data>\r\n" until the
// size 0. A chunk that would make the body longer than `maxBodyBytes` ends
// the reading before its data is waited for.
AnswerState readChunks(QByteArrayView received, qsizetype pos, Answer answer, qint64 maxBodyBytes)
{
    for (;;) {
        const qsizetype lineEnd = received.indexOf(QByteArrayView("\r\n"), pos);
        if (lineEnd < 0)
            return incomplete(std::move(answer), pos);
        QByteArrayView sizeText = received.sliced(pos, lineEnd - pos);
        const qsizetype semicolon = sizeText.indexOf(';');
        if (semicolon >= 0)
            sizeText = sizeText.first(semicolon);
        sizeText = sizeText.trimmed();
        qint64 size = 0;
        switch (parseNumber(sizeText, 16, MaxChunkSize, &size)) {
        case Number::Ok:
            break;
        case Number::Malformed:
            return malformed("malformed chunk size");
        case Number::TooLarge:
            return malformed("chunk too large");
        }
        if (size == 0)
            return complete(std::move(answer));
        if (size > maxBodyBytes - answer.body.size())
            return tooLarge();
        const qsizetype dataStart = lineEnd + 2;
        // The data and its CRLF: size + 2 <= MaxChunkSize + 2, and dataStart
        // <= received.size(), so neither side can overflow.
        if (received.size() - dataStart < size + 2)
            return incomplete(std::move(answer), pos);
        if (received.at(dataStart + size) != '\r' || received.at(dataStart + size + 1) != '\n')
            return malformed("malformed chunk end");
        answer.body += received.sliced(dataStart, size);
        pos = dataStart + size + 2;
    }
}

// An interim answer (1xx): the real one follows.
bool isInterim(int status)
{
    return status >= 100 && status < 200;
}

// The body of a final answer whose head ends before `pos`: none (HEAD, 204,
// 304), chunks, as many bytes as Content-Length says or, without it, all
// that comes until the connection closes.
AnswerState readBody(QByteArrayView received, qsizetype pos, Head head, bool closed, bool headOnly, qint64 maxBodyBytes)
{
    const bool noBody = headOnly || head.answer.status == 204 || head.answer.status == 304;
    if (noBody)
        return complete(std::move(head.answer));
    if (head.chunked)
        return readChunks(received, pos, std::move(head.answer), maxBodyBytes);
    const qsizetype available = received.size() - pos;
    if (head.length > maxBodyBytes)
        return tooLarge();
    if (head.length >= 0) {
        if (available < head.length)
            return {};
        head.answer.body = received.sliced(pos, qsizetype(head.length)).toByteArray();
        return complete(std::move(head.answer));
    }
    if (available > maxBodyBytes)
        return tooLarge();
    if (!closed)
        return {};
    head.answer.body = received.sliced(pos).toByteArray(); // the body runs to the end of the connection
    return complete(std::move(head.answer));
}

} // namespace

AnswerState readAnswer(QByteArrayView received, bool closed, bool headOnly, qint64 maxBodyBytes)
{
    qsizetype pos = 0;
    for (;;) {
        const qsizetype headEnd = received.indexOf(QByteArrayView("\r\n\r\n"), pos);
        if ((headEnd < 0 ? received.size() : headEnd) - pos > MaxHeadBytes)
            return tooLarge();
        if (headEnd < 0)
            return {};
        Head head;
        const AnswerState headState = parseHead(received.sliced(pos, headEnd - pos), &head);
        if (headState.kind == AnswerState::Kind::Malformed)
            return headState;
        pos = headEnd + 4;
        if (!isInterim(head.answer.status))
            return readBody(received, pos, std::move(head), closed, headOnly, maxBodyBytes);
    }
}

AnswerState continueAnswer(QByteArrayView received, bool closed, bool headOnly, qint64 maxBodyBytes,
                           AnswerState previous)
{
    if (previous.kind != AnswerState::Kind::Incomplete || previous.resumeAt <= 0)
        return readAnswer(received, closed, headOnly, maxBodyBytes);
    return readChunks(received, previous.resumeAt, std::move(previous.answer), maxBodyBytes);
}

} // namespace zelta::paycell::http
