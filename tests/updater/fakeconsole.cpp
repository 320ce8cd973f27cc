#include "fakeconsole.h"

#include "apppaths.h"

#include <QDir>
#include <QFile>

namespace fakeconsole {

QByteArray script(const QByteArray &mark)
{
    return "#!/bin/sh\n"
           "# " + mark + "\n"
           "record=\"$(dirname \"$0\")/console-started.txt\"\n"
           "printf '%s\\n%s:%s\\n%s\\n' '" + mark + "' \"$#\" \"$*\" \"$(pwd)\" > \"$record.tmp\"\n"
           "mv \"$record.tmp\" \"$record\"\n";
}

bool install(const QString &appFolder, const QByteArray &mark)
{
    QFile f(zelta::programPath(appFolder, zelta::ConsoleProgram));
    if (!f.open(QIODevice::WriteOnly) || f.write(script(mark)) < 0)
        return false;
    f.close();
    return f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

QString recordPath(const QString &appFolder)
{
    return QDir(appFolder).filePath("console-started.txt");
}

QByteArray record(const QString &appFolder)
{
    QFile f(recordPath(appFolder));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace fakeconsole
