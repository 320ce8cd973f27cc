#pragma once

#include <QString>
#include <QtGlobal>

// The download's helpers: pure functions on texts and
// numbers, shared by the download and its tests.
namespace zelta::updater {

struct HostPortPath
{
    QString host;
    QString port; // "80" when the URL names none; may be empty ("host:")
    QString path; // starts with "/"
};

// Splits an address into host, port and path:
//  - a leading "http://" (any letter case) is dropped, then a leading "www."
//    (any letter case), so the host never starts with "www.";
//  - the path is everything from the first "/" on ("/" when there is none);
//  - the host part before it is split at its first ":" into host and port.
// Nothing else is understood: "https://h/x" gives host "https", port "" and
// path "//h/x"; "/x" gives an empty host.
HostPortPath splitUrl(const QString &url);

// The text after the last "/" (the whole text when there is none).
QString urlFileName(const QString &url);

// A byte count as "1.5 KB", "1023 B", "2.25 MB": the count divided by the
// largest power of 1024 not above it (units B, KB, MB, GB; GB at most),
// rounded to two decimals without trailing zeros, in the default locale's
// decimal separator. 0 reads "0 B" and a negative (unknown) count "?".
QString formatByteSize(qint64 bytes);

// Seconds as a time of day "hh:mm:ss"; wraps after 24 hours. A negative count
// reads as "00:00:00".
QString formatRemaining(qint64 seconds);

// The leading decimal number of a text after optional blanks ("12abc" → 12,
// "abc" → 0). A number too large for qint64 reads as the largest value.
qint64 leadingNumber(QStringView text);

} // namespace zelta::updater
