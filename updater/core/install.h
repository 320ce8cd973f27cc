#pragma once

#include "result.h"
#include "stagedupdate.h"
#include "unzipper.h"
#include "version.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The install steps of the updater, without widgets. The archive is
// downloaded and its signature verified with every file of the application
// folder where it is; the install then checks the archive before it touches
// anything (a zip within its bounds, no password, the console in it, a
// version not below the folder's), unpacks it into a staging folder inside
// the application folder and checks it there, and only then moves the new
// files into place, all or nothing (stagedupdate.h).
namespace zelta::updater {

// Where the archive and its signature lie on the update server.
inline constexpr char ArchiveUrlPath[] = "/bayi/zelta-pos-paycell/guncel.zip";
inline constexpr char SignatureUrlSuffix[] = ".sig";
// The archive's and the signature's names in the application folder.
inline constexpr char ArchiveFileName[] = "guncel.zip";
inline constexpr char SignatureFileName[] = "guncel.zip.sig";

// "Zelta_POS_Paycell-05-03-2025" for 5 March 2025 (day-month-year), with
// ".exe" on Windows.
QString backupFileName(const QDate &date);

// The server's base address from the settings file of `appFolder` (blanks
// around it and slashes at its end dropped), or the built-in server when empty;
// followed by ArchiveUrlPath.
QString downloadAddress(const QString &appFolder);
// downloadAddress followed by SignatureUrlSuffix.
QString signatureAddress(const QString &appFolder);

// The download's bounds from the settings file of `appFolder`
// (guncelleme_zamanasimi in seconds, guncelleme_boyutsiniri in megabytes);
// a value that is not a positive number gives the default.
struct DownloadBounds
{
    int stallTimeoutMs = 30000;
    qint64 sizeLimit = 256LL * 1024 * 1024;
};
DownloadBounds downloadBounds(const QString &appFolder);

// Files of the application folder that an archive never replaces, by name in
// any letter case ("*" at the end: any name that starts so): the settings
// file and the store with whatever is made beside them, the logs, the archive
// and its signature, the updater's lock file, and what an install works with
// (the staging and aside folders, the journal).
QStringList protectedFileNames();
// The programs of the product (on Unix written with mode 0755).
QStringList programFileNames();

// Whether an archive of version `archive` may replace a folder of version
// `folder` (nothing: no version file, or one that cannot be read): never a
// lower version, and never one without a version over one with it; the same
// version again is a repair. The failure names both versions (Turkish).
Status versionAllowed(const std::optional<Version> &folder, const std::optional<Version> &archive);

class Installer
{
public:
    // `today` fixes the console backup's name for the whole run.
    Installer(const QString &appFolder, const QDate &today);

    QString appFolder() const { return m_appFolder; }
    QString consolePath() const;
    // The console that ran before the last install, kept under its dated name.
    QString backupPath() const;
    QString archivePath() const;
    QString signaturePath() const;

    // Deletes the archive and its signature (a finished, failed or abandoned
    // update leaves neither behind).
    Status removeDownloads() const;

    // Success when the archive verifies against `signature` with one of `keys`.
    Status verify(const QByteArray &signature, const QList<QByteArray> &keys) const;

    // Installs the verified archive, all or nothing:
    //  1. checked before anything is touched: it is a zip within the
    //     unpacking bounds, no entry needs a password, it brings the console,
    //     no name of it is a folder of the application folder, and its version
    //     (surum.txt) is allowed (versionAllowed) over the folder's;
    //  2. unpacked into the staging folder, every folder path dropped, the
    //     protected names and the unusable ones skipped; every entry must be
    //     written there in full;
    //  3. moved into place (moveStagedFiles); the console it replaces becomes
    //     backupPath() (replacing one of the same day).
    // On failure every file of the application folder is as it was before,
    // and the failure says why in one line (Turkish).
    Status install();

    // What the last install did, for the log: the messages of its unpacking
    // (one per line), the entries it skipped as protected (by name in the
    // folder) and for their names, and the archive's version (nothing when it
    // has none).
    QString unpackMessages() const { return m_messages; }
    QStringList skippedProtected() const { return m_skippedProtected; }
    QStringList skippedUnusable() const { return m_skippedUnusable; }
    std::optional<Version> archiveVersion() const { return m_archiveVersion; }

    // The version of the application folder (its surum.txt); nothing when it
    // has none or it cannot be read.
    std::optional<Version> folderVersion() const;

    // The unpacker install() uses, set up for the application folder; tests
    // and the fuzz target tighten its bounds through `adjust`.
    void setUnzipperAdjustment(std::function<void(Unzipper &)> adjust) { m_adjust = std::move(adjust); }
    // Passed on to the move (see MoveStepCheck): tests fail or stop it there.
    void setMoveStepCheck(MoveStepCheck check) { m_moveCheck = std::move(check); }

    // Whether the console of the application folder runs now (by default
    // asked of the system; tests set their own answer).
    bool consoleRunning() const;
    void setConsoleRunningProbe(std::function<bool()> probe) { m_consoleRunning = std::move(probe); }

    // Starts the console without arguments in the application folder and
    // does not wait for it (startConsoleDetached).
    Status startConsole() const;

private:
    Status checkBeforeUnpacking(Unzipper &unzipper, const Unzipper::Plan &plan);
    Status stage(Unzipper &unzipper, const Unzipper::Plan &plan);
    // Renames the console set aside at `asidePath` to backupPath().
    Status keepConsoleBackup(const QString &asidePath) const;

    QString m_appFolder;
    QDate m_today;
    QString m_messages;
    QStringList m_skippedProtected;
    QStringList m_skippedUnusable;
    std::optional<Version> m_archiveVersion;
    std::function<void(Unzipper &)> m_adjust;
    MoveStepCheck m_moveCheck;
    std::function<bool()> m_consoleRunning;
};

} // namespace zelta::updater
