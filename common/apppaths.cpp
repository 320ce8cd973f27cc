/*
 * Resolves where the program's files live: the folder of the running executable, plus the settings
 * file, store file, program and window library paths inside a given folder, adding the platform's
 * suffix where it differs.
 */
#include "apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zelta {

QString applicationFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString executableFolder()
{
#ifdef Q_OS_WIN
    // A return value equal to the buffer size means the path was truncated, so only a shorter
    // result is used; any other case falls through to the fallback.
    wchar_t path[32768];
    const DWORD size = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    if (size > 0 && size < std::size(path))
        return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(path, int(size)))).absolutePath();
#elif defined(Q_OS_LINUX)
    // The link resolves to the real binary even when the program was started through a symlink; it
    // is empty when it cannot be read.
    const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!path.isEmpty())
        return QFileInfo(path).absolutePath();
#endif
    // This fallback is used when no platform branch answered; without an application object it is
    // the current folder.
    return QCoreApplication::instance() ? applicationFolder() : QDir::currentPath();
}

void useOwnPluginFolders()
{
#ifdef Q_OS_WIN
    // On Windows, Qt looks for plugins only beside the executable.
    QCoreApplication::setLibraryPaths({executableFolder()});
#endif
}

QString settingsFilePath(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(SettingsFileName));
}

QString storeFilePath(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(StoreFileName));
}

QString programPath(const QString &folder, const QString &programName)
{
#ifdef Q_OS_WIN
    return QDir(folder).filePath(programName + QLatin1String(".exe"));
#else
    return QDir(folder).filePath(programName);
#endif
}

QString windowLibraryPath(const QString &folder)
{
#ifdef Q_OS_WIN
    return QDir(folder).filePath(QLatin1String(WindowLibrary) + QLatin1String(".dll"));
#else
    return QDir(folder).filePath(QLatin1String(WindowLibrary) + QLatin1String(".so"));
#endif
}

} // namespace zelta
