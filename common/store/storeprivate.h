#pragma once

// What the parts of the store share; not for its users.

#include "store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <functional>

namespace zelta::store {

// The kind of an error SQLite reported.
ErrorKind kindOf(const QSqlError &error);
// The header columns a StoredReceipt holds, ending in `FROM "fis" `, and the
// reading of one row of them.
extern const QLatin1String ReceiptSelect;
StoredReceipt readReceipt(const QSqlQuery &query);
// The failure of a step: "`what`: <error of query>", with its kind.
inline Failure<ErrorKind> queryFailure(const QSqlQuery &query, const QString &what)
{
    const QSqlError error = query.lastError();
    return zelta::failure(QStringLiteral("%1: %2").arg(what, error.text()), kindOf(error));
}
// Runs `sql` on `query`; on failure that of the query, with `sql` as `what`.
StoreStatus execStep(QSqlQuery &query, const QString &sql);

// A text for a text column: empty rather than SQL NULL when the caller left
// the string null (Qt binds a null QString as NULL).
QString textValue(const QString &text);
// An answer from outside (the payment service's, or a proxy's on its way)
// as the store keeps it: a text value masked as the log masks its lines,
// since a service or proxy that echoes the request's `Authorization` would
// otherwise leave a token in the store.
QString answerValue(const QString &text);
// A value for a number or mixed column: a null value becomes SQL NULL whatever
// type it carries.
QVariant boundValue(const QVariant &value);

// "yyyy-MM-dd HH:mm:ss" (".zzz" after it when `withMilliseconds`), local
// time, read fast; invalid for any other text (receipts.cpp).
QDateTime fixedMoment(QStringView text, bool withMilliseconds);
// A stored `order_date` (the store's form, or ISO 8601); invalid when empty
// or unreadable.
QDateTime storedDateTime(const QVariant &value);

// A moment as the journal and the payment results hold it
// (JournalMomentFormat, local time), and back; NULL reads as invalid
// (journal.cpp).
QString moment(const QDateTime &when);
QDateTime momentOf(const QVariant &value);

// The columns of a journal row (table alias g) in the order
// readJournalEntry() reads them from column `first` on; `request` stands for
// `giden` (the body sent), which a reader that needs no bodies replaces by ''.
QString journalColumns(const QString &request);
JournalEntry readJournalEntry(const QSqlQuery &query, int first);

// A step run inside a write transaction: its failure rolls the transaction
// back.
using TransactionBody = std::function<StoreStatus(QSqlDatabase &)>;

struct Store::Private
{
    QString path;
    QString connectionName;
    // Whether `id` of fis / fisdetayi is the table's row id (filled by SQLite
    // on insert). In a store made elsewhere it may be a plain column; then the
    // store numbers new rows itself.
    bool receiptKeyIsRowid = true;
    bool lineKeyIsRowid = true;

    ~Private();

    QSqlDatabase db() const { return QSqlDatabase::database(connectionName, false); }

    // store.cpp
    StoreStatus refuseForeignFile() const;
    StoreStatus openConnection();
    void closeConnection();
    // The three above and ensureSchema(); ForeignFile when the file is
    // someone else's.
    StoreStatus openAndCheck();
    // migrate.cpp
    StoreStatus ensureSchema();
    // The statements that would add what the file lacks; empty when it is
    // complete.
    StoreResult<QStringList> inspectSchema();
    // transaction.cpp
    StoreStatus inWriteTransaction(const QString &what, const TransactionBody &body);
    // receipts.cpp
    StoreResult<bool> orderCodeTaken(QSqlDatabase &db, const QString &code);
    StoreResult<QVariant> nextKey(QSqlDatabase &db, const char *table);
    // The order code written.
    StoreResult<QString> writeReceipt(QSqlDatabase &db, const ReceiptHeader &header, const QList<ReceiptLine> &lines);
    // store.cpp: moves a foreign file of the store's name aside; its new name.
    StoreResult<QString> moveForeignFileAside() const;
    // journal.cpp
    StoreStatus closeEntries(QSqlDatabase &db, const QList<JournalClose> &closes);
};

} // namespace zelta::store
