#include "apppaths.h"

#include <QCoreApplication>
#include <QDir>

namespace zelta {

QString applicationFolder()
{
    return QCoreApplication::applicationDirPath();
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

} // namespace zelta
