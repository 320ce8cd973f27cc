#pragma once

#include <QString>

namespace zelta {

// The folder of the running executable. The console, the exporter and the
// updater live together in it, with the settings file and the local store.
QString applicationFolder();
// The same, asked of the system before a QCoreApplication exists (the
// exporter reads its ticket file before anything else).
QString executableFolder();

// On Windows, Qt loads its plug-ins (platforms\, styles\, sqldrivers\,
// tls\) from the subfolders of the program's own folder only, never from the
// folder Qt was built in or one that QT_PLUGIN_PATH names: a folder there
// may be anybody's to make (C:\ lets every user make a folder). Called by
// each program before its QCoreApplication. Elsewhere the system's Qt
// brings its plug-ins from its own folder, and nothing changes.
void useOwnPluginFolders();

// Full path of the settings file in `folder` (the application folder when
// omitted). Callers may spell the name in any letter case; see settings/settingsfile.h.
QString settingsFilePath(const QString &folder = applicationFolder());

// Full path of the local store in `folder`.
QString storeFilePath(const QString &folder = applicationFolder());

// Full path of a program of the product in `folder`, with the platform's
// executable suffix (".exe" on Windows only).
QString programPath(const QString &folder, const QString &programName);

// Full path of the console's window library in `folder`: the window, its
// forms and the widget toolkit live in it, so that the console's run mode
// "gonder" (the hand-over, without a window) starts without loading them.
// ".dll" on Windows, ".so" elsewhere.
QString windowLibraryPath(const QString &folder);

inline constexpr char SettingsFileName[] = "Mfd.dll";
inline constexpr char StoreFileName[] = "Paycell.mdb";
inline constexpr char ConsoleProgram[] = "Zelta_POS_Paycell";
inline constexpr char ExporterProgram[] = "yazarkasa";
inline constexpr char UpdaterProgram[] = "guncelle-zelta";
inline constexpr char WindowLibrary[] = "zelta-pencere";

} // namespace zelta
