#pragma once

#include <QString>

// What the long tests (label soak) share.
namespace zelta::testing {

// The number in environment variable `name` (a test's size or seed), or
// `fallback` when it is unset or not a number.
int envNumber(const char *name, int fallback);

// How many running processes execute the program at `path` (Linux: read from
// /proc).
int runningCount(const QString &path);

} // namespace zelta::testing
