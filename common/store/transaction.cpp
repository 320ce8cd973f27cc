// The write transaction every change of the store runs in, and what the store
// makes of the errors SQLite reports.
#include "storeprivate.h"

#include <QThread>

namespace zelta::store {

namespace {

// How often a write transaction is tried when SQLite still reports the
// database busy after its own busy timeout (see store.cpp).
constexpr int WriteAttempts = 4;

} // namespace

ErrorKind kindOf(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff; // plain or extended code
    if (ok) {
        switch (code) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return ErrorKind::Busy;
        case 3:  // SQLITE_PERM
        case 8:  // SQLITE_READONLY
        case 10: // SQLITE_IOERR
        case 13: // SQLITE_FULL
        case 14: // SQLITE_CANTOPEN
            return ErrorKind::Io;
        default:
            break;
        }
    }
    if (error.databaseText().contains(QLatin1String("database is locked"), Qt::CaseInsensitive))
        return ErrorKind::Busy;
    return ErrorKind::Failed;
}

bool failStep(StepFailure &failure, const QSqlQuery &query, const QString &what)
{
    const QSqlError error = query.lastError();
    failure.message = QStringLiteral("%1: %2").arg(what, error.text());
    failure.kind = kindOf(error);
    return false;
}

bool execStep(QSqlQuery &query, const QString &sql, StepFailure &failure)
{
    if (query.exec(sql))
        return true;
    return failStep(failure, query, sql);
}

QString textValue(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QVariant boundValue(const QVariant &value)
{
    return value.isNull() ? QVariant(QMetaType::fromType<double>()) : value;
}

// Runs `body` between BEGIN IMMEDIATE and COMMIT. BEGIN IMMEDIATE takes the
// write lock up front (waiting up to the busy timeout for another writer), so
// the body never fails half-way because someone else writes. Should SQLite
// still report the database busy, the whole transaction is rolled back and
// tried again. On failure nothing of the body remains.
StoreStatus Store::Private::inWriteTransaction(const QString &what, const TransactionBody &body)
{
    QSqlDatabase database = db();
    StepFailure failure;
    for (int attempt = 1; attempt <= WriteAttempts; ++attempt) {
        failure = StepFailure();
        {
            QSqlQuery begin(database);
            if (!execStep(begin, QStringLiteral("BEGIN IMMEDIATE"), failure)) {
                if (failure.kind != ErrorKind::Busy)
                    break;
                QThread::msleep(50 * attempt);
                continue;
            }
        }
        bool ok = body(database, failure);
        if (ok) {
            QSqlQuery commit(database);
            ok = execStep(commit, QStringLiteral("COMMIT"), failure);
        }
        if (ok)
            return {};
        QSqlQuery rollback(database);
        rollback.exec(QStringLiteral("ROLLBACK"));
        if (failure.kind != ErrorKind::Busy)
            break;
        QThread::msleep(50 * attempt);
    }
    return zelta::failure(QStringLiteral("%1 başarısız: %2").arg(what, failure.message), failure.kind);
}

} // namespace zelta::store
