/*
 * Runs SQL statements on a SQLite file through a connection name used only here.
 */
#include "sqlhelpers.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace zelta::testing {

namespace {

const QString Connection = QStringLiteral("zelta-testing-execsql");

} // namespace

bool execSql(const QString &path, const QStringList &statements)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : statements)
            ok = ok && QSqlQuery(db).exec(statement);
    }
    QSqlDatabase::removeDatabase(Connection);
    return ok;
}

bool execSql(const QString &path, const QString &statement)
{
    return execSql(path, QStringList{statement});
}

} // namespace zelta::testing
