#pragma once

#include <QString>

namespace zelta::testing {

// Copies the console, its program and (unless not `withWindowLibrary`) its
// window library with Qt's Turkish catalogue, from the application folder
// `from` into `to`, side by side as the installer puts them.
bool copyConsole(const QString &from, const QString &to, bool withWindowLibrary = true);
// The same from the build's application folder into `folder`.
bool copyConsoleInto(const QString &folder, bool withWindowLibrary = true);

} // namespace zelta::testing
