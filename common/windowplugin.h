#pragma once

#include <QString>

#include <optional>

// A program with a window needs the window-system plugin that the installer
// puts beside it (platforms\qwindows.dll). Without it Qt shows an English box
// and ends, and the log says nothing. The console and the updater ask first,
// before Qt is started, and say it in Turkish.
namespace zelta {

// Why a window cannot be opened here ("" beside it): on Windows, when the
// program's folder does not hold platforms\qwindows.dll (the programs load
// plug-ins from there only) and no other platform is named (`-platform` on the command line). Nothing
// elsewhere: the system's Qt brings its plugins.
std::optional<QString> missingWindowPlugin(int argc, char *argv[]);

// What a technician is told to do about a file of the installation that is
// missing or broken.
inline constexpr char ReinstallAdvice[] = "Programı yeniden kurun (kurulum eksik dosyaları yerine koyar).";

// A box that needs no Qt (Windows' own); nothing elsewhere.
void showBoxWithoutQt(const QString &title, const QString &text);

} // namespace zelta
