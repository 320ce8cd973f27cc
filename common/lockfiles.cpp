#include "lockfiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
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

Turn tryTurn(QLockFile &lock, qint64 &unmakeableSinceMs, qint64 nowMs)
{
    if (lock.tryLock(0))
        return Turn::Taken;
    if (lock.error() == QLockFile::LockFailedError) {
        unmakeableSinceMs = -1; // another program holds it: worth waiting for
        return Turn::Busy;
    }
    // The file could not be made or written (no permission, a full disk).
    if (unmakeableSinceMs < 0)
        unmakeableSinceMs = nowMs;
    return nowMs - unmakeableSinceMs >= UnavailableAfterMs ? Turn::Unavailable : Turn::Busy;
}

Turn takeTurn(QLockFile &lock, const QString &path, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QDeadlineTimer nextOwnerCheck(0);
    qint64 unmakeableSince = -1;
    for (;;) {
        const Turn turn = tryTurn(lock, unmakeableSince, clock.elapsed());
        if (turn != Turn::Busy || clock.elapsed() >= timeoutMs)
            return turn;
        if (nextOwnerCheck.hasExpired()) {
            removeOwnerlessLock(path);
            nextOwnerCheck.setRemainingTime(250);
        }
        QThread::msleep(2);
    }
}

} // namespace zelta
