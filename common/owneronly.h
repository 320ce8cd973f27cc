#pragma once

#include <QString>

// The till's own files (the settings file with the merchant's credentials,
// the store with every sale, the log) are readable and writable by their
// owner only. A file made by a program is so from the start; one that was
// there before (made by an older program, copied in by a technician, left
// by an installer) is made so whenever a program opens it. POSIX only: on
// Windows the folder's own permissions decide.
namespace zelta {

// Takes the group's and others' permissions from the file at `path` when it
// has any (the owner's stay as they are). Nothing when the file is not
// there, is not a regular file or belongs to someone else; a failure is not
// an error of the caller (the file is used all the same).
void keepToOwner(const QString &path);

// The same for a file the caller holds open, by its descriptor.
void keepToOwner(int descriptor);

} // namespace zelta
