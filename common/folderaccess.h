#pragma once

#include <QString>

#include <optional>

// Whether this account can keep the sales where the programs keep them: the
// application folder (a new file in it: SQLite's journal files, the log, the
// settings file's safe write), the store Paycell.mdb and the log zelta.log.
// A folder the till's account cannot write (an install under Program Files
// without its rights, a read-only store) would otherwise lose every sale
// behind a window that looks normal. Each program asks at its start; nothing
// is changed on disk but a probe file made and removed at once.
namespace zelta::folderaccess {

// What is missing, for a person: "SATIŞLAR KAYDEDİLEMİYOR: C:\Zelta\Paycell
// klasörüne yazılamıyor (yazma izni yok: …)", naming the folder or file with
// native separators and the right that is missing; nothing when all can be
// written. Files that are not there yet are not asked about (the folder is).
std::optional<QString> writeProblem(const QString &folder);

// The folder alone, for a program that writes files into it but keeps no
// sales (the updater): "C:\Zelta\Paycell klasörüne yazılamıyor (…)".
std::optional<QString> folderWriteProblem(const QString &folder);

// The log a person can always write when zelta.log cannot be: zelta.log in
// the account's own data folder (%LOCALAPPDATA%\Zelta POS Paycell on
// Windows, ~/.local/share/Zelta POS Paycell elsewhere).
QString fallbackLogPath();

// Appends one line (time, program, level HATA, text) to fallbackLogPath().
// False when even that cannot be written.
bool writeFallbackLine(const QString &program, const QString &text);

} // namespace zelta::folderaccess
