// An update of a till's application folder from arbitrary bytes served as
// guncel.zip: the signature check and then the install, as the updater runs
// them. Most inputs are signed with a key made at start (so that the install
// sees them); the others carry their last 64 bytes as signature and must be
// refused. A third of the installs meet a step of the move that the system
// refuses (which one follows from the input). Whatever the bytes: no crash,
// nothing outside the folder, only plain files in it, the settings file and
// the store as they were, modes 0755 for programs and 0644 for the rest, and
// the folder wholly old (a failed update) or wholly new (every file the
// archive brings, the old console as its backup, everything else as it was).
#include "apppaths.h"
#include "stagedupdate.h"
#include "install.h"
#include "signature.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray OldConsole = "#!/bin/sh\n# old console\n";
const QByteArray Settings = "[ayar]\r\nPaycell_api_key=anahtar\r\n";
const QByteArray Store = "receipts";

struct Key
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    Key()
    {
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(publicKey, secretKey);
    }
};

void put(const QString &path, const QByteArray &data, QFile::Permissions permissions)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        std::abort();
    f.close();
    f.setPermissions(permissions);
}

QByteArray get(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file directly in `folder` but the archive, with its content.
QMap<QString, QByteArray> filesOf(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name != QLatin1String("guncel.zip"))
            files.insert(name, get(QDir(folder).filePath(name)));
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const Key key;
    static QTemporaryDir root;
    const QString app = root.filePath("app");
    QDir(app).removeRecursively();
    QDir().mkpath(app);
    const QFile::Permissions program = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                       | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup
                                       | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions plain =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
    const QString console = zelta::programPath(app, zelta::ConsoleProgram);
    put(console, OldConsole, program);
    put(zelta::settingsFilePath(app), Settings, plain);
    put(zelta::storeFilePath(app), Store, plain);

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    zelta::updater::Installer installer(app, QDate(2025, 3, 5));
    const auto bounds = [](zelta::updater::Unzipper &u) {
        u.maxTotalSize = 8 * 1024 * 1024;
        u.freeSpace = [](const QString &) { return qint64(64) * 1024 * 1024; };
    };
    installer.setUnzipperAdjustment(bounds);
    const int refusedStep = size % 3 == 0 ? int(size / 3 % 12) : -1;
    installer.setMoveStepCheck([refusedStep](int step) { return step != refusedStep; });
    put(installer.archivePath(), input, plain);
    const QMap<QString, QByteArray> old = filesOf(app);

    const bool signedHere = size % 4 != 0;
    QByteArray signature(crypto_sign_BYTES, '\0');
    if (signedHere)
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr, data, size, key.secretKey);
    else if (size >= std::size_t(crypto_sign_BYTES))
        signature = input.right(crypto_sign_BYTES);
    const QByteArray publicKey(reinterpret_cast<const char *>(key.publicKey), crypto_sign_PUBLICKEYBYTES);
    const zelta::Status verified = installer.verify(signature, {publicKey});
    if (verified.ok() != signedHere)
        std::abort();
    bool installed = false;
    if (verified)
        installed = installer.install().ok();

    // Nothing beside the folder, only plain files in it, the till's own files
    // untouched, a console in place.
    if (QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) != QStringList{"app"})
        std::abort();
    const QStringList programs = zelta::updater::programFileNames();
    QDirIterator it(app, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile() || info.isSymLink())
            std::abort();
        const QFile::Permissions mode = info.permissions();
        if (mode != plain && !(mode == program && programs.contains(info.fileName()))
            && info.fileName() != "Zelta_POS_Paycell-05-03-2025")
            std::abort();
    }
    if (get(zelta::settingsFilePath(app)) != Settings || get(zelta::storeFilePath(app)) != Store)
        std::abort();
    if (!QFileInfo::exists(console) || (!installed && get(console) != OldConsole))
        std::abort();

    // Wholly old, or wholly new: the new files are what the same unpacking
    // gives in a folder of its own.
    QMap<QString, QByteArray> expected = old;
    if (installed) {
        const QString alone = root.filePath("alone");
        QDir(alone).removeRecursively();
        zelta::updater::Unzipper unzipper;
        unzipper.honorDirectories = false;
        unzipper.protectedNames = zelta::updater::protectedFileNames();
        unzipper.protectedFolder = app;
        bounds(unzipper);
        // The archive installed: the same unpacking runs through.
        if (!unzipper.extract(installer.archivePath(), alone))
            std::abort();
        const QMap<QString, QByteArray> brought = filesOf(alone);
        QDir(alone).removeRecursively();
        for (auto it = brought.cbegin(); it != brought.cend(); ++it)
            expected.insert(it.key(), it.value());
        expected.insert(QFileInfo(installer.backupPath()).fileName(), OldConsole);
    }
    if (filesOf(app) != expected || zelta::hasUpdateLeftovers(app))
        std::abort();
    return 0;
}
