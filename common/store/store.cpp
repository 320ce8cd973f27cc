// Opening and closing the store.
#include "storeprivate.h"

#include "apppaths.h"
#include "log/log.h"
#include "owneronly.h"
#include "schema.h"

#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <atomic>

namespace zelta::store {

namespace {

// How long SQLite waits for another program's write lock before it reports
// the database busy.
constexpr int BusyTimeoutMs = 10000;

std::atomic<quint64> connectionCounter{0};

} // namespace

Store::Private::~Private()
{
    closeConnection();
}

// A file of the store's name that does not start with the SQLite header is
// someone else's (an older program kept an Access database under that name):
// it is never handed to SQLite, which would write into it.
StoreStatus Store::Private::refuseForeignFile() const
{
    // The file is judged by what one open handle shows, not by a look at its
    // name first: another program that met the same foreign file may move it
    // aside and make the new store at any moment, so a name looked at twice
    // can show two files. A failed open is looked at again for that reason.
    QFile file(path);
    for (int attempt = 1; !file.open(QIODevice::ReadOnly); ++attempt) {
        const QFileInfo info(path);
        if (!info.exists())
            return {}; // none (or just moved aside): the store is made as for none
        if (!info.isFile())
            return zelta::failure(QStringLiteral("%1 bir dosya değil").arg(QDir::toNativeSeparators(path)),
                                  ErrorKind::ForeignFile);
        // A file there again may be the new store, made since the open failed.
        if (attempt == 3)
            return zelta::failure(
                QStringLiteral("%1 okunamadı: %2").arg(QDir::toNativeSeparators(path), file.errorString()),
                ErrorKind::Io);
    }
    if (file.size() == 0)
        return {}; // SQLite makes a new database of an empty file
    static const QByteArray sqliteHeader("SQLite format 3\0", 16);
    if (file.read(sqliteHeader.size()) != sqliteHeader) {
        return zelta::failure(
            QStringLiteral("%1 bir SQLite veritabanı değil (başka bir programın dosyası mı?); dokunulmadı")
                .arg(QDir::toNativeSeparators(path)),
            ErrorKind::ForeignFile);
    }
    return {};
}

// Moves the foreign file to "<store>.eski-YYYYMMDD-HHMMSS" (another suffix
// "-2", "-3", … should that name be taken). A rename never replaces a file
// that is there, so nothing is overwritten; the file itself is not changed.
StoreResult<QString> Store::Private::moveForeignFileAside() const
{
    const QString stem =
        path + QLatin1String(".eski-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString error;
    for (int attempt = 1; attempt <= 9; ++attempt) {
        const QString target = attempt == 1 ? stem : stem + QStringLiteral("-%1").arg(attempt);
        if (QFileInfo::exists(target))
            continue;
        QFile file(path);
        if (file.rename(target))
            return target;
        error = file.errorString();
    }
    return zelta::failure(QStringLiteral("%1 yerel veritabanı değil ve kenara alınamadı (%2); dokunulmadı")
                              .arg(QDir::toNativeSeparators(path), error),
                          ErrorKind::ForeignFile);
}

StoreStatus Store::Private::openConnection()
{
    // A new store is made readable for its owner only: it holds every sale's
    // documents. SQLite gives its side files the same permissions.
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            file.close();
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!database.open()) {
        const QSqlError error = database.lastError();
        return zelta::failure(QStringLiteral("açılamadı: %1").arg(error.text()), kindOf(error));
    }
    return {};
}

StoreStatus Store::Private::openAndCheck()
{
    if (StoreStatus refused = refuseForeignFile(); !refused)
        return refused;
    if (StoreStatus opened = openConnection(); !opened)
        return opened;
    return ensureSchema();
}

void Store::Private::closeConnection()
{
    {
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        if (database.isValid())
            database.close();
    }
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
}

StoreResult<Store> Store::open(const QString &folder)
{
    auto d = std::make_unique<Private>();
    d->path = zelta::storeFilePath(folder);
    d->connectionName = QStringLiteral("zelta-localstore-%1").arg(++connectionCounter);
    StoreStatus opened = d->openAndCheck();
    // Someone else's file (not SQLite, or a SQLite database without the
    // store's key columns): moving it aside and creating the new store is one
    // program's turn; another that met the same file waits, then finds the
    // new store. The turn is taken whatever the file has become since the
    // first look (it may be moved aside already): only a look under the lock
    // tells.
    if (!opened && opened.kind() == ErrorKind::ForeignFile) {
        d->closeConnection();
        QLockFile turn(d->path + QLatin1String(".lock"));
        turn.setStaleLockTime(0); // only the lock of a program that has gone is stale
        turn.tryLock(10000);
        opened = d->openAndCheck();
        if (!opened && opened.kind() == ErrorKind::ForeignFile && QFileInfo(d->path).isFile()) {
            d->closeConnection();
            const StoreResult<QString> moved = d->moveForeignFileAside();
            if (!moved)
                return zelta::failure(moved.error(), moved.kind());
            zelta::log::warning(
                QStringLiteral("%1 yerel veritabanı değildi (%2; önceki bir programın dosyası mı?):"
                               " %3 olarak kenara alındı, yeni yerel veritabanı oluşturuluyor")
                    .arg(QDir::toNativeSeparators(d->path), opened.error(), QDir::toNativeSeparators(*moved)));
            opened = d->openAndCheck();
        }
    }
    if (!opened)
        return zelta::failure(opened.error(), opened.kind());
    // One found readable by others (made by an older program, copied in) is
    // made the owner's now, with the side files SQLite keeps beside it. (A
    // foreign file moved aside is left as it was.)
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        zelta::keepToOwner(d->path + QLatin1String(suffix));
    return Store(std::move(d));
}

Store::Store(std::unique_ptr<Private> d) : d(std::move(d))
{}

Store::Store(Store &&other) noexcept = default;
Store &Store::operator=(Store &&other) noexcept = default;
Store::~Store() = default;

QString Store::filePath() const
{
    return d->path;
}

QStringList Store::mirrorTables()
{
    return schema::mirrorTableNames();
}

QString notOpenText(const QString &reason)
{
    return QStringLiteral("yerel veritabanı açık değil: %1").arg(reason);
}

} // namespace zelta::store
