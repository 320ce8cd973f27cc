/*
 * Mounts a size-limited tmpfs on a folder inside a mount namespace of the test program, lets a
 * test fill it up to a chosen free space with a filler file and delete that file again, and
 * remounts it read-only or writable; the destructor detaches the mount. On other systems make()
 * fails with a reason and the other methods do nothing.
 */
#include "smalldisk.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

namespace zelta::testing {
namespace {

const char FillerName[] = ".dolgu";

} // namespace

std::unique_ptr<SmallDisk> SmallDisk::make(const QString &mountPoint, qint64 bytes, QString *whyNot)
{
#ifdef Q_OS_LINUX
    // One namespace per test program: a second unshare would hide the
    // mounts already made.
    static bool ownNamespace = false;
    if (!ownNamespace) {
        // Making every mount recursively private keeps the new tmpfs from spreading to mounts
        // outside the namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *whyNot = QStringLiteral("no mount namespace of its own (not root)");
            return nullptr;
        }
        ownNamespace = true;
    }
    if (!QDir().mkpath(mountPoint)) {
        *whyNot = QStringLiteral("cannot make ") + mountPoint;
        return nullptr;
    }
    // 1048576 bytes give the option "size=1048576".
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, options.constData()) != 0) {
        *whyNot = QStringLiteral("cannot mount a tmpfs");
        return nullptr;
    }
    std::unique_ptr<SmallDisk> disk(new SmallDisk(mountPoint));
    // The size is kept because a remount passes it again.
    disk->m_bytes = bytes;
    return disk;
#else
    Q_UNUSED(mountPoint);
    Q_UNUSED(bytes);
    *whyNot = QStringLiteral("a small file system of its own is made on Linux");
    return nullptr;
#endif
}

SmallDisk::~SmallDisk()
{
#ifdef Q_OS_LINUX
    // A detached unmount succeeds even while files on the disk are still open.
    umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
#endif
}

void SmallDisk::fill(qint64 leaveBytes)
{
#ifdef Q_OS_LINUX
    QFile filler(QDir(m_path).filePath(QLatin1String(FillerName)));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    struct statvfs fs
    {};
    // Writes shrink as the free space shrinks; a short write halves the block, and the loop ends
    // once the block drops below 1 byte or free space reaches `leaveBytes`.
    for (qint64 block = 64 * 1024; block >= 1;) {
        if (statvfs(QFile::encodeName(m_path).constData(), &fs) != 0)
            return;
        // With 100000 bytes free and nothing to leave, 65536 bytes are written, then 34464.
        const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        if (free <= leaveBytes)
            return;
        const qint64 size = qMin(block, free - leaveBytes);
        if (filler.write(QByteArray(size, 'x')) != size)
            block /= 2; // what is left is smaller than a block
    }
#else
    Q_UNUSED(leaveBytes);
#endif
}

void SmallDisk::empty()
{
    QFile::remove(QDir(m_path).filePath(QLatin1String(FillerName)));
}

bool SmallDisk::setReadOnly(bool readOnly)
{
#ifdef Q_OS_LINUX
    const QByteArray options = "size=" + QByteArray::number(m_bytes);
    // The remount repeats the size so the tmpfs keeps it.
    return mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                 options.constData())
           == 0;
#else
    Q_UNUSED(readOnly);
    return false;
#endif
}

} // namespace zelta::testing
