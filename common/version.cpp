/*
 * Reads a MAJOR.MINOR.PATCH line into a Version, for version files and for the ZELTA_VERSION text
 * fixed at build time; toString writes it back.
 */
#include "version.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

#ifndef ZELTA_VERSION
#error "ZELTA_VERSION names the version the programs are built with (set by CMake)"
#endif

namespace zelta {

QString Version::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

Version productVersion()
{
    // ZELTA_VERSION must parse, since the result is dereferenced unchecked; it is parsed once, on
    // the first call.
    static const Version built = *parseVersion(QByteArrayLiteral(ZELTA_VERSION));
    return built;
}

std::optional<Version> parseVersion(const QByteArray &text)
{
    QByteArray line = text;
    // The byte-order mark goes first, since trimmed() does not count it as a blank.
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    line = line.trimmed();
    const QList<QByteArray> pieces = line.split('.');
    if (pieces.size() != 3)
        return std::nullopt;
    Version version;
    for (qsizetype i = 0; i < 3; ++i) {
        const QByteArray &piece = pieces.at(i);
        // Digits only (no sign, no blank), at most nine of them.
        if (piece.isEmpty() || piece.size() > 9
            || !std::all_of(piece.cbegin(), piece.cend(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // Nine digits at most stay below quint32's limit, so toUInt cannot overflow.
        version.parts[size_t(i)] = piece.toUInt();
    }
    return version;
}

} // namespace zelta
