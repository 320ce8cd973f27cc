#pragma once

#include <QString>

#include <memory>

namespace zelta::testing {

// A small file system of a test's own (Linux: a tmpfs mounted in a mount
// namespace of the test program alone, so that nothing outside it sees it),
// for the faults of a full or read-only disk. Child processes the test
// starts afterwards see it too. Needs root (CI runs as root); where it
// cannot be made, make() says why, for QSKIP.
class SmallDisk
{
public:
    // Mounts a tmpfs of `bytes` on the folder `mountPoint` (created).
    static std::unique_ptr<SmallDisk> make(const QString &mountPoint, qint64 bytes, QString *whyNot);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    const QString &path() const { return m_path; }
    // Fills the disk with a file of its own until at most `leaveBytes` are
    // free (0: full); empty() gives the room back.
    void fill(qint64 leaveBytes = 0);
    void empty();
    // Makes the file system read-only, or writable again.
    bool setReadOnly(bool readOnly);

private:
    explicit SmallDisk(QString path) : m_path(std::move(path)) {}
    QString m_path;
    qint64 m_bytes = 0;
};

} // namespace zelta::testing
