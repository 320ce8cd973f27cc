#pragma once

#include "result.h"

#include <QString>
#include <QStringList>

#include <functional>

// The last step of an update, all or nothing. The updater unpacks and checks
// the new files in a staging folder inside the application folder (the same
// file system); this moves them into place one by one, keeping every file
// they replace in an aside folder until the end:
//
//   1. the journal is written (and reaches the disk) before anything moves:
//      the names of the files to move and which of them replace a file;
//   2. for each name: the file it replaces is kept in the aside folder under
//      a second name (a hard link; a whole copy where the file system has
//      none), then the new file is renamed over it in one call, so that the
//      name is never missing: a program started at any moment of the move
//      (the restaurant program starting the exporter) finds the old file or
//      the new one;
//   3. the journal is deleted: from this moment the update is done;
//   4. the staging and aside folders are deleted.
//
// Renames and links within one file system: no file is written over, and
// the file of a running program (the updater itself, its libraries), which
// Windows will not let another file replace, is renamed out of the way
// instead (its name is missing only between those two renames, while that
// program runs). A step that fails undoes the steps before it; a program killed or
// a power cut in the middle leaves the journal, and the next start of any
// program of the product undoes the move from it (undoInterruptedMove). So the
// folder holds either every old file or every new one.
namespace zelta {

inline constexpr char UpdateStagingFolderName[] = "guncelleme-yeni";
inline constexpr char UpdateAsideFolderName[] = "guncelleme-eski";
inline constexpr char UpdateJournalFileName[] = "guncelleme-gunlugu.txt";

QString updateStagingPath(const QString &folder);
QString updateAsidePath(const QString &folder);
QString updateJournalPath(const QString &folder);

// Asked before each step of a move, numbered from 0: writing the journal,
// then for the n-th name (from 0) 1 + 2n keeping its old file aside (when
// there is one) and 2 + 2n moving its new file in, then deleting the journal. False makes the
// step fail as if the system had refused it. Tests and the fuzz target fail
// or stop a move there; the product passes none.
using MoveStepCheck = std::function<bool(int step)>;

// Moves the files `names` (file names directly inside the staging folder of
// `folder`, which must all be there) into `folder`. On failure every file of
// `folder` is as it was and the failure says why (Turkish); the staging and
// aside folders are deleted either way (what cannot be deleted now, such as
// the file of a program that still runs, is left for removeUpdateLeftovers).
// `setAside` is called after the move with the path, in the aside folder, of
// each replaced file, before that folder is deleted: the updater keeps the
// console's there as its dated backup.
Status moveStagedFiles(const QString &folder, const QStringList &names, const MoveStepCheck &check = {},
                       const std::function<void(const QString &name, const QString &asidePath)> &setAside = {});

// Undoes a move that a kill or a power cut interrupted: puts every set-aside
// file back and takes every moved-in file out, then deletes the journal.
// Success with nothing done when there is no journal. On failure (a file in
// use that cannot be moved now) the journal stays, for the next start.
Status undoInterruptedMove(const QString &folder);

// True when a journal, the staging or aside folder or a set-aside updater is
// in `folder`: what the two functions above deal with.
bool hasUpdateLeftovers(const QString &folder);

// Deletes what a finished or undone update left behind: the staging and aside
// folders (only when no journal waits to be undone; a console a finished move
// kept aside, cut off before it became the dated backup, becomes the backup of
// today first) and the updater that an older update set aside under
// guncelle-zelta.eski. Fails when something is
// left that could not be deleted (or a journal waits).
Status removeUpdateLeftovers(const QString &folder);

} // namespace zelta
