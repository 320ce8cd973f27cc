#include "lockfiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace zelta {

bool removeOwnerlessLock(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    qint64 pid = 0;
    QString host;
    QString program;
    if (QLockFile(path).getLockInfo(&pid, &host, &program))
        return false; // it names its owner: QLockFile judges it
    if (info.lastModified().msecsTo(QDateTime::currentDateTime()) < OwnerlessLockGraceMs)
        return false;
    return QFile::remove(path);
}

} // namespace zelta
