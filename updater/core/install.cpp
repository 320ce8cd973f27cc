#include "install.h"

#include "apppaths.h"
#include "consolerestore.h"
#include "settings/settings.h"
#include "signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace zelta::updater {

namespace {

Qt::CaseSensitivity fileNameCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

// The positive whole number of a settings value; nothing otherwise.
std::optional<qint64> positiveNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QString backupFileName(const QDate &date)
{
    return consoleBackupFileName(date);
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

QString signatureAddress(const QString &appFolder)
{
    return downloadAddress(appFolder) + QLatin1String(SignatureUrlSuffix);
}

DownloadBounds downloadBounds(const QString &appFolder)
{
    using settings::Key;
    const settings::Settings file = settings::Settings::inFolder(appFolder);
    DownloadBounds bounds;
    if (const std::optional<qint64> seconds = positiveNumber(file.get(Key::UpdateStallSeconds)))
        bounds.stallTimeoutMs = int(qMin<qint64>(*seconds, 24 * 3600) * 1000);
    if (const std::optional<qint64> megabytes = positiveNumber(file.get(Key::UpdateSizeLimitMb)))
        bounds.sizeLimit = qMin<qint64>(*megabytes, 1024 * 1024) * 1024 * 1024;
    return bounds;
}

QStringList protectedFileNames()
{
    const QString store = QLatin1String(StoreFileName);
    return {QLatin1String(SettingsFileName),   store,
            store + QLatin1String("-wal"),     store + QLatin1String("-shm"),
            store + QLatin1String("-journal"), store + QLatin1String(".lock"),
            QStringLiteral("zelta.log*"),      QLatin1String(ArchiveFileName),
            QLatin1String(SignatureFileName),  QLatin1String(UpdateLockFileName)};
}

QStringList programFileNames()
{
    QStringList names;
    for (const char *program : {ConsoleProgram, ExporterProgram, UpdaterProgram})
        names << QFileInfo(programPath(QString(), QLatin1String(program))).fileName();
    return names;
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

QString Installer::signaturePath() const
{
    return QDir(m_appFolder).filePath(QLatin1String(SignatureFileName));
}

bool Installer::setConsoleAside()
{
    if (!QFileInfo::exists(consolePath()))
        return false;
    if (QFileInfo::exists(backupPath()) && !QFile::remove(backupPath()))
        return false;
    m_setAside = QFile::rename(consolePath(), backupPath());
    return m_setAside;
}

bool Installer::restoreConsole()
{
    if (!m_setAside || !QFileInfo::exists(backupPath()))
        return false;
    if (QFileInfo::exists(consolePath()) && !QFile::remove(consolePath()))
        return false;
    if (!QFile::rename(backupPath(), consolePath()))
        return false;
    m_setAside = false;
    return true;
}

bool Installer::removeSetAsideUpdater()
{
    const QString aside = Unzipper::setAsidePath(programPath(m_appFolder, QLatin1String(UpdaterProgram)));
    return QFile::exists(aside) && QFile::remove(aside);
}

void Installer::removeDownloads() const
{
    QFile::remove(archivePath());
    QFile::remove(signaturePath());
}

Status Installer::verify(const QByteArray &signature, const QList<QByteArray> &keys) const
{
    return verifyFile(archivePath(), signature, keys);
}

Status Installer::install(const std::function<QString()> &passwordQuestion)
{
    m_messages.clear();
    m_skippedProtected.clear();

    Unzipper unzipper;
    unzipper.zipFileName = archivePath();
    unzipper.extractDir = m_appFolder + QLatin1Char('/');
    unzipper.honorDirectories = false;
    unzipper.messageLevel = 0;
    unzipper.passwordQuestion = passwordQuestion;
    unzipper.runningProgram = m_runningProgram;
    unzipper.protectedNames = protectedFileNames();
    unzipper.programNames = programFileNames();
    if (m_adjust)
        m_adjust(unzipper);

    // Checked before the console is touched: an archive that is not one, is
    // over a bound or lacks the console changes nothing.
    const Result<Unzipper::Plan, UnzipResult> plan = unzipper.plan();
    if (!plan)
        return failure(plan.error());
    const QString consoleName = QFileInfo(consolePath()).fileName();
    if (!plan->targets.contains(consoleName, fileNameCase()))
        return failure(QStringLiteral("güncelleme paketinde %1 yok").arg(consoleName));

    setConsoleAside();
    const UnzipResult result = unzipper.extract();
    m_messages = unzipper.lastMessage().trimmed();
    m_skippedProtected = unzipper.skippedProtected();

    QString problem;
    if (result != UnzipResult::Ok)
        problem = unzipper.problem().isEmpty() ? QStringLiteral("güncelleme paketi açılamadı") : unzipper.problem();
    else if (!QFileInfo::exists(consolePath()))
        problem = QStringLiteral("%1 yazılamadı").arg(consoleName);
    if (problem.isEmpty())
        return {};
    // Whatever the archive wrote under the console's name goes; the console
    // that ran before is the console again.
    restoreConsole();
    return failure(problem);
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
