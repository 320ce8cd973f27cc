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
bool readNames(QSqlQuery &query, const QString &sql, QSet<QString> &names, StepFailure &failure)
{
    if (!execStep(query, sql, failure))
        return false;
    while (query.next())
        names.insert(query.value(0).toString().toLower());
    return true;
}

// What a table of the file has: its columns (lower case), and whether its key
// is its row id (a single key column `id` of type INTEGER).
struct ExistingTable
{
    QSet<QString> columns;
    bool keyIsRowid = false;
};

// Reads the table `tableName` with `query`, prepared to list a table's columns.
bool readExistingTable(QSqlQuery &query, const QString &tableName, ExistingTable &table, StepFailure &failure)
{
    query.addBindValue(tableName);
    if (!query.exec())
        return failStep(failure, query, QStringLiteral("%1 sütunlarını okuma").arg(tableName));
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
    return true;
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

void addMissingColumns(const schema::Table &table, const QSet<QString> &columns, QStringList &ddl)
{
    for (const schema::Column &column : table.columns) {
        if (!columns.contains(QString::fromLatin1(column.name).toLower()))
            ddl << addColumnSql(table, column);
    }
}

} // namespace

// Collects the statements that would add what the file lacks: tables, columns
// and indexes. Empty when the file is complete.
bool Store::Private::inspectSchema(QStringList &ddl, StepFailure &failure)
{
    ddl.clear();
    QSqlDatabase database = db();
    QSqlQuery query(database);

    QSet<QString> existingTables;
    if (!readNames(query, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), existingTables,
                   failure))
        return false;
    QSet<QString> existingIndexes;
    if (!readNames(query, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"), existingIndexes,
                   failure))
        return false;

    if (!query.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)")))
        return failStep(failure, query, QStringLiteral("sütunları okuma"));
    for (const schema::Table &table : schema::tables()) {
        const QString tableName = QLatin1String(table.name);
        if (!existingTables.contains(tableName.toLower())) {
            ddl << createTableSql(table);
            continue;
        }
        ExistingTable existing;
        if (!readExistingTable(query, tableName, existing, failure))
            return false;
        if (lacksStoreKeys(tableName, existing.columns)) {
            failure = {QStringLiteral("%1 tablosunda yerel veritabanının anahtar sütunları yok").arg(tableName),
                       ErrorKind::ForeignFile};
            return false;
        }
        if (tableName == QLatin1String(schema::ReceiptsTable))
            receiptKeyIsRowid = existing.keyIsRowid;
        else if (tableName == QLatin1String(schema::ReceiptLinesTable))
            lineKeyIsRowid = existing.keyIsRowid;
        addMissingColumns(table, existing.columns, ddl);
    }
    query.finish();

    for (const schema::Index &index : schema::indexes()) {
        if (!existingIndexes.contains(QString::fromLatin1(index.name).toLower()))
            ddl << createIndexSql(index);
    }
    return true;
}

// Brings the file to the store's schema. Nothing is written when the file is
// complete, so a complete file opens even when it cannot be written to (or
// while another program is writing).
StoreStatus Store::Private::ensureSchema()
{
    QStringList ddl;
    StepFailure failure;
    if (!inspectSchema(ddl, failure))
        return zelta::failure(failure.message, failure.kind);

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

    if (ddl.isEmpty())
        return {};

    // Another program may be bringing the same file up to date right now:
    // look again once the write lock is held, and add only what still lacks.
    return inWriteTransaction(QStringLiteral("tabloları oluşturma"),
                              [this](QSqlDatabase &database, StepFailure &failure) {
                                  QStringList missing;
                                  if (!inspectSchema(missing, failure))
                                      return false;
                                  QSqlQuery query(database);
                                  for (const QString &statement : std::as_const(missing)) {
                                      if (!execStep(query, statement, failure))
                                          return false;
                                  }
                                  return true;
                              });
}

} // namespace zelta::store
