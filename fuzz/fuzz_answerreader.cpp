// Feeds arbitrary bytes to the console's HTTP answer reader, split into
// pieces the way a socket delivers them: it must end without a crash or
// undefined behaviour, a whole answer's body never exceeds the bytes read,
// and once a prefix decides (whole or malformed) more bytes never change it.
//
// Input: one byte of flags (bit 0: the request was HEAD; bit 1: the server
// closes the connection after the last byte; bits 2-7: how the rest is
// split), then the bytes of the connection.
#include "paycell/answerreader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace http = zelta::paycell::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const bool headOnly = flags & 1;
    const bool closeAtEnd = flags & 2;
    const QByteArrayView input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // Piece lengths from a small generator seeded by the flags and the size.
    std::uint32_t state = (flags >> 2) * 2654435761u + std::uint32_t(size);
    using Kind = http::AnswerState::Kind;
    http::AnswerState decided;
    qsizetype decidedAt = -1;
    qsizetype received = 0;
    http::AnswerState carried;
    while (received < input.size()) {
        state = state * 1664525u + 1013904223u;
        received += qMin(input.size() - received, qsizetype(1 + (state >> 16) % 64));
        const http::AnswerState now = http::readAnswer(input.first(received), false, headOnly);
        if (now.kind == Kind::Complete && now.answer.body.size() > received)
            std::abort();
        // Reading on from the last state gives what reading it all again gives.
        carried = http::continueAnswer(input.first(received), false, headOnly, std::numeric_limits<qint64>::max(),
                                       std::move(carried));
        if (carried.kind != now.kind || carried.answer.body != now.answer.body)
            std::abort();
        if (now.kind != Kind::Incomplete) {
            decided = now;
            decidedAt = received;
            break;
        }
    }

    const http::AnswerState whole = http::readAnswer(input, false, headOnly);
    if (decidedAt >= 0 && (whole.kind != decided.kind || whole.answer.body != decided.answer.body))
        std::abort();
    if (whole.kind == Kind::Complete
        && (whole.answer.body.size() > input.size() || whole.answer.status < 200 || whole.answer.status > 999))
        std::abort();
    if (closeAtEnd) {
        const http::AnswerState closed = http::readAnswer(input, true, headOnly);
        if (closed.kind == Kind::Complete && closed.answer.body.size() > input.size())
            std::abort();
    }
    return 0;
}
