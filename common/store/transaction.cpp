// The write transaction every change of the store runs in, and what the store
// makes of the errors SQLite reports.
#include "storeprivate.h"
#include "log/log.h"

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

StoreStatus execStep(QSqlQuery &query, const QString &sql)
{
    if (query.exec(sql))
        return {};
    return queryFailure(query, sql);
}

QString textValue(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString answerValue(const QString &text)
{
    return textValue(zelta::log::masked(text));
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
    StoreStatus step;
    for (int attempt = 1; attempt <= WriteAttempts; ++attempt) {
        {
            QSqlQuery begin(database);
            step = execStep(begin, QStringLiteral("BEGIN IMMEDIATE"));
            if (!step) {
                if (step.kind() != ErrorKind::Busy)
                    break;
                QThread::msleep(50 * attempt);
                continue;
            }
        }
        step = body(database);
        if (step) {
            QSqlQuery commit(database);
            step = execStep(commit, QStringLiteral("COMMIT"));
        }
        if (step)
            return {};
        QSqlQuery rollback(database);
        rollback.exec(QStringLiteral("ROLLBACK"));
        if (step.kind() != ErrorKind::Busy)
            break;
        QThread::msleep(50 * attempt);
    }
    return zelta::failure(QStringLiteral("%1 başarısız: %2").arg(what, step.error()), step.kind());
}

} // namespace zelta::store
