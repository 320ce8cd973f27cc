#pragma once

#include <QString>
#include <QStringList>

namespace zelta::testing {

// Runs `statements` in order on the SQLite file `path` (made when missing),
// through a connection of its own that is closed again before returning.
// Stops at the first statement that fails; whether the file opened and every
// statement ran.
bool execSql(const QString &path, const QStringList &statements);
bool execSql(const QString &path, const QString &statement);

} // namespace zelta::testing
