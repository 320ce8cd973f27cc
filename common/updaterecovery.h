#pragma once

#include "apppaths.h"
#include "result.h"

#include <QDate>
#include <QString>

#include <optional>

// What an update interrupted by a kill or a power cut leaves is put right by
// the next start of any program of the product: a half-done move of new
// files into the folder is undone (stagedupdate.h), what the update worked
// with is deleted, and a console missing beside its dated backup (which an
// update of an older updater could leave) is given back. Nothing is done
// while an update runs: the updater holds its lock file while it works.
namespace zelta {

// The lock file the updater holds while it works, in the application folder.
inline constexpr char UpdateLockFileName[] = "guncelle-zelta.lock";

QString updateLockPath(const QString &folder);

// "Zelta_POS_Paycell-05-03-2025" for 5 March 2025 (day-month-year), with
// ".exe" on Windows: the console that ran before the update of that day.
QString consoleBackupFileName(const QDate &date);

// The date of a console backup's file name; nothing for any other name.
std::optional<QDate> consoleBackupDate(const QString &fileName);

// The full path of the newest console backup in `folder` (by the date in its
// name); empty when there is none.
QString newestConsoleBackup(const QString &folder);

// Puts right what an interrupted update left in `folder` (see above), unless
// the updater's lock file is held. What it does is logged; a failure (a move
// that cannot be undone yet, a console that cannot be given back) says why.
Status recoverFromInterruptedUpdate(const QString &folder = applicationFolder());

} // namespace zelta
