/*
 * Builds and installs a shell script as an application folder's console program, and reads the
 * record the script leaves beside itself.
 */
#include "fakeconsole.h"

#include "apppaths.h"

#include <QDir>
#include <QFile>

namespace zelta::testing {

QByteArray fakeConsoleScript(const QByteArray &mark)
{
    // The script writes to a ".tmp" file and renames it, so a reader sees either no record or a
    // whole one.
    return "#!/bin/sh\n"
           "# "
           + mark
           + "\n"
             "record=\"$(dirname \"$0\")/console-started.txt\"\n"
             "printf '%s\\n%s:%s\\n%s\\n' '"
           + mark
           + "' \"$#\" \"$*\" \"$(pwd)\" > \"$record.tmp\"\n"
             "mv \"$record.tmp\" \"$record\"\n";
}

bool installFakeConsole(const QString &appFolder, const QByteArray &mark)
{
    QFile f(programPath(appFolder, ConsoleProgram));
    if (!f.open(QIODevice::WriteOnly) || f.write(fakeConsoleScript(mark)) < 0)
        return false;
    f.close();
    // The owner and user execute bits are added so the script can be run as the console.
    return f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

QString fakeConsoleRecordPath(const QString &appFolder)
{
    return QDir(appFolder).filePath("console-started.txt");
}

QByteArray fakeConsoleRecord(const QString &appFolder)
{
    QFile f(fakeConsoleRecordPath(appFolder));
    // An unopenable record, such as one never written, gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace zelta::testing
