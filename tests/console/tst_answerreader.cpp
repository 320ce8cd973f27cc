/*
 * Drives readAnswer and continueAnswer over raw HTTP answer bytes and checks the AnswerState each
 * returns: its kind, its error text and, when complete, the status, reason, headers and body. Rows
 * built with the two helpers pair a byte string with whether the connection is closed and whether
 * the request was HEAD. One test reads every prefix of an answer twice, once fresh and once
 * carried on from the previous prefix's state, and the two results must agree. Another passes a
 * body bound of 10 bytes as readAnswer's fourth argument.
 */
#include "paycell/answerreader.h"

#include <QTest>

using namespace zelta::paycell::http;

// QTest columns and QFETCH need the enum registered as a metatype before rows can hold it.
Q_DECLARE_METATYPE(AnswerState::Kind)

namespace {

// The head holds only the status line and Transfer-Encoding: chunked, so the body's framing comes
// from the chunks alone.
QByteArray chunked(const QByteArray &chunks)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

// The declared length and the body are independent, so a row can give a length that is shorter,
// longer or negative. For example, withLength(3, "hello") declares 3 but sends five body bytes.
QByteArray withLength(qsizetype length, const QByteArray &body, int status = 200, const QByteArray &reason = "OK")
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Length: " + QByteArray::number(length)
           + "\r\n\r\n" + body;
}

} // namespace

class TestAnswerReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void everyPrefixIsIncompleteOrTheWholeAnswer_data();
    void everyPrefixIsIncompleteOrTheWholeAnswer();
    void interimAnswersLeaveNoHeaders();
    void bodyBound_data();
    void bodyBound();
};

// Status, reason and body are only compared on Complete rows; the other rows carry 0 and empty
// values as placeholders.
void TestAnswerReader::read_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("headOnly");
    QTest::addColumn<AnswerState::Kind>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    using K = AnswerState::Kind;
    // Both are empty: `ok` means no error text is expected, and `none` means an empty reason or
    // body.
    const QByteArray none;
    const QString ok;

    // Content-Length
    QTest::newRow("length exact") << withLength(5, "hello") << false << false << K::Complete << 200 << QByteArray("OK")
                                  << QByteArray("hello") << ok;
    // A zero length completes as soon as the head ends, with an empty body.
    QTest::newRow("length zero") << withLength(0, "") << false << false << K::Complete << 200 << QByteArray("OK")
                                 << none << ok;
    // A body shorter than its declared length stays Incomplete, whether or not the connection is
    // still open.
    QTest::newRow("length short, still open")
        << withLength(10, "hello") << false << false << K::Incomplete << 0 << none << none << ok;
    // Closing does not turn a short length-delimited body into a complete one: the declared length
    // must be met.
    QTest::newRow("length short, closed")
        << withLength(10, "hello") << true << false << K::Incomplete << 0 << none << none << ok;
    // Bytes past the declared length are cut off: with a length of 3, "hello" gives the body
    // "hel".
    QTest::newRow("body longer than length") << withLength(3, "hello") << false << false << K::Complete << 200
                                             << QByteArray("OK") << QByteArray("hel") << ok;
    // The reason phrase is kept whole, spaces included.
    QTest::newRow("own reason phrase") << withLength(2, "{}", 500, "Sunucu Hatasi") << false << false << K::Complete
                                       << 500 << QByteArray("Sunucu Hatasi") << QByteArray("{}") << ok;
    // A status line that ends right after the code gives an empty reason and is not an error.
    QTest::newRow("no reason phrase") << QByteArray("HTTP/1.1 401\r\nContent-Length: 0\r\n\r\n") << false << false
                                      << K::Complete << 401 << none << none << ok;
    // The head lacks its blank line, so it stays Incomplete even after close.
    QTest::newRow("head not ended") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n") << true << false
                                    << K::Incomplete << 0 << none << none << ok;

    // No length: the body runs to the end of the connection.
    QTest::newRow("close-delimited, open")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\nabc") << false << false << K::Incomplete << 0 << none << none << ok;
    // With neither Content-Length nor chunked framing, the body ends only at close. The same bytes
    // are Incomplete in the open row above.
    QTest::newRow("close-delimited, closed") << QByteArray("HTTP/1.0 200 OK\r\n\r\nabc") << true << false << K::Complete
                                             << 200 << QByteArray("OK") << QByteArray("abc") << ok;

    // Chunked
    QTest::newRow("one chunk") << chunked("5\r\nhello\r\n0\r\n\r\n") << false << false << K::Complete << 200
                               << QByteArray("OK") << QByteArray("hello") << ok;
    // Chunk sizes are hex. "1" carries a single space and "A" is ten bytes, so the body is "hello"
    // + " " + "0123456789".
    QTest::newRow("several chunks") << chunked("5\r\nhello\r\n1\r\n \r\nA\r\n0123456789\r\n0\r\n\r\n") << false << false
                                    << K::Complete << 200 << QByteArray("OK") << QByteArray("hello 0123456789") << ok;
    // Extensions after ';' are skipped, with or without spaces around them.
    QTest::newRow("chunk extensions") << chunked("5;name=value\r\nhello\r\n3 ; x\r\nabc\r\n0;last\r\n\r\n") << false
                                      << false << K::Complete << 200 << QByteArray("OK") << QByteArray("helloabc")
                                      << ok;
    // Upper-case hex with leading zeros: "0000B" is eleven, the length of "hello world".
    QTest::newRow("upper-case hex, leading zeros")
        << chunked("0000B\r\nhello world\r\n0\r\n\r\n") << false << false << K::Complete << 200 << QByteArray("OK")
        << QByteArray("hello world") << ok;
    // The answer is Complete at the last chunk line "0\r\n"; the empty line that ends the trailers
    // is not needed.
    QTest::newRow("trailers are not waited for") << chunked("2\r\nok\r\n0\r\n") << false << false << K::Complete << 200
                                                 << QByteArray("OK") << QByteArray("ok") << ok;
    // Chunked framing overrides Content-Length: 1, so the body is "ok" and not "o".
    QTest::newRow("chunked wins over length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")
        << false << false << K::Complete << 200 << QByteArray("OK") << QByteArray("ok") << ok;
    // Closing in the middle of chunk data stays Incomplete. A chunked body is never
    // close-delimited.
    QTest::newRow("chunk cut, closed") << chunked("5\r\nhel") << true << false << K::Incomplete << 0 << none << none
                                       << ok;
    // Without the zero-size last chunk, a closed connection still leaves the answer Incomplete.
    QTest::newRow("last chunk missing, closed")
        << chunked("5\r\nhello\r\n") << true << false << K::Incomplete << 0 << none << none << ok;

    // Interim answers
    QTest::newRow("100 then the answer") << "HTTP/1.1 100 Continue\r\n\r\n" + withLength(2, "ok") << false << false
                                         << K::Complete << 200 << QByteArray("OK") << QByteArray("ok") << ok;
    // Interim answers may carry headers (X: 1) and may come in a row; both are skipped before the
    // 201.
    QTest::newRow("two interim answers") << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: 1\r\n\r\n"
                                                + withLength(2, "ok", 201, "Created")
                                         << false << false << K::Complete << 201 << QByteArray("Created")
                                         << QByteArray("ok") << ok;
    // An interim answer alone is never the answer, even when the connection has closed.
    QTest::newRow("interim only") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << true << false << K::Incomplete << 0
                                  << none << none << ok;

    // Answers without a body
    QTest::newRow("HEAD") << withLength(42, "") << false << true << K::Complete << 200 << QByteArray("OK") << none
                          << ok;
    // A 204 with no length header completes at once instead of waiting for close.
    QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << false << K::Complete << 204
                         << QByteArray("No Content") << none << ok;
    // A 304 ignores its Content-Length of 10 and has no body.
    QTest::newRow("304 with a length") << withLength(10, "", 304, "Not Modified") << false << false << K::Complete
                                       << 304 << QByteArray("Not Modified") << none << ok;

    // Malformed
    const QString chunkSize = QStringLiteral("malformed chunk size");
    const QString tooLarge = QStringLiteral("chunk too large");
    const QString statusLine = QStringLiteral("malformed status line");
    // This size fits in a signed 64-bit integer but is past the chunk bound, so the error is
    // "chunk too large" and not a malformed size.
    QTest::newRow("chunk size 7fffffffffffffff")
        << chunked("7fffffffffffffff\r\nabc\r\n") << false << false << K::Malformed << 0 << none << none << tooLarge;
    // Eighteen hex digits overflow 64 bits, and the error is still reported as too large.
    QTest::newRow("chunk size ffffffffffffffffff")
        << chunked("ffffffffffffffffff\r\n") << false << false << K::Malformed << 0 << none << none << tooLarge;
    // The row name puts hex 40000001 one above the bound, so hex 40000000 is the largest chunk
    // size accepted.
    QTest::newRow("chunk size one above the bound")
        << chunked("40000001\r\n") << false << false << K::Malformed << 0 << none << none << tooLarge;
    QTest::newRow("chunk size zz") << chunked("zz\r\n") << false << false << K::Malformed << 0 << none << none
                                   << chunkSize;
    // An empty size line is malformed, not a zero-size last chunk.
    QTest::newRow("chunk size empty") << chunked("\r\nhello\r\n") << false << false << K::Malformed << 0 << none << none
                                      << chunkSize;
    // A sign is not accepted in a chunk size.
    QTest::newRow("chunk size negative") << chunked("-5\r\nhello\r\n") << false << false << K::Malformed << 0 << none
                                         << none << chunkSize;
    // A 0x prefix is not accepted in a chunk size.
    QTest::newRow("chunk size with 0x") << chunked("0x5\r\nhello\r\n") << false << false << K::Malformed << 0 << none
                                        << none << chunkSize;
    // After the 2 announced bytes "he", the reader expects CRLF but finds "llo", which gives a
    // chunk-end error.
    QTest::newRow("chunk data longer than its size")
        << chunked("2\r\nhello\r\n0\r\n\r\n") << false << false << K::Malformed << 0 << none << none
        << QStringLiteral("malformed chunk end");
    // The protocol name must be HTTP.
    QTest::newRow("not HTTP") << QByteArray("FTP/1.1 200 OK\r\n\r\n") << false << false << K::Malformed << 0 << none
                              << none << statusLine;
    QTest::newRow("status line without status")
        << QByteArray("HTTP/1.1\r\n\r\n") << false << false << K::Malformed << 0 << none << none << statusLine;
    QTest::newRow("status not a number") << QByteArray("HTTP/1.1 abc OK\r\n\r\n") << false << false << K::Malformed << 0
                                         << none << none << statusLine;
    // The status code must have three digits.
    QTest::newRow("status of two digits")
        << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << false << K::Malformed << 0 << none << none << statusLine;
    // "002" has three digits but is below 100, so it is rejected even on a closed connection.
    QTest::newRow("status below 100") << QByteArray("HTTP/1.1 002 OK\r\n\r\n") << true << false << K::Malformed << 0
                                      << none << none << statusLine;
    // A negative length is malformed. It does not fall back to a close-delimited body, although
    // the connection has closed.
    QTest::newRow("negative length") << withLength(-1, "abc") << true << false << K::Malformed << 0 << none << none
                                     << QStringLiteral("malformed Content-Length");
    QTest::newRow("length not a number") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n") << true
                                         << false << K::Malformed << 0 << none << none
                                         << QStringLiteral("malformed Content-Length");
    // Twenty decimal digits are more than 64 bits can hold, which gives its own "too large" error.
    QTest::newRow("length beyond 64 bits")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n") << false << false
        << K::Malformed << 0 << none << none << QStringLiteral("Content-Length too large");
}

// Kind and error are checked on every row; the answer's fields are only checked once the kind is
// Complete.
void TestAnswerReader::read()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, closed);
    QFETCH(bool, headOnly);
    QFETCH(AnswerState::Kind, kind);

    // No bound is passed here, so readAnswer's default bound applies.
    const AnswerState state = readAnswer(received, closed, headOnly);
    QCOMPARE(state.kind, kind);
    QTEST(state.error, "error");
    if (kind != AnswerState::Kind::Complete)
        return;
    QTEST(state.answer.status, "status");
    QTEST(state.answer.reason, "reason");
    QTEST(state.answer.body, "body");
}

// Three framings: a length, chunks with extensions, and an interim answer followed by chunks.
void TestAnswerReader::everyPrefixIsIncompleteOrTheWholeAnswer_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("length") << withLength(11, "hello world");
    QTest::newRow("chunks with extensions") << chunked("5;a=b\r\nhello\r\n1\r\n \r\n5\r\nworld\r\n0\r\n\r\n");
    QTest::newRow("interim then chunks") << "HTTP/1.1 100 Continue\r\n\r\n" + chunked("3\r\nabc\r\n0\r\n\r\n");
}

// However the answer is split across reads, a prefix either needs more bytes
// or already is the whole answer: never an error, never another body.
void TestAnswerReader::everyPrefixIsIncompleteOrTheWholeAnswer()
{
    QFETCH(QByteArray, received);
    // The whole answer must complete while the connection is still open, so every row is
    // self-delimiting.
    const AnswerState whole = readAnswer(received, false);
    QCOMPARE(whole.kind, AnswerState::Kind::Complete);
    bool completeBefore = false;
    // Starts default-constructed; each call gets the bytes read so far together with the state
    // left by the previous call.
    AnswerState carried; // read on piece by piece, as the transport does
    for (qsizetype n = 0; n <= received.size(); ++n) {
        const AnswerState state = readAnswer(QByteArrayView(received).first(n), false);
        // Not closed, not HEAD, and the largest qint64 as the bound, so TooLarge cannot occur. The
        // state is moved in so that its progress carries over.
        carried = continueAnswer(QByteArrayView(received).first(n), false, false, std::numeric_limits<qint64>::max(),
                                 std::move(carried));
        // Carrying state over must give the same kind and body as reading the same prefix from the
        // start.
        QCOMPARE(carried.kind, state.kind);
        QCOMPARE(carried.answer.body, state.answer.body);
        // Once a prefix is complete, every longer prefix must stay Complete. The first
        // non-Incomplete kind must be Complete, so any Malformed or TooLarge fails here.
        if (completeBefore) {
            QCOMPARE(state.kind, AnswerState::Kind::Complete);
        } else if (state.kind != AnswerState::Kind::Incomplete) {
            QCOMPARE(state.kind, AnswerState::Kind::Complete);
            completeBefore = true;
        }
        // A complete prefix must already give the whole answer's status and body, even when later
        // bytes follow it.
        if (state.kind == AnswerState::Kind::Complete) {
            QCOMPARE(state.answer.status, whole.answer.status);
            QCOMPARE(state.answer.body, whole.answer.body);
        }
    }
    // At the latest, the full answer (n equal to the size) must have completed.
    QVERIFY(completeBefore);
}

// Only the final answer's headers are kept, in the order received; the 103's Link header is
// dropped.
void TestAnswerReader::interimAnswersLeaveNoHeaders()
{
    const AnswerState state = readAnswer("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                         "Content-Length: 2\r\n\r\n{}",
                                         false);
    QCOMPARE(state.kind, AnswerState::Kind::Complete);
    const QList<QPair<QByteArray, QByteArray>> expected{{"Content-Type", "application/json"}, {"Content-Length", "2"}};
    QCOMPARE(state.answer.headers, expected);
}

void TestAnswerReader::bodyBound_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<AnswerState::Kind>("kind");
    using K = AnswerState::Kind;
    // The bound is 10 bytes in every row.
    QTest::newRow("length at the bound") << withLength(10, "0123456789") << false << K::Complete;
    // A declared length of 11 is past the bound of 10, which is known from the head alone before
    // any body byte arrives.
    QTest::newRow("length past the bound, no body yet") << withLength(11, "") << false << K::TooLarge;
    // 2^40 as a length; a single body byte follows.
    QTest::newRow("length far past the bound") << withLength(1LL << 40, "x") << false << K::TooLarge;
    // Two chunks of 5 reach exactly 10 bytes, which is allowed.
    QTest::newRow("chunks at the bound") << chunked("5\r\n01234\r\n5\r\n56789\r\n0\r\n\r\n") << false << K::Complete;
    // 5 bytes read plus 6 announced makes 11, which is refused at the size line before the chunk's
    // data.
    QTest::newRow("chunk crossing the bound, before its data")
        << chunked("5\r\n01234\r\n6\r\n") << false << K::TooLarge;
    // Hex b is eleven, past the bound in the first chunk.
    QTest::newRow("one chunk past the bound") << chunked("b\r\n") << false << K::TooLarge;
    // A close-delimited body of exactly 10 bytes completes once the connection is closed.
    QTest::newRow("till the end, at the bound")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n0123456789") << true << K::Complete;
    // An eleventh byte while the connection is still open is already TooLarge; the reader does not
    // wait for close.
    QTest::newRow("till the end, past the bound while open")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n0123456789a") << false << K::TooLarge;
    // The status line is rewritten to 204, so the length of 1000 counts for nothing and there is
    // no body.
    QTest::newRow("no body whatever the length")
        << withLength(1000, "").replace("200 OK", "204 No Content") << false << K::Complete;
    // A head longer than MaxHeadBytes is TooLarge even though it never ends.
    QTest::newRow("head past 64 KiB") << "HTTP/1.1 200 OK\r\nX: " + QByteArray(MaxHeadBytes, 'y') << false
                                      << K::TooLarge;
}

// A body longer than allowed is known as soon as its length shows, whatever
// is still to come.
void TestAnswerReader::bodyBound()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, closed);
    QFETCH(AnswerState::Kind, kind);
    // The fourth argument is the body bound of 10 shared by every row; HEAD is off.
    QCOMPARE(readAnswer(received, closed, false, 10).kind, kind);
}

QTEST_GUILESS_MAIN(TestAnswerReader)
#include "tst_answerreader.moc"
