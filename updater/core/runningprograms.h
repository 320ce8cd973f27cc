#pragma once

#include <QString>

namespace zelta::updater {

// True when a process of this machine runs the program file at `path` (the
// same file as the system names it: on Windows regardless of letter case).
// A program whose file was renamed since it started runs under the new name.
// Processes that this user may not look into are not seen.
bool programRunning(const QString &path);

} // namespace zelta::updater
