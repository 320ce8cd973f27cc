// Bringing a store file to the schema: the tables, columns and indexes it
// lacks are added; nothing that is there is changed.
#include "storeprivate.h"

#include "schema.h"

#include <QSet>

#include <algorithm>

namespace zelta::store {

namespace {

using schema::quoted;

QString createTableSql(const schema::Table &table)
{
    QStringList columns;
    for (const schema::Column &column : table.columns) {
        QString definition = quoted(column.name);
        if (*column.type)
            definition += QLatin1Char(' ') + QLatin1String(column.type);
        columns << definition;
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(quoted(table.name), columns.join(QStringLiteral(", ")));
}

QString addColumnSql(const schema::Table &table, const schema::Column &column)
{
    // A key column cannot be added to a table that exists; it arrives as a
    // plain integer, which the store fills itself (see Private::nextKey).
    const char *type = qstrcmp(column.type, schema::KeyType) == 0 ? "INTEGER" : column.type;
    QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(table.name), quoted(column.name));
    if (*type)
        sql += QLatin1Char(' ') + QLatin1String(type);
    return sql;
}

QString createIndexSql(const schema::Index &index)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(quoted(index.name), quoted(index.table), QLatin1String(index.columns));
}

// The lower-case names that `sql` (a query of sqlite_master) lists.
StoreResult<QSet<QString>> readNames(QSqlQuery &query, const QString &sql)
{
    if (const StoreStatus read = execStep(query, sql); !read)
        return zelta::failure(read.error(), read.kind());
    QSet<QString> names;
    while (query.next())
        names.insert(query.value(0).toString().toLower());
    return names;
}

// What a table of the file has: its columns (lower case), and whether its key
// is its row id (a single key column `id` of type INTEGER).
struct ExistingTable
{
    QSet<QString> columns;
    bool keyIsRowid = false;
};

// Reads the table `tableName` with `query`, prepared to list a table's columns.
StoreResult<ExistingTable> readExistingTable(QSqlQuery &query, const QString &tableName)
{
    query.addBindValue(tableName);
    if (!query.exec())
        return queryFailure(query, QStringLiteral("%1 sütunlarını okuma").arg(tableName));
    ExistingTable table;
    bool keyIsId = false;
    int keyColumns = 0;
    while (query.next()) {
        const QString column = query.value(0).toString();
        table.columns.insert(column.toLower());
        if (query.value(2).toInt() > 0) {
            ++keyColumns;
            keyIsId = column.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0
                      && query.value(1).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
    }
    table.keyIsRowid = keyIsId && keyColumns == 1;
    return table;
}

// Every store there ever was has these columns (a store made elsewhere may
// lack the lines' `id`): a file whose table lacks them is someone else's
// SQLite database, none of whose tables is changed.
bool lacksStoreKeys(const QString &tableName, const QSet<QString> &columns)
{
    const auto lacks = [&columns](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(),
                           [&columns](const char *name) { return !columns.contains(QLatin1String(name)); });
    };
    return (tableName == QLatin1String(schema::ReceiptsTable) && lacks({"id", "order_code", "gonderildimi"}))
           || (tableName == QLatin1String(schema::ReceiptLinesTable) && lacks({"order_code"}));
}

// The statements that add the columns of `table` that `columns` lacks.
QStringList missingColumns(const schema::Table &table, const QSet<QString> &columns)
{
    QStringList ddl;
    for (const schema::Column &column : table.columns) {
        if (!columns.contains(QString::fromLatin1(column.name).toLower()))
            ddl << addColumnSql(table, column);
    }
    return ddl;
}

} // namespace

// Collects the statements that would add what the file lacks: tables, columns
// and indexes. Empty when the file is complete.
StoreResult<QStringList> Store::Private::inspectSchema()
{
    QSqlDatabase database = db();
    QSqlQuery query(database);

    const StoreResult<QSet<QString>> existingTables =
        readNames(query, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    if (!existingTables)
        return zelta::failure(existingTables.error(), existingTables.kind());
    const StoreResult<QSet<QString>> existingIndexes =
        readNames(query, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    if (!existingIndexes)
        return zelta::failure(existingIndexes.error(), existingIndexes.kind());

    if (!query.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)")))
        return queryFailure(query, QStringLiteral("sütunları okuma"));
    QStringList ddl;
    for (const schema::Table &table : schema::tables()) {
        const QString tableName = QLatin1String(table.name);
        if (!existingTables->contains(tableName.toLower())) {
            ddl << createTableSql(table);
            continue;
        }
        const StoreResult<ExistingTable> existing = readExistingTable(query, tableName);
        if (!existing)
            return zelta::failure(existing.error(), existing.kind());
        if (lacksStoreKeys(tableName, existing->columns)) {
            return zelta::failure(
                QStringLiteral("%1 tablosunda yerel veritabanının anahtar sütunları yok").arg(tableName),
                ErrorKind::ForeignFile);
        }
        if (tableName == QLatin1String(schema::ReceiptsTable))
            receiptKeyIsRowid = existing->keyIsRowid;
        else if (tableName == QLatin1String(schema::ReceiptLinesTable))
            lineKeyIsRowid = existing->keyIsRowid;
        ddl << missingColumns(table, existing->columns);
    }
    query.finish();

    for (const schema::Index &index : schema::indexes()) {
        if (!existingIndexes->contains(QString::fromLatin1(index.name).toLower()))
            ddl << createIndexSql(index);
    }
    return ddl;
}

// Brings the file to the store's schema. Nothing is written when the file is
// complete, so a complete file opens even when it cannot be written to (or
// while another program is writing).
StoreStatus Store::Private::ensureSchema()
{
    const StoreResult<QStringList> ddl = inspectSchema();
    if (!ddl)
        return zelta::failure(ddl.error(), ddl.kind());

    // The console and the exporter work on the store at the same time: with a
    // write-ahead log, readers and the writer do not wait for one another.
    // Without one (a file system that cannot keep it) the store still works,
    // only with more waiting.
    {
        QSqlQuery query(db());
        if (query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next()
            && query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            query.finish();
            query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        }
    }

    if (ddl->isEmpty())
        return {};

    // Another program may be bringing the same file up to date right now:
    // look again once the write lock is held, and add only what still lacks.
    return inWriteTransaction(QStringLiteral("tabloları oluşturma"), [this](QSqlDatabase &database) -> StoreStatus {
        const StoreResult<QStringList> missing = inspectSchema();
        if (!missing)
            return zelta::failure(missing.error(), missing.kind());
        QSqlQuery query(database);
        for (const QString &statement : *missing) {
            if (StoreStatus added = execStep(query, statement); !added)
                return added;
        }
        return {};
    });
}

} // namespace zelta::store
