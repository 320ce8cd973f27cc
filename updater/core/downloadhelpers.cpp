/*
 * Pure helpers for the download, working on texts and numbers: they split an address into host,
 * port and path, take a file name from an address, format byte counts and remaining seconds for
 * the labels, and read the leading number of a header value. None of them keeps state, and each
 * works only on its arguments; formatByteSize also reads the default locale.
 */
#include "downloadhelpers.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace zelta::updater {

HostPortPath splitUrl(const QString &url)
{
    QString rest = url;
    if (rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        rest.remove(0, 7);
    if (rest.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        rest.remove(0, 4);

    HostPortPath split;
    QString hostPart;
    // The first "/" after the prefixes: "h:8080/a/b" gives path "/a/b" and host part "h:8080".
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        split.path = rest.mid(slash);
        hostPart = rest.left(slash);
    } else {
        split.path = QStringLiteral("/");
        hostPart = rest;
    }

    const qsizetype colon = hostPart.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        split.host = hostPart;
        split.port = QStringLiteral("80");
    } else {
        split.host = hostPart.left(colon);
        split.port = hostPart.mid(colon + 1);
    }
    return split;
}

QString urlFileName(const QString &url)
{
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    // A trailing slash gives an empty name: "a/b/" → "".
    return slash < 0 ? url : url.mid(slash + 1);
}

QString formatByteSize(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("0 B");
    if (bytes < 0)
        return QStringLiteral("?");

    static const char *const units[] = {"B", "KB", "MB", "GB"};
    // The whole part of log(bytes) / log(1024), found without floating point
    // so that exact powers (1024, 1048576) land on their own unit.
    int k = 0;
    qint64 scale = 1;
    // The division stops at GB: for 1536, scale becomes 1024 and k 1, so the value is 1.5 and
    // reads "1.5 KB"; 5 TiB reads "5120 GB".
    while (k < 3 && bytes / scale >= 1024) {
        scale *= 1024;
        ++k;
    }
    // Rounded to hundredths before formatting: 1048575 bytes is 1023.999 KB and reads "1024 KB".
    const double value = std::round(double(bytes) / double(scale) * 100.0) / 100.0;

    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    // The zero loop stops at the separator, so zeros of the whole part stay: "100.00" → "100." →
    // "100", and "1.50" → "1.5".
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return (text + QLatin1Char(' ') + QLatin1String(units[k])).trimmed();
}

QString formatRemaining(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    // 90061 seconds wraps to 3661 and reads "01:01:01".
    seconds %= 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qint64 leadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    qint64 value = 0;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // No sign is read, so "-5" gives 0; reading stops at the first non-digit.
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        const int digit = text[i].unicode() - '0';
        // value * 10 + digit stays within max exactly when value <= (max - digit) / 10; past that
        // the rest of the text is ignored.
        if (value > (max - digit) / 10)
            return max;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace zelta::updater
