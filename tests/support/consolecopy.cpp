#include "consolecopy.h"

#include "apppaths.h"
#include "qtturkish.h"

#include <QDir>
#include <QFile>

namespace zelta::testing {

namespace {

// Qt's Turkish catalogue, which the window loads from beside the programs
// (when the folder it comes from has one).
bool copyQtTurkish(const QString &from, const QString &to)
{
    const QString name = QLatin1String(QtTranslationsFolder) + QStringLiteral("/qtbase_tr.qm");
    const QString source = QDir(from).filePath(name);
    if (!QFile::exists(source))
        return true;
    return QDir(to).mkpath(QLatin1String(QtTranslationsFolder)) && QFile::copy(source, QDir(to).filePath(name));
}

} // namespace

bool copyConsole(const QString &from, const QString &to, bool withWindowLibrary)
{
    return QFile::copy(programPath(from, QLatin1String(ConsoleProgram)), programPath(to, QLatin1String(ConsoleProgram)))
           && (!withWindowLibrary
               || (QFile::copy(windowLibraryPath(from), windowLibraryPath(to)) && copyQtTurkish(from, to)));
}

bool copyConsoleInto(const QString &folder, bool withWindowLibrary)
{
    return copyConsole(QStringLiteral(ZELTA_APP_DIR), folder, withWindowLibrary);
}

} // namespace zelta::testing
