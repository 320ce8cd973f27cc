#include "lockfiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>
#include <QThread>

namespace zelta {

namespace {

// Now by the clock that stamps the files beside `path`: the modification
// time of a file written there now. A lock file's age is read against it, not
// against this program's clock, which may have been set since (a till whose
// clock was hours behind gets the right time) or may differ from the clock of
// the machine that holds the folder. When nothing can be written there, this
// program's clock.
QDateTime folderNow(const QString &path)
{
    QTemporaryFile probe(path + QStringLiteral(".saat-XXXXXX"));
    if (probe.open() && probe.write("0", 1) == 1 && probe.flush()) {
        const QDateTime stamped = QFileInfo(probe.fileName()).lastModified();
        if (stamped.isValid())
            return stamped;
    }
    return QDateTime::currentDateTime();
}

} // namespace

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
    if (info.lastModified().msecsTo(folderNow(path)) < OwnerlessLockGraceMs)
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
