#include "consolecopy.h"

#include "apppaths.h"

#include <QFile>

namespace zelta::testing {

bool copyConsole(const QString &from, const QString &to, bool withWindowLibrary)
{
    return QFile::copy(programPath(from, QLatin1String(ConsoleProgram)), programPath(to, QLatin1String(ConsoleProgram)))
           && (!withWindowLibrary || QFile::copy(windowLibraryPath(from), windowLibraryPath(to)));
}

bool copyConsoleInto(const QString &folder, bool withWindowLibrary)
{
    return copyConsole(QStringLiteral(ZELTA_APP_DIR), folder, withWindowLibrary);
}

} // namespace zelta::testing
