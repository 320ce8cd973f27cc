// Unpacks arbitrary bytes as an update archive into an empty folder: the
// extraction must end without a crash, and nothing may land outside that
// folder, whatever names the archive's entries carry.
#include "unzipper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir root;
    const QString archive = root.filePath("guncel.zip");
    const QString target = root.filePath("app");
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    zelta::updater::Unzipper unzipper;
    unzipper.honorDirectories = false;
    // Any end is allowed, but a failure says why.
    if (const zelta::updater::Extraction extracted = unzipper.extract(archive, target + "/");
        !extracted && extracted.error().isEmpty())
        std::abort();

    // The root holds the archive and the folder only, and the folder holds
    // plain files only.
    const QStringList rootEntries = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (rootEntries.size() != 2)
        std::abort();
    QDirIterator it(target, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isFile() || it.fileInfo().isSymLink())
            std::abort();
    }
    return 0;
}
