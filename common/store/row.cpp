/*
 * Builds INSERT text for schema tables, naming each placeholder after its column's position in the
 * table. Row keeps the positions it has set sorted, so insertSql() and bindTo() produce the same
 * names, and rows with the same columns set share one statement.
 */
#include "row.h"

#include <algorithm>

namespace zelta::store {

QString placeholder(qsizetype position)
{
    // Position 3 gives ":v3"; insertSql() and bindTo() both build names here, so they always
    // match.
    return QStringLiteral(":v%1").arg(position);
}

QString insertSql(const schema::Table &table, const QList<qsizetype> &columns)
{
    QStringList names;
    QStringList placeholders;
    for (const qsizetype position : columns) {
        names << schema::quoted(table.columns[position].name);
        placeholders << placeholder(position);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(schema::quoted(table.name), names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
}

Row::Row(const schema::Table &table) : m_table(&table), m_values(qsizetype(table.columns.size()))
{}

void Row::set(const char *column, const QVariant &value)
{
    const qsizetype position = schema::columnIndex(*m_table, column);
    Q_ASSERT_X(position >= 0, "Row::set", column);
    if (position < 0)
        return;
    // Sorted insertion keeps schema order without duplicates; setting a column twice only replaces
    // its value.
    const auto at = std::lower_bound(m_columns.begin(), m_columns.end(), position);
    if (at == m_columns.end() || *at != position)
        m_columns.insert(at, position);
    m_values[position] = value;
}

QString Row::insertSql() const
{
    return store::insertSql(*m_table, m_columns);
}

void Row::bindTo(QSqlQuery &query) const
{
    for (const qsizetype position : m_columns)
        query.bindValue(placeholder(position), m_values.at(position));
}

} // namespace zelta::store
