/*
 * Parses the head of an HTTP answer out of the bytes received so far: it finds the blank line that
 * ends the head, takes the status code from the status line, and reads Content-Length and
 * Location. valueAfter searches a lower-cased copy, so header names match in any case, but slices
 * the value out of the original bytes, so Location keeps its letter case. Until the blank line has
 * arrived, the function returns before reading anything.
 */
#include "responsehead.h"

#include "downloadhelpers.h"

#include <QString>

namespace {

// The value after `name` in `head` (searched without regard to letter case)
// up to the next CR LF or the end of the head; `found` tells whether `name`
// was there at all.
QByteArrayView valueAfter(QByteArrayView head, const QByteArray &lowerHead, QByteArrayView name, bool *found)
{
    // The first match anywhere in the head counts. The name includes ": " with one blank, so
    // "Content-Length:12" is not found. The two buffers' indices agree because lower-casing keeps
    // every byte in place.
    const qsizetype at = lowerHead.indexOf(name);
    *found = at >= 0;
    if (at < 0)
        return {};
    const qsizetype start = at + name.size();
    const qsizetype end = lowerHead.indexOf("\r\n", start);
    // "Location: /New\r\n" gives "/New"; on the head's last line the value runs to its end.
    return head.sliced(start, (end < 0 ? head.size() : end) - start);
}

} // namespace

namespace zelta::updater {

ResponseHead parseResponseHead(QByteArrayView chunk)
{
    ResponseHead result;
    const qsizetype headEnd = chunk.indexOf(QByteArrayView("\r\n\r\n"));
    if (headEnd < 0)
        return result;
    result.complete = true;
    // The body starts right after the four bytes of the blank line.
    result.bodyOffset = headEnd + 4;

    const QByteArrayView head = chunk.first(headEnd);
    const qsizetype lineEnd = head.indexOf(QByteArrayView("\r\n"));
    const QByteArrayView statusLine = lineEnd < 0 ? head : head.first(lineEnd);
    const qsizetype firstBlank = statusLine.indexOf(' ');
    // "HTTP/1.0 200 OK" gives "200", and so does "HTTP/1.0 200" without a reason; a line with no
    // blank leaves the status unset.
    if (firstBlank >= 0) {
        const qsizetype secondBlank = statusLine.indexOf(' ', firstBlank + 1);
        result.status =
            statusLine.sliced(firstBlank + 1, (secondBlank < 0 ? statusLine.size() : secondBlank) - firstBlank - 1)
                .toByteArray();
    }

    const QByteArray lowerHead = head.toByteArray().toLower();
    bool found = false;
    const QByteArrayView length = valueAfter(head, lowerHead, "content-length: ", &found);
    if (found)
        result.contentLength = leadingNumber(QString::fromLatin1(length));

    const QByteArrayView location = valueAfter(head, lowerHead, "location: ", &found);
    // True even when the value after the name is empty.
    result.hasLocation = found;
    result.location = location.toByteArray();
    return result;
}

} // namespace zelta::updater
