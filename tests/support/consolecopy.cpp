#include "consolecopy.h"

#include "apppaths.h"

#include <QFile>

namespace zelta::testing {

bool copyConsoleInto(const QString &folder, bool withWindowLibrary)
{
    return QFile::copy(programPath(QStringLiteral(ZELTA_APP_DIR), QLatin1String(ConsoleProgram)),
                       programPath(folder, QLatin1String(ConsoleProgram)))
        && (!withWindowLibrary
            || QFile::copy(windowLibraryPath(QStringLiteral(ZELTA_APP_DIR)), windowLibraryPath(folder)));
}

} // namespace zelta::testing
