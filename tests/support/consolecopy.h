#pragma once

#include <QString>

namespace zelta::testing {

// Copies the console, its program and (unless not `withWindowLibrary`) its
// window library, from the build's application folder into `folder`, side by
// side as the installer puts them.
bool copyConsoleInto(const QString &folder, bool withWindowLibrary = true);

} // namespace zelta::testing
