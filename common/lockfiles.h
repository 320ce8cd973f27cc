#pragma once

#include <QString>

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

} // namespace zelta
