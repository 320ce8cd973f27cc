#pragma once

#include "schema.h"

#include <QList>
#include <QSqlQuery>
#include <QVariant>

namespace zelta::store {

// The INSERT of `columns` (positions in `table`) into `table`, with one named
// placeholder per column (see placeholder()). Binding by name: binding by
// position makes Qt build a name for every value, which costs more than the
// insert itself.
QString insertSql(const schema::Table &table, const QList<qsizetype> &columns);
// The placeholder of the column at `position` of its table.
QString placeholder(qsizetype position);

// One row for a table of the schema, its values keyed by the schema's column
// names. Columns that are not set stay out of the INSERT and so hold what
// SQLite gives them (NULL, or the next row id for a key).
class Row
{
public:
    explicit Row(const schema::Table &table);

    // Sets `column` (the schema's own spelling) to `value`, as bound.
    void set(const char *column, const QVariant &value);

    // The INSERT of the columns set; the same for every row with the same
    // columns set, so one prepared statement serves them all.
    QString insertSql() const;
    void bindTo(QSqlQuery &query) const;

private:
    const schema::Table *m_table;
    QList<qsizetype> m_columns; // positions set, in schema order
    QVariantList m_values;      // by position in the table
};

} // namespace zelta::store
