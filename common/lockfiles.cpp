#include "lockfiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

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

bool takeTurn(QLockFile &lock, const QString &path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QDeadlineTimer nextOwnerCheck(0);
    while (!lock.tryLock(0)) {
        if (deadline.hasExpired())
            return false;
        if (nextOwnerCheck.hasExpired()) {
            removeOwnerlessLock(path);
            nextOwnerCheck.setRemainingTime(250);
        }
        QThread::msleep(2);
    }
    return true;
}

} // namespace zelta
