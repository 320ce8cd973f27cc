#pragma once

#include <QString>

class QLockFile;

namespace zelta {

// How old a lock file without an owner must be before it is removed: its
// maker writes the owner within microseconds of making the file.
inline constexpr int OwnerlessLockGraceMs = 2000;

// Removes the lock file at `path` when it names no owner and is older than
// OwnerlessLockGraceMs, by the clock of the folder's file system. A program killed (or cut off by a power loss) while
// it made a lock file leaves it empty, and QLockFile, which calls a lock
// stale only when its owner is known to be gone, would then hold every later
// program off for good. Returns true when it removed one.
bool removeOwnerlessLock(const QString &path);

// How a turn ended.
enum class Turn {
    Taken,       // the lock is held now
    Busy,        // another program held it for the whole time
    Unavailable, // no lock file can be made there (a read-only folder, a full disk)
};

// How long a lock file that cannot be made is tried before the turn is
// Unavailable: a moment in which another program may be removing its own.
inline constexpr int UnavailableAfterMs = 100;

// Takes `lock` (whose file is `path`) within `timeoutMs`. QLockFile's own
// wait sleeps 100 ms after the first miss, and longer after each: a hundred
// times what a turn at the settings file or the log takes, so programs
// started in a burst would lose that much each time they meet, and a waiter
// could starve behind quicker ones. The lock is asked for again every few
// milliseconds instead, and a lock file left without its owner is removed
// (see removeOwnerlessLock). When the lock file cannot be made at all, the
// wait ends after UnavailableAfterMs, whatever `timeoutMs` says: nothing would
// change by waiting longer.
Turn takeTurn(QLockFile &lock, const QString &path, int timeoutMs);

// What takeTurn does once between two of its tries: Taken, Busy (try again
// unless the time is up) or Unavailable, judging the lock's last error and
// for how long (`unmakeableMs`, kept by the caller) the file could not be made.
Turn tryTurn(QLockFile &lock, qint64 &unmakeableSinceMs, qint64 nowMs);

} // namespace zelta
