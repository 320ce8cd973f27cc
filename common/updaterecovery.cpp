#include "updaterecovery.h"

#include "log/log.h"
#include "stagedupdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

namespace zelta {

QString updateLockPath(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(UpdateLockFileName));
}

QString consoleBackupFileName(const QDate &date)
{
    return QFileInfo(programPath(QString(), QLatin1String(ConsoleProgram) + QLatin1Char('-')
                                                + date.toString(QStringLiteral("dd-MM-yyyy"))))
        .fileName();
}

std::optional<QDate> consoleBackupDate(const QString &fileName)
{
#ifdef Q_OS_WIN
    static const QRegularExpression pattern(
        QStringLiteral("^%1-(\\d\\d)-(\\d\\d)-(\\d{4})\\.exe$").arg(QLatin1String(ConsoleProgram)),
        QRegularExpression::CaseInsensitiveOption);
#else
    static const QRegularExpression pattern(
        QStringLiteral("^%1-(\\d\\d)-(\\d\\d)-(\\d{4})$").arg(QLatin1String(ConsoleProgram)));
#endif
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString newestConsoleBackup(const QString &folder)
{
    const QDir dir(folder);
    QString newest;
    QDate newestDate;
    const QStringList names = dir.entryList({QLatin1String(ConsoleProgram) + QLatin1String("-*")}, QDir::Files);
    for (const QString &name : names) {
        const std::optional<QDate> date = consoleBackupDate(name);
        if (!date || QFileInfo(dir.filePath(name)).size() == 0)
            continue;
        if (newest.isEmpty() || *date > newestDate) {
            newest = dir.filePath(name);
            newestDate = *date;
        }
    }
    return newest;
}

namespace {

// Gives a missing console back from its newest backup (the caller holds the
// updater's lock).
Status restoreMissingConsole(const QString &folder, const QString &console)
{
    if (QFileInfo::exists(console))
        return {};
    const QString backup = newestConsoleBackup(folder);
    if (backup.isEmpty())
        return failure(QStringLiteral("%1 yok ve yedeği de yok").arg(console));
    if (!QFile::rename(backup, console))
        return failure(QStringLiteral("%1 yok; %2 yedeğinden geri yüklenemedi").arg(console, backup));
    log::warning(QStringLiteral("%1 yoktu; %2 yedeğinden geri yüklendi").arg(console, backup));
    return {};
}

} // namespace

Status recoverFromInterruptedUpdate(const QString &folder)
{
    // Most starts find nothing to do, and need no lock to see it.
    const QString console = programPath(folder, QLatin1String(ConsoleProgram));
    if (QFileInfo::exists(console) && !hasUpdateLeftovers(folder))
        return {};
    // Held meanwhile, so that no update starts in between. A lock left by a
    // killed updater is stale (its process is gone) and is taken over; the
    // age of a lock says nothing, since an update may take long. A running
    // updater keeps its lock also after its archive replaced its own file:
    // the lock file stays locked by the system for as long as its holder runs.
    QLockFile lock(updateLockPath(folder));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        if (!QFileInfo::exists(console))
            log::info(QStringLiteral("%1 yok, bir güncelleme sürüyor; güncelleyiciye bırakıldı").arg(console));
        return {};
    }
    const bool interrupted = QFileInfo::exists(updateJournalPath(folder));
    if (const Status undone = undoInterruptedMove(folder); !undone)
        return failure(QStringLiteral("yarım kalan güncelleme geri alınamadı: %1").arg(undone.error()));
    if (interrupted)
        log::warning(QStringLiteral("yarım kalan güncelleme geri alındı; programlar güncellemeden önceki halinde"));
    // What cannot be deleted now (the file of a program that still runs) is
    // deleted at a later start.
    if (const Status removed = removeUpdateLeftovers(folder); !removed)
        log::info(QStringLiteral("önceki güncellemeden kalan dosyalar henüz silinemedi"));
    return restoreMissingConsole(folder, console);
}

} // namespace zelta
