#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zelta::updater {

// The head of an HTTP response as the download reads it from the first chunk
// of an answer (Download::processResponseHead). Pure, so that it can be fuzzed.
struct ResponseHead
{
    // False when the chunk holds no CR LF CR LF: the head did not arrive whole
    // in this chunk and nothing else below is filled.
    bool complete = false;

    // The second item of the status line split at single blanks
    // ("HTTP/1.0 200 OK" → "200"; empty when there is none).
    QByteArray status;

    // After "Content-Length: " (found without regard to letter case, the blank
    // included) up to the end of its line: the leading number; -1 when the
    // head has no such text. "Content-Length:12" is not found.
    qint64 contentLength = -1;

    // After "Location: " (any letter case) up to the end of its line.
    bool hasLocation = false;
    QByteArray location;

    // Where the body starts in the chunk (just after CR LF CR LF).
    qsizetype bodyOffset = 0;
};

ResponseHead parseResponseHead(QByteArrayView chunk);

} // namespace zelta::updater
