#include "install.h"

#include "apppaths.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace zelta::updater {

QString backupFileName(const QDate &date)
{
    return QFileInfo(programPath(QString(), QLatin1String(ConsoleProgram) + QLatin1Char('-')
                                                + date.toString(QStringLiteral("dd-MM-yyyy"))))
        .fileName();
}

QString downloadAddress(const QString &appFolder)
{
    using settings::Key;
    QString base = settings::Settings::inFolder(appFolder).get(Key::UpdateAddress).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        base = settings::defaultOf(Key::UpdateAddress);
    return base + QLatin1String(ArchiveUrlPath);
}

Installer::Installer(const QString &appFolder, const QDate &today) : m_appFolder(appFolder), m_today(today)
{}

QString Installer::consolePath() const
{
    return programPath(m_appFolder, QLatin1String(ConsoleProgram));
}

QString Installer::backupPath() const
{
    return QDir(m_appFolder).filePath(backupFileName(m_today));
}

QString Installer::archivePath() const
{
    return QDir(m_appFolder).filePath(QLatin1String(ArchiveFileName));
}

bool Installer::setConsoleAside()
{
    return QFile::rename(consolePath(), backupPath());
}

bool Installer::restoreConsole()
{
    if (QFile::exists(consolePath()) || !QFile::exists(backupPath()))
        return false;
    return QFile::rename(backupPath(), consolePath());
}

bool Installer::removeSetAsideUpdater()
{
    const QString aside = Unzipper::setAsidePath(programPath(m_appFolder, QLatin1String(UpdaterProgram)));
    return QFile::exists(aside) && QFile::remove(aside);
}

UnzipResult Installer::extract(const std::function<QString()> &passwordQuestion)
{
    UnzipResult result = UnzipResult::NoArchive;
    {
        Unzipper unzipper;
        unzipper.zipFileName = archivePath();
        unzipper.extractDir = m_appFolder + QLatin1Char('/');
        unzipper.honorDirectories = false;
        unzipper.passwordQuestion = passwordQuestion;
        unzipper.runningProgram = m_runningProgram;
        result = unzipper.extract();
    }
    // Without a console from the archive, the one set aside comes back, so
    // that the done button always has a console to start.
    restoreConsole();
    return result;
}

bool Installer::startConsole() const
{
    QProcess console;
    console.setProgram(consolePath());
    console.setWorkingDirectory(m_appFolder);
#ifdef Q_OS_WIN
    console.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
    });
#endif
    return console.startDetached();
}

} // namespace zelta::updater
