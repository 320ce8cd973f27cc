#pragma once

#include "unzipper.h"

#include <QDate>
#include <QString>

#include <functional>

// The install steps of the updater, without widgets: the console is set aside
// under a dated backup name before the download, the archive is unpacked into
// the application folder after it, and the console is started again.
namespace zelta::updater {

// Where the archive lies on the update server.
inline constexpr char ArchiveUrlPath[] = "/bayi/zelta-pos-paycell/guncel.zip";
// The archive's name in the application folder.
inline constexpr char ArchiveFileName[] = "guncel.zip";

// "Zelta_POS_Paycell-05-03-2025" for 5 March 2025 (day-month-year), with
// ".exe" on Windows.
QString backupFileName(const QDate &date);

// The server's base address from the settings file of `appFolder` (blanks
// around it and slashes at its end dropped), or the built-in server when empty;
// followed by ArchiveUrlPath.
QString downloadAddress(const QString &appFolder);

class Installer
{
public:
    // `today` fixes the backup name for the whole run.
    Installer(const QString &appFolder, const QDate &today);

    QString appFolder() const { return m_appFolder; }
    QString consolePath() const;
    QString backupPath() const;
    QString archivePath() const;

    // Renames the console to its backup name. False when that fails (no
    // console, or a backup of that name already there): the run goes on.
    bool setConsoleAside();

    // Renames the backup back to the console's name when the console is
    // missing. False when there was nothing to do or the rename failed.
    bool restoreConsole();

    // The updater's own file, which the archive may replace while it runs
    // (see Unzipper::runningProgram): by default the running program's.
    QString runningProgram() const { return m_runningProgram; }
    void setRunningProgram(const QString &path) { m_runningProgram = path; }

    // Deletes the updater of the application folder that an earlier update
    // set aside and could not delete while it ran (Windows). False when there
    // was none or it stays.
    bool removeSetAsideUpdater();

    // Unpacks the archive into the application folder with every folder path
    // dropped and existing files replaced without a question (the running
    // updater's own file too), asking `passwordQuestion` at most once; then,
    // if the archive did not bring the console, renames its backup back.
    UnzipResult extract(const std::function<QString()> &passwordQuestion);

    // Starts the console without arguments in the application folder (shown
    // minimised on Windows) and does not wait for it.
    bool startConsole() const;

private:
    QString m_appFolder;
    QDate m_today;
    QString m_runningProgram = currentProgramFile();
};

} // namespace zelta::updater
