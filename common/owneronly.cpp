/*
 * On POSIX, removes the group and other permission bits from a regular file that the effective
 * user owns, either by path or by an open descriptor. Both functions use one shared test and keep
 * the owner and special bits. On Windows, both do nothing.
 */
#include "owneronly.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelta {

#ifndef Q_OS_WIN

namespace {

// These are the group and other bits, octal 077. A mode of 0644 is tightened to 0600, and 0755 to
// 0700.
constexpr mode_t OthersBits = S_IRWXG | S_IRWXO;

bool needsTightening(const struct stat &info)
{
    return S_ISREG(info.st_mode) && (info.st_mode & OthersBits) != 0 && info.st_uid == ::geteuid();
}

} // namespace

void keepToOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    // lstat: a link is never followed to tighten a file elsewhere.
    if (::lstat(name.constData(), &info) != 0 || !needsTightening(info))
        return;
    (void)::chmod(name.constData(), info.st_mode & ~OthersBits & 07777);
}

void keepToOwner(int descriptor)
{
    struct stat info = {};
    // A negative descriptor or a failed fstat leaves the file alone, and the fchmod result is
    // ignored.
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !needsTightening(info))
        return;
    (void)::fchmod(descriptor, info.st_mode & ~OthersBits & 07777);
}

#else

void keepToOwner(const QString &path)
{
    Q_UNUSED(path);
}

void keepToOwner(int descriptor)
{
    Q_UNUSED(descriptor);
}

#endif

} // namespace zelta
