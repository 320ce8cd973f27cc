// The mirrors: tables whose rows are replaced, all at once, by what the
// payment service lists.
#include "storeprivate.h"

#include "row.h"
#include "schema.h"

#include <QSet>

namespace zelta::store {

StoreStatus Store::replaceMirror(const QString &table, const QStringList &columns, const QList<QVariantList> &rows)
{
    const schema::Table *described = schema::findTable(table);
    if (!described || !described->mirror)
        return zelta::failure(QStringLiteral("\"%1\" bir yansı tablosu değil").arg(table), ErrorKind::Rejected);
    const QString tableName = QLatin1String(described->name);

    // Every name placed in the SQL text is the schema's own spelling.
    QList<qsizetype> positions;
    QSet<QString> seen;
    for (const QString &column : columns) {
        const schema::Column *match = schema::findColumn(*described, column);
        if (!match) {
            return zelta::failure(QStringLiteral("%1 tablosunda \"%2\" sütunu yok").arg(tableName, column),
                                  ErrorKind::Rejected);
        }
        if (seen.contains(column.toLower()))
            return zelta::failure(QStringLiteral("\"%1\" sütunu iki kez verildi").arg(column), ErrorKind::Rejected);
        seen.insert(column.toLower());
        positions << schema::columnIndex(*described, match->name);
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).size() != columns.size()) {
            return zelta::failure(QStringLiteral("%2 tablosunun %1. satırında %4 sütun için %3 değer var")
                                      .arg(i + 1)
                                      .arg(tableName)
                                      .arg(rows.at(i).size())
                                      .arg(columns.size()),
                                  ErrorKind::Rejected);
        }
    }
    if (columns.isEmpty() && !rows.isEmpty())
        return zelta::failure(QStringLiteral("%1 için sütunsuz satırlar").arg(tableName), ErrorKind::Rejected);

    return d->inWriteTransaction(
        QStringLiteral("%1 satırlarını değiştirme").arg(tableName), [&](QSqlDatabase &database, StepFailure &failure) {
            QSqlQuery query(database);
            if (!execStep(query, QStringLiteral("DELETE FROM %1").arg(schema::quoted(described->name)), failure))
                return false;
            if (rows.isEmpty())
                return true;
            if (!query.prepare(insertSql(*described, positions)))
                return failStep(failure, query, QStringLiteral("eklemeyi hazırlama"));
            QStringList placeholders;
            for (const qsizetype position : std::as_const(positions))
                placeholders << placeholder(position);
            for (const QVariantList &row : rows) {
                for (qsizetype i = 0; i < row.size(); ++i)
                    query.bindValue(placeholders.at(i), boundValue(row.at(i)));
                if (!query.exec())
                    return failStep(failure, query, QStringLiteral("satır ekleme"));
            }
            return true;
        });
}

} // namespace zelta::store
