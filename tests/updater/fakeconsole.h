#pragma once

#include <QByteArray>
#include <QString>

// A stand-in for the console in a test's application folder: a shell script
// that writes "<argument count>:<arguments>" and its working folder into
// `console-started.txt` beside itself. `mark` tells one script from another.
namespace zelta::testing {

QByteArray fakeConsoleScript(const QByteArray &mark);

// Writes the script as the console of `appFolder` (executable).
bool installFakeConsole(const QString &appFolder, const QByteArray &mark);

// The record's path and content ("" when the console has not run).
QString fakeConsoleRecordPath(const QString &appFolder);
QByteArray fakeConsoleRecord(const QString &appFolder);

} // namespace zelta::testing
