#pragma once

#include "result.h"
#include "unzipper.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The install steps of the updater, without widgets. The order keeps a
// console in place at every moment that matters: the archive is downloaded
// and its signature verified with the console where it is; the console is
// renamed to its dated backup name only right before unpacking; any failure
// after that puts it back; and every program's start gives a missing console
// back from its newest backup (consolerestore.h) unless the updater's lock is
// held.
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
// file, the store with its companions, the logs, the archive and its
// signature, the updater's lock file.
QStringList protectedFileNames();
// The programs of the product (on Unix written with mode 0755).
QStringList programFileNames();

class Installer
{
public:
    // `today` fixes the backup name for the whole run.
    Installer(const QString &appFolder, const QDate &today);

    QString appFolder() const { return m_appFolder; }
    QString consolePath() const;
    QString backupPath() const;
    QString archivePath() const;
    QString signaturePath() const;

    // Renames the console to its backup name, replacing a backup of the same
    // day (the console before an earlier update today: the console now is the
    // one that ran last). False when there is no console or the rename fails.
    bool setConsoleAside();

    // Puts the backup this run made back as the console, replacing whatever
    // the archive wrote under the console's name. False when this run set
    // nothing aside or the rename failed.
    bool restoreConsole();
    bool consoleSetAside() const { return m_setAside; }

    // The updater's own file, which the archive may replace while it runs
    // (see Unzipper::runningProgram): by default the running program's.
    QString runningProgram() const { return m_runningProgram; }
    void setRunningProgram(const QString &path) { m_runningProgram = path; }

    // Deletes the updater of the application folder that an earlier update
    // set aside and could not delete while it ran (Windows). False when there
    // was none or it stays.
    bool removeSetAsideUpdater();

    // Deletes the archive and its signature (a failed or abandoned update
    // leaves neither behind).
    void removeDownloads() const;

    // Success when the archive verifies against `signature` with one of `keys`.
    Status verify(const QByteArray &signature, const QList<QByteArray> &keys) const;

    // The unpacking, after verify: checks the archive (it must bring the
    // console and stay within the unpacking bounds), sets the console aside,
    // unpacks every file into the application folder with every folder path
    // dropped and existing files replaced (the running updater's own file
    // too; protected files skipped), asking `passwordQuestion` at most once.
    // Success only when every entry was unpacked and the console is there;
    // otherwise the console that was set aside is the console again and the
    // failure says why in one line (Turkish).
    Status install(const std::function<QString()> &passwordQuestion);

    // The messages of the last install's unpacking, one per line (for the log).
    QString unpackMessages() const { return m_messages; }
    // The protected entries the last install skipped.
    QStringList skippedProtected() const { return m_skippedProtected; }

    // The unpacker install() uses, set up for the application folder; tests
    // and the fuzz target tighten its bounds through `adjust`.
    void setUnzipperAdjustment(std::function<void(Unzipper &)> adjust) { m_adjust = std::move(adjust); }

    // Starts the console without arguments in the application folder (shown
    // minimised on Windows) and does not wait for it.
    bool startConsole() const;

private:
    QString m_appFolder;
    QDate m_today;
    QString m_runningProgram = currentProgramFile();
    bool m_setAside = false;
    QString m_messages;
    QStringList m_skippedProtected;
    std::function<void(Unzipper &)> m_adjust;
};

} // namespace zelta::updater
