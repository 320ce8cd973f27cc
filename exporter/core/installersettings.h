#pragma once

#include "result.h"

#include <QString>
#include <QStringList>

// What the installer asks the technician, written into the settings file by
// the exporter itself (`yazarkasa kurulum KEY=VALUE...`): the installer
// cannot read or write Mfd.dll in every encoding a technician may have saved
// it in, the exporter does, through the one table of keys.
namespace zelta::exporter {

inline constexpr char InstallerMode[] = "kurulum";
// `yazarkasa kurulum --klasor=FOLDER KEY=VALUE...`: the application folder
// whose Mfd.dll and zelta.log are meant, when it is not the program's own.
// The installer runs a copy of the exporter from a folder of its own, which
// no other account can write (an administrator's program must not load
// libraries from the application folder, where the till's account writes).
inline constexpr char InstallerFolderOption[] = "--klasor=";

// The folder and the KEY=VALUE arguments of an installer's run, given the
// arguments after `kurulum` and the program's own folder.
struct InstallerRun
{
    QString folder;
    QStringList settings;
};
InstallerRun installerRun(const QStringList &arguments, const QString &ownFolder);

// One line for the log per key given (each also a warning when it names a
// file that is not there), then the line naming the exporter to register.
struct InstallerOutcome
{
    QStringList written;  // BİLGİ lines
    QStringList warnings; // UYARI lines
    QString exporterLine; // the path to register in the restaurant program
};

// The longest value `kurulum` writes: what a settings value read back holds
// (settings::DefaultBufferSize less its terminating NUL); a longer one would
// come back cut.
inline constexpr int InstallerValueLimit = 1023;

// Writes each `KEY=VALUE` of `arguments` (restoranayardosyasi,
// adisyondosyasi and restoran_odbcsurucusu; an empty value is not written)
// into `settingsFile` only when the file holds no line for that key: an
// upgrade never overwrites what a technician set. Every argument is checked
// before anything is written: one that is not one of those keys, or a value
// the settings file cannot hold (a control character, a line or paragraph
// separator, a bidirectional control, or more than InstallerValueLimit
// characters), fails with nothing written. A key that cannot be written
// fails too (the keys before it stay written).
Result<InstallerOutcome> applyInstallerSettings(const QString &settingsFile, const QStringList &arguments,
                                                const QString &exporterProgram);

} // namespace zelta::exporter
