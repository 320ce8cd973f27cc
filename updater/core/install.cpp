/*
 * Install steps of the updater and the values taken from the settings file around them. Free
 * functions read the update address and the download bounds from the settings file of the
 * application folder and name the files an archive must not replace. Installer::install drives one
 * run: it clears the last run's results, removes an earlier update's leftovers, plans the
 * unpacking, checks the plan (checkBeforeUnpacking), extracts into the staging folder and checks
 * sizes (stage), and hands the staged names to moveStagedFiles, whose callback keeps the replaced
 * console as the dated backup. Every path derives from m_appFolder and m_today, so the backup's
 * name stays fixed for one run.
 */
#include "install.h"

#include "apppaths.h"
#include "consolestarter.h"
#include "runningprograms.h"
#include "updaterecovery.h"
#include "settings/settings.h"
#include "signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace zelta::updater {

namespace {

// Used both to find the console among the archive's names and to key the size table in stage, so
// "ZELTA.EXE" and "zelta.exe" count as one file on Windows.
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
    // Blanks are trimmed first; "12" gives 12, while "0", "-3", "1.5", "abc" and "" give nothing.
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
    // Trailing slashes go before the empty check, so "h/" joins ArchiveUrlPath without a double
    // slash and "///" falls back to the default.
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
    // Seconds are capped at one day before the multiplication, so the result fits an int: at most
    // 86,400,000 ms. "45" gives 45000.
    if (const std::optional<qint64> seconds = positiveNumber(file.get(Key::UpdateStallSeconds)))
        bounds.stallTimeoutMs = int(qMin<qint64>(*seconds, 24 * 3600) * 1000);
    // Megabytes are capped at 1024 * 1024 (1 TiB in all); "300" gives 314,572,800 bytes.
    if (const std::optional<qint64> megabytes = positiveNumber(file.get(Key::UpdateSizeLimitMb)))
        bounds.sizeLimit = qMin<qint64>(*megabytes, 1024 * 1024) * 1024 * 1024;
    return bounds;
}

QStringList protectedFileNames()
{
    // The "*" entries also cover files made next to the settings file, the store and the log,
    // whatever their suffix.
    return {QLatin1String(SettingsFileName) + QLatin1Char('*'),
            QLatin1String(StoreFileName) + QLatin1Char('*'),
            QStringLiteral("zelta.log*"),
            QLatin1String(ArchiveFileName),
            QLatin1String(SignatureFileName),
            QLatin1String(UpdateLockFileName),
            QLatin1String(UpdateStagingFolderName),
            QLatin1String(UpdateAsideFolderName),
            QLatin1String(UpdateJournalFileName),
            QLatin1String(InstallerKeysFileName)};
}

QStringList programFileNames()
{
    QStringList names;
    // programPath is given an empty folder only so that the platform's file name of each program
    // can be taken from it.
    for (const char *program : {ConsoleProgram, ExporterProgram, UpdaterProgram})
        names << QFileInfo(programPath(QString(), QLatin1String(program))).fileName();
    return names;
}

Status versionAllowed(const std::optional<Version> &folder, const std::optional<Version> &archive)
{
    // A folder without a readable version takes any archive, even one without a version.
    if (!folder)
        return {};
    if (!archive)
        return failure(QStringLiteral("güncelleme paketinde sürüm bilgisi (%1) yok; kurulu sürüm %2")
                           .arg(QLatin1String(VersionFileName), folder->toString()));
    if (*archive < *folder)
        return failure(QStringLiteral("güncelleme paketinin sürümü %1, kurulu sürümden (%2) eski; eski sürüm kurulmaz")
                           .arg(archive->toString(), folder->toString()));
    return {};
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

Status Installer::removeDownloads() const
{
    QStringList left;
    // Both removals are tried even if the first fails; a file already missing is not an error.
    for (const QString &path : {archivePath(), signaturePath()}) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            left << QFileInfo(path).fileName();
    }
    if (!left.isEmpty())
        return failure(QStringLiteral("%1 silinemedi").arg(left.join(QStringLiteral(", "))));
    return {};
}

Status Installer::verify(const QByteArray &signature, const QList<QByteArray> &keys) const
{
    return verifyFile(archivePath(), signature, keys);
}

std::optional<Version> Installer::folderVersion() const
{
    QFile file(QDir(m_appFolder).filePath(QLatin1String(VersionFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 256 bytes of the version file are read and parsed.
    return parseVersion(file.read(256));
}

Status Installer::install()
{
    // Earlier results are cleared before anything can fail, so the getters never mix two runs.
    m_messages.clear();
    m_skippedProtected.clear();
    m_skippedUnusable.clear();
    m_archiveVersion.reset();

    // An earlier update's staging or aside folder in the way (the next start
    // of a program deletes it once nothing runs from it).
    if (hasUpdateLeftovers(m_appFolder)) {
        // A leftover that cannot be removed ends the run before the archive is read.
        if (const Status removed = removeUpdateLeftovers(m_appFolder); !removed)
            return removed;
    }

    Unzipper unzipper;
    unzipper.zipFileName = archivePath();
    unzipper.extractDir = updateStagingPath(m_appFolder);
    unzipper.protectedFolder = m_appFolder;
    unzipper.honorDirectories = false;
    unzipper.messageLevel = 0;
    unzipper.protectedNames = protectedFileNames();
    unzipper.programNames = programFileNames();
    // Applied last, so an adjustment overrides any field set above.
    if (m_adjust)
        m_adjust(unzipper);

    const Result<Unzipper::Plan, UnzipResult> plan = unzipper.plan();
    if (!plan)
        return failure(plan.error());
    if (const Status checked = checkBeforeUnpacking(unzipper, *plan); !checked)
        return checked;
    // A failed stage leaves a partly filled staging folder; it is removed here. A failed check
    // needs no cleanup, since nothing has been written yet.
    if (const Status staged = stage(unzipper, *plan); !staged) {
        QDir(updateStagingPath(m_appFolder)).removeRecursively();
        return staged;
    }
    // Names come from what actually lies in staging, hidden and system files included, so skipped
    // entries are not moved.
    const QStringList names = QDir(updateStagingPath(m_appFolder)).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QString consoleName = QFileInfo(consolePath()).fileName();
    // The callback runs for each moved name with the path where the old file was set aside; only
    // the console's is kept, and a failed backup is added to the messages instead of failing the
    // install.
    return moveStagedFiles(m_appFolder, names, m_moveCheck, [&](const QString &name, const QString &asidePath) {
        if (name.compare(consoleName, fileNameCase()) != 0)
            return;
        // The update is done all the same: the backup is only noted as missing.
        if (const Status kept = keepConsoleBackup(asidePath); !kept)
            m_messages += QStringLiteral("\r\n") + kept.error();
    });
}

Status Installer::checkBeforeUnpacking(Unzipper &unzipper, const Unzipper::Plan &plan)
{
    const QStringList targets = plan.targets();
    const QString consoleName = QFileInfo(consolePath()).fileName();
    if (!targets.contains(consoleName, fileNameCase()))
        return failure(QStringLiteral("güncelleme paketinde %1 yok").arg(consoleName));
    for (const QString &target : targets) {
        // A folder of the target's name would block the move, so it is refused before anything is
        // unpacked.
        if (QFileInfo(QDir(m_appFolder).filePath(target)).isDir())
            return failure(QStringLiteral("%1 yazılamaz: kasada bu adda bir klasör var").arg(target));
    }

    // Three outcomes: a read error fails, a missing entry leaves the version empty, and an entry
    // found is parsed.
    const Result<std::optional<QByteArray>> versionFile = unzipper.readFile(QLatin1String(VersionFileName), 256);
    if (!versionFile)
        return failure(versionFile.error());
    if (versionFile->has_value()) {
        // A version file that cannot be parsed fails here instead of counting as missing, so
        // versionAllowed cannot be passed by breaking it.
        m_archiveVersion = parseVersion(**versionFile);
        if (!m_archiveVersion)
            return failure(QStringLiteral("güncelleme paketindeki %1 okunamadı").arg(QLatin1String(VersionFileName)));
    }
    return versionAllowed(folderVersion(), m_archiveVersion);
}

Status Installer::stage(Unzipper &unzipper, const Unzipper::Plan &plan)
{
    const QString staging = updateStagingPath(m_appFolder);
    // Cleared first, so that no file from an earlier run counts as staged.
    QDir(staging).removeRecursively();
    const Extraction extracted = unzipper.extract();
    // Stored before the result is checked, so a failed extraction still leaves its messages for
    // the log.
    m_messages = unzipper.lastMessage().trimmed();
    m_skippedProtected = unzipper.skippedProtected();
    m_skippedUnusable = unzipper.skippedUnusable();
    // Unusable names are skipped (Warning), as they always were: the rest installs.
    if (!extracted)
        return failure(extracted.error());

    // Each file as long as its (last) entry declares: nothing cut short.
    QHash<QString, qint64> sizes;
    // A later entry of the same name overwrites the size, so two entries "a.txt" of 10 and 20
    // bytes expect 20.
    for (const Unzipper::Plan::File &file : plan.files)
        sizes.insert(fileNameCase() == Qt::CaseInsensitive ? file.target.toCaseFolded() : file.target, file.size);
    for (const Unzipper::Plan::File &file : plan.files) {
        const QFileInfo staged(QDir(staging).filePath(file.target));
        const qint64 size =
            sizes.value(fileNameCase() == Qt::CaseInsensitive ? file.target.toCaseFolded() : file.target);
        if (!staged.isFile() || staged.size() != size)
            return failure(QStringLiteral("%1 tam yazılamadı").arg(file.target));
    }
    return {};
}

Status Installer::keepConsoleBackup(const QString &asidePath) const
{
    // The console before an earlier update of the same day gives way: the
    // console that just ran is the one to go back to.
    if (QFileInfo::exists(backupPath()))
        QFile::remove(backupPath());
    // QFile::rename does not overwrite an existing file, which is why the old backup is removed
    // above; if that removal failed, the rename fails and is reported here.
    if (!QFile::rename(asidePath, backupPath()))
        return failure(QStringLiteral("önceki konsol %1 olarak saklanamadı").arg(backupPath()));
    return {};
}

bool Installer::consoleRunning() const
{
    // A probe set by a test replaces asking the system.
    return m_consoleRunning ? m_consoleRunning() : programRunning(consolePath());
}

Status Installer::startConsole() const
{
    return startConsoleDetached(m_appFolder);
}

} // namespace zelta::updater
