// Opening and closing the store.
#include "storeprivate.h"

#include "apppaths.h"
#include "schema.h"

#include <QFile>
#include <QFileInfo>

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
    {
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        if (database.isValid())
            database.close();
    }
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
}

// A file of the store's name that does not start with the SQLite header is
// someone else's (an older program kept an Access database under that name):
// it is never handed to SQLite, which would write into it.
StoreStatus Store::Private::refuseForeignFile() const
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (!info.isFile())
        return zelta::failure(QStringLiteral("%1 is not a file").arg(path), ErrorKind::ForeignFile);
    if (info.size() == 0)
        return {}; // SQLite makes a new database of an empty file
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return zelta::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()), ErrorKind::Io);
    static const QByteArray sqliteHeader("SQLite format 3\0", 16);
    if (file.read(sqliteHeader.size()) != sqliteHeader) {
        return zelta::failure(
            QStringLiteral("%1 is not a SQLite database (another program's file?); it is left untouched").arg(path),
            ErrorKind::ForeignFile);
    }
    return {};
}

StoreStatus Store::Private::openConnection()
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!database.open()) {
        const QSqlError error = database.lastError();
        return zelta::failure(QStringLiteral("cannot open: %1").arg(error.text()), kindOf(error));
    }
    return {};
}

StoreResult<Store> Store::open(const QString &folder)
{
    auto d = std::make_unique<Private>();
    d->path = zelta::storeFilePath(folder);
    d->connectionName = QStringLiteral("zelta-localstore-%1").arg(++connectionCounter);
    if (StoreStatus refused = d->refuseForeignFile(); !refused)
        return zelta::failure(refused.error(), refused.kind());
    if (StoreStatus opened = d->openConnection(); !opened)
        return zelta::failure(opened.error(), opened.kind());
    if (StoreStatus complete = d->ensureSchema(); !complete)
        return zelta::failure(complete.error(), complete.kind());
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
    return QStringLiteral("the store is not open: %1").arg(reason);
}

} // namespace zelta::store
