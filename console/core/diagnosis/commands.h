#pragma once

#include <QStringList>

#include <optional>

// The technician's commands of the console, run without the window library:
//   Zelta_POS_Paycell tani            every check of TANI, printed and logged;
//                                     exit 0 only when nothing failed, else 1
//   Zelta_POS_Paycell destek [FOLDER] TANI, then the support bundle written
//                                     into FOLDER (the application folder when
//                                     none); exit 0 when written, else 1
namespace zelta::diagnosis {

// The exit status of the command that `arguments` (after the program name)
// name; nothing when they name neither. Makes its own QCoreApplication.
std::optional<int> runCommand(int argc, char *argv[], const QStringList &arguments);

} // namespace zelta::diagnosis
