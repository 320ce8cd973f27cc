#pragma once

#include <QByteArray>
#include <QString>

// A stand-in for the console in a test's application folder: a shell script
// that writes "<argument count>:<arguments>" and its working folder into
// `console-started.txt` beside itself. `mark` tells one script from another.
namespace fakeconsole {

QByteArray script(const QByteArray &mark);

// Writes the script as the console of `appFolder` (executable).
bool install(const QString &appFolder, const QByteArray &mark);

// The record's path and content ("" when the console has not run).
QString recordPath(const QString &appFolder);
QByteArray record(const QString &appFolder);

} // namespace fakeconsole
