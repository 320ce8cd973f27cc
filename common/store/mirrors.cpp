// The mirrors: tables whose rows are replaced, all at once, by what the
// payment service lists.
#include "storeprivate.h"

#include "row.h"
#include "schema.h"

#include <QSet>

namespace zelta::store {

StoreStatus Store::replaceMirror(const QString &table, const QStringList &columns, const QList<QVariantList> &rows)
{
    const schema::Table *spec = schema::findTable(table);
    if (!spec || !spec->mirror)
        return zelta::failure(QStringLiteral("\"%1\" is not a mirror table").arg(table), ErrorKind::Rejected);
    const QString tableName = QLatin1String(spec->name);

    // Every name placed in the SQL text is the schema's own spelling.
    QList<qsizetype> positions;
    QSet<QString> seen;
    for (const QString &column : columns) {
        const schema::Column *match = schema::findColumn(*spec, column);
        if (!match) {
            return zelta::failure(QStringLiteral("table %1 has no column \"%2\"").arg(tableName, column),
                                  ErrorKind::Rejected);
        }
        if (seen.contains(column.toLower()))
            return zelta::failure(QStringLiteral("column \"%1\" is given twice").arg(column), ErrorKind::Rejected);
        seen.insert(column.toLower());
        positions << schema::columnIndex(*spec, match->name);
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).size() != columns.size()) {
            return zelta::failure(QStringLiteral("row %1 of %2 has %3 values for %4 columns")
                                      .arg(i + 1)
                                      .arg(tableName)
                                      .arg(rows.at(i).size())
                                      .arg(columns.size()),
                                  ErrorKind::Rejected);
        }
    }
    if (columns.isEmpty() && !rows.isEmpty())
        return zelta::failure(QStringLiteral("rows for %1 without columns").arg(tableName), ErrorKind::Rejected);

    return d->inWriteTransaction(
        QStringLiteral("replacing the rows of %1").arg(tableName), [&](QSqlDatabase &database, StepFailure &failure) {
            QSqlQuery query(database);
            if (!execStep(query, QStringLiteral("DELETE FROM %1").arg(schema::quoted(spec->name)), failure))
                return false;
            if (rows.isEmpty())
                return true;
            if (!query.prepare(insertSql(*spec, positions)))
                return failStep(failure, query, QStringLiteral("preparing the insert"));
            QStringList placeholders;
            for (const qsizetype position : std::as_const(positions))
                placeholders << placeholder(position);
            for (const QVariantList &row : rows) {
                for (qsizetype i = 0; i < row.size(); ++i)
                    query.bindValue(placeholders.at(i), boundValue(row.at(i)));
                if (!query.exec())
                    return failStep(failure, query, QStringLiteral("inserting a row"));
            }
            return true;
        });
}

} // namespace zelta::store
