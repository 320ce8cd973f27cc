#pragma once

#include "apppaths.h"

#include <QDate>
#include <QString>

#include <optional>

// The console's backup and its way back. The updater renames the console to
// a dated backup name while it unpacks an update; a kill or a power cut at
// that moment would leave the till without its console. So every program of
// the product, when it starts, gives a missing console back from the newest
// backup beside it, unless an update is running just then (the updater holds
// its lock file while it works).
namespace zelta {

// The lock file the updater holds while it works, in the application folder.
inline constexpr char UpdateLockFileName[] = "guncelle-zelta.lock";

QString updateLockPath(const QString &folder);

// "Zelta_POS_Paycell-05-03-2025" for 5 March 2025 (day-month-year), with
// ".exe" on Windows.
QString consoleBackupFileName(const QDate &date);

// The date of a console backup's file name; nothing for any other name.
std::optional<QDate> consoleBackupDate(const QString &fileName);

// The full path of the newest console backup in `folder` (by the date in its
// name); empty when there is none.
QString newestConsoleBackup(const QString &folder);

enum class ConsoleRestore {
    Present,       // the console is there: nothing to do
    Restored,      // it was missing and the newest backup is the console again
    UpdateRunning, // it is missing while the updater works: left alone
    NoBackup,      // it is missing and there is no backup
    Failed,        // the backup could not be renamed
};

// Gives a missing console of `folder` back from its newest backup, unless the
// updater's lock file is held. What happens is logged.
ConsoleRestore restoreMissingConsole(const QString &folder = applicationFolder());

} // namespace zelta
