/*
 * Writes a failure as one prefixed line to standard error, with its line breaks turned into
 * blanks, and flushes at once.
 */
#include "exporterlog.h"

#include <cstdio>

namespace exporterlog {

void failure(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = QByteArrayLiteral("yazarkasa: ") + line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace exporterlog
