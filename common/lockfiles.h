#pragma once

#include <QString>

class QLockFile;

namespace zelta {

// How old a lock file without an owner must be before it is removed: its
// maker writes the owner within microseconds of making the file.
inline constexpr int OwnerlessLockGraceMs = 2000;

// Removes the lock file at `path` when it names no owner and is older than
// OwnerlessLockGraceMs. A program killed (or cut off by a power loss) while
// it made a lock file leaves it empty, and QLockFile, which calls a lock
// stale only when its owner is known to be gone, would then hold every later
// program off for good. Returns true when it removed one.
bool removeOwnerlessLock(const QString &path);

// Takes `lock` (whose file is `path`) within `timeoutMs`; false when it could
// not. QLockFile's own wait sleeps 100 ms after the first miss, and longer
// after each: a hundred times what a turn at the settings file or the log
// takes, so programs started in a burst would lose that much each time they
// meet, and a waiter could starve behind quicker ones. The lock is asked for
// again every few milliseconds instead, and a lock file left without its owner
// is removed (see removeOwnerlessLock).
bool takeTurn(QLockFile &lock, const QString &path, int timeoutMs);

} // namespace zelta
