#pragma once

#include <QString>

namespace zelta::testing {

// Copies the console, its program and its window library, from the build's
// application folder into `folder`, side by side as the installer puts them.
bool copyConsoleInto(const QString &folder);

} // namespace zelta::testing
