// The mirrors: tables whose rows are replaced, all at once, by what the
// payment service lists.
#include "storeprivate.h"

#include "row.h"
#include "schema.h"

#include <QSet>

namespace zelta::store {

namespace {

// The positions in `table` of the named columns, each a column of the table
// named once; the failure names the first that is not.
StoreResult<QList<qsizetype>> columnPositions(const schema::Table &table, const QStringList &columns)
{
    QList<qsizetype> positions;
    QSet<QString> seen;
    for (const QString &column : columns) {
        const schema::Column *match = schema::findColumn(table, column);
        if (!match) {
            return zelta::failure(
                QStringLiteral("%1 tablosunda \"%2\" sütunu yok").arg(QLatin1String(table.name), column),
                ErrorKind::Rejected);
        }
        if (seen.contains(column.toLower()))
            return zelta::failure(QStringLiteral("\"%1\" sütunu iki kez verildi").arg(column), ErrorKind::Rejected);
        seen.insert(column.toLower());
        positions << schema::columnIndex(table, match->name);
    }
    return positions;
}

// Every row holds one value for each of `columnCount` columns, and there are
// columns whenever there are rows.
StoreStatus checkRowWidths(const QString &tableName, qsizetype columnCount, const QList<QVariantList> &rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).size() != columnCount) {
            return zelta::failure(QStringLiteral("%2 tablosunun %1. satırında %4 sütun için %3 değer var")
                                      .arg(i + 1)
                                      .arg(tableName)
                                      .arg(rows.at(i).size())
                                      .arg(columnCount),
                                  ErrorKind::Rejected);
        }
    }
    if (columnCount == 0 && !rows.isEmpty())
        return zelta::failure(QStringLiteral("%1 için sütunsuz satırlar").arg(tableName), ErrorKind::Rejected);
    return {};
}

// Inserts `rows` into `table` (the columns at `positions`), inside the
// caller's transaction.
StoreStatus insertRows(QSqlQuery &query, const schema::Table &table, const QList<qsizetype> &positions,
                       const QList<QVariantList> &rows)
{
    if (!query.prepare(insertSql(table, positions)))
        return queryFailure(query, QStringLiteral("eklemeyi hazırlama"));
    QStringList placeholders;
    for (const qsizetype position : positions)
        placeholders << placeholder(position);
    for (const QVariantList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i)
            query.bindValue(placeholders.at(i), boundValue(row.at(i)));
        if (!query.exec())
            return queryFailure(query, QStringLiteral("satır ekleme"));
    }
    return {};
}

} // namespace

StoreStatus Store::replaceMirror(const QString &table, const QStringList &columns, const QList<QVariantList> &rows)
{
    const schema::Table *described = schema::findTable(table);
    if (!described || !described->mirror)
        return zelta::failure(QStringLiteral("\"%1\" bir yansı tablosu değil").arg(table), ErrorKind::Rejected);
    const QString tableName = QLatin1String(described->name);

    // Every name placed in the SQL text is the schema's own spelling.
    const StoreResult<QList<qsizetype>> positions = columnPositions(*described, columns);
    if (!positions)
        return zelta::failure(positions.error(), positions.kind());
    if (const StoreStatus widths = checkRowWidths(tableName, columns.size(), rows); !widths)
        return widths;

    return d->inWriteTransaction(
        QStringLiteral("%1 satırlarını değiştirme").arg(tableName), [&](QSqlDatabase &database) {
            QSqlQuery query(database);
            const StoreStatus emptied =
                execStep(query, QStringLiteral("DELETE FROM %1").arg(schema::quoted(described->name)));
            if (!emptied || rows.isEmpty())
                return emptied;
            return insertRows(query, *described, *positions, rows);
        });
}

} // namespace zelta::store
