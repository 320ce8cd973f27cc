#include "localstore.h"

#include "apppaths.h"
#include "valueforms/valueforms.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <functional>
#include <span>

namespace {

// ---------------------------------------------------------------------------
// The schema: every table the store uses, with its columns and their SQL
// types. Tables and columns are created from this list and nowhere else; it
// is also the whitelist of names that may ever appear in SQL text.

// `id` of the receipt tables: the row's own key, in the order rows are added.
constexpr char KeyType[] = "INTEGER PRIMARY KEY AUTOINCREMENT";
constexpr char TextType[] = "TEXT";
// Amounts and quantities: numbers, and numeric text turns into a number.
constexpr char NumberType[] = "REAL";
// Yes/no and 1/0 columns.
constexpr char FlagType[] = "INTEGER";
// Mirror columns take what the payment service lists as it comes: no type, so
// a value keeps its kind (text, integer, real or null).
constexpr char UnconvertedType[] = "";

struct ColumnSpec
{
    const char *name;
    const char *type;
};

struct TableSpec
{
    const char *name;
    std::span<const ColumnSpec> columns;
};

constexpr ColumnSpec FisColumns[] = {
    {"id", KeyType},
    {"order_code", TextType},
    {"special_code", TextType},
    {"group_code", TextType},
    {"order_date", TextType}, // valueforms::StoredDateTimeFormat, sorts as it reads
    {"discount_amount", NumberType},
    {"note", TextType},
    {"Code", TextType},
    {"Name", TextType},
    {"phone", TextType},
    {"email", TextType},
    {"address", TextType},
    {"city", TextType},
    {"district", TextType},
    {"identity", TextType},
    {"tax_office", TextType},
    {"payment_type", TextType},
    {"payment_method", TextType},
    {"installment", TextType}, // text or number
    {"serial_no", TextType},
    {"yazilimid", TextType},
    {"gonderildimi", TextType}, // "0" waiting, "1" sent, "hata" failed
    {"toplam", NumberType},
    {"indirim", NumberType},
    {"geneltoplam", NumberType},
    {"nakit", NumberType},
    {"POS", NumberType},
    {"gidencevap", TextType},
    {"gelencevap", TextType},
    {"odemegiden", TextType},
    {"odemegelen", TextType},
    {"odemegiden2", TextType},
    {"odemegelen2", TextType},
};

constexpr ColumnSpec FisdetayiColumns[] = {
    {"id", KeyType},
    {"order_code", TextType},
    {"urun_id", TextType},
    {"sku", TextType},
    {"Title", TextType},
    {"vat_include", FlagType},
    {"price", NumberType},
    {"quantity", NumberType},
    {"tax_rate", NumberType},
    {"unit", TextType},
    {"product_type", TextType},
    {"discount_type", TextType},
    {"discount_value", TextType}, // text or number
    {"Description", TextType},
    {"category_code", TextType},
    {"category_name", TextType},
    {"exemption_code", TextType},
    {"yazilimid", TextType},
};

constexpr ColumnSpec KategoriColumns[] = {
    {"kategori_id", UnconvertedType},
    {"Code", UnconvertedType},
    {"ad", UnconvertedType},
    {"is_active", FlagType},
    {"is_various", FlagType},
};

constexpr ColumnSpec UrunColumns[] = {
    {"urun_id", UnconvertedType},
    {"Code", UnconvertedType},
    {"Title", UnconvertedType},
    {"sku", UnconvertedType},
    {"Description", UnconvertedType},
    {"unit", UnconvertedType},
    {"product_type", UnconvertedType},
    {"tax_rate", UnconvertedType},
    {"is_active", FlagType},
    {"purchase_price", UnconvertedType},
    {"price", UnconvertedType},
    {"price_1", UnconvertedType},
    {"price_2", UnconvertedType},
    {"price_with_tax", UnconvertedType},
    {"stock_alert", UnconvertedType},
    {"stock", UnconvertedType},
    {"is_weighed", FlagType},
    {"is_various", FlagType},
};

constexpr ColumnSpec TahsilattipiColumns[] = {
    {"Code", UnconvertedType},
    {"Title", UnconvertedType},
    {"Image", UnconvertedType},
    {"methods", UnconvertedType},
    {"is_available", FlagType},
};

constexpr ColumnSpec MuafiyetColumns[] = {
    {"Code", UnconvertedType},
    {"Title", UnconvertedType},
    {"Type", UnconvertedType},
};

constexpr ColumnSpec PosColumns[] = {
    {"pos_id", UnconvertedType},
    {"Title", UnconvertedType},
    {"terminal_id", UnconvertedType},
    {"serial_no", UnconvertedType},
    {"Status", UnconvertedType},
    {"Mode", UnconvertedType},
    {"branch_id", UnconvertedType},
    {"branch_code", UnconvertedType},
    {"branch_name", UnconvertedType},
    {"created_at", UnconvertedType},
};

constexpr char FisTable[] = "fis";
constexpr char FisdetayiTable[] = "fisdetayi";

const TableSpec Tables[] = {
    {FisTable, FisColumns},
    {FisdetayiTable, FisdetayiColumns},
    {"kategori", KategoriColumns},
    {"urun", UrunColumns},
    {"tahsilattipi", TahsilattipiColumns},
    {"muafiyet", MuafiyetColumns},
    {"pos", PosColumns},
};

// The tables replaceMirror() may fill: all but the two receipt tables.
constexpr std::size_t FirstMirrorTable = 2;

struct IndexSpec
{
    const char *name;
    const char *table;
    const char *columns; // quoted, comma-separated
};

const IndexSpec Indexes[] = {
    // the newest unsent receipt
    {"fis_gonderildimi_id", FisTable, R"("gonderildimi", "id")"},
    // whether an order code is taken
    {"fis_order_code", FisTable, R"("order_code")"},
    // the lines of a receipt
    {"fisdetayi_order_code", FisdetayiTable, R"("order_code")"},
};

const TableSpec *findTable(const QString &name)
{
    for (const TableSpec &table : Tables) {
        if (name.compare(QLatin1String(table.name), Qt::CaseInsensitive) == 0)
            return &table;
    }
    return nullptr;
}

QString quoted(const char *identifier)
{
    // Names come from the lists above only; none holds a double quote.
    return QLatin1Char('"') + QLatin1String(identifier) + QLatin1Char('"');
}

QString createTableSql(const TableSpec &table)
{
    QStringList columns;
    for (const ColumnSpec &column : table.columns) {
        QString definition = quoted(column.name);
        if (*column.type)
            definition += QLatin1Char(' ') + QLatin1String(column.type);
        columns << definition;
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(quoted(table.name), columns.join(QStringLiteral(", ")));
}

QString addColumnSql(const TableSpec &table, const ColumnSpec &column)
{
    // A key column cannot be added to a table that exists; it arrives as a
    // plain integer, which the store fills itself (see Private::keyIsRowid).
    const char *type = qstrcmp(column.type, KeyType) == 0 ? "INTEGER" : column.type;
    QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(table.name), quoted(column.name));
    if (*type)
        sql += QLatin1Char(' ') + QLatin1String(type);
    return sql;
}

QString createIndexSql(const IndexSpec &index)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(quoted(index.name), quoted(index.table), QLatin1String(index.columns));
}

// A text for a text column: empty rather than SQL NULL when the caller left
// the string null (Qt binds a null QString as NULL).
QString textValue(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// A value for a number or mixed column: a null value becomes SQL NULL whatever
// type it carries.
QVariant boundValue(const QVariant &value)
{
    return value.isNull() ? QVariant(QMetaType::fromType<double>()) : value;
}

QDateTime storedDateTime(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    QDateTime dateTime = QDateTime::fromString(text, QLatin1String(valueforms::StoredDateTimeFormat));
    if (!dateTime.isValid())
        dateTime = QDateTime::fromString(text, Qt::ISODate);
    return dateTime;
}

bool isBusy(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // SQLITE_BUSY (5) and SQLITE_LOCKED (6), plain or extended.
    if (ok && ((code & 0xff) == 5 || (code & 0xff) == 6))
        return true;
    return error.databaseText().contains(QLatin1String("database is locked"), Qt::CaseInsensitive);
}

// How often a write transaction is tried when SQLite still reports the
// database busy after its own busy timeout.
constexpr int WriteAttempts = 4;
constexpr int BusyTimeoutMs = 10000;

// Why a step inside a write transaction failed.
struct Failure
{
    QString message;
    bool busy = false;
};

std::atomic<quint64> connectionCounter{0};

} // namespace

struct LocalStore::Private
{
    QString path;
    QString connectionName;
    bool open = false;
    QString error;
    QString openError; // why the constructor could not open the store
    // Whether `id` of fis / fisdetayi is the table's row id (filled by SQLite
    // on insert). In a store made elsewhere it may be a plain column; then the
    // store numbers new rows itself.
    bool fisKeyIsRowid = true;
    bool fisdetayiKeyIsRowid = true;

    QSqlDatabase db() const { return QSqlDatabase::database(connectionName, false); }

    void setError(const QString &message)
    {
        error = message;
        qWarning().noquote() << QStringLiteral("Local store %1: %2").arg(path, message);
    }
    void clearError() { error.clear(); }

    bool requireOpen()
    {
        if (open)
            return true;
        setError(QStringLiteral("the store is not open: %1").arg(openError));
        return false;
    }

    static bool fail(Failure &failure, const QSqlQuery &query, const QString &what)
    {
        const QSqlError error = query.lastError();
        failure.message = QStringLiteral("%1: %2").arg(what, error.text());
        failure.busy = isBusy(error);
        return false;
    }

    static bool exec(QSqlQuery &query, const QString &sql, Failure &failure)
    {
        if (query.exec(sql))
            return true;
        return fail(failure, query, sql);
    }

    bool refuseForeignFile();
    bool openConnection();
    bool ensureSchema();
    bool inspectSchema(QStringList &ddl, Failure &failure);
    bool inWriteTransaction(const QString &what, const std::function<bool(QSqlDatabase &, Failure &)> &body);
    bool orderCodeTaken(QSqlDatabase &db, const QString &code, bool &taken, Failure &failure);
    bool nextKey(QSqlDatabase &db, const char *table, QVariant &key, Failure &failure);
};

// A file of the store's name that does not start with the SQLite header is
// someone else's (an older program kept an Access database under that name):
// it is never handed to SQLite, which would write into it.
bool LocalStore::Private::refuseForeignFile()
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (!info.isFile()) {
        setError(QStringLiteral("%1 is not a file").arg(path));
        return true;
    }
    if (info.size() == 0)
        return false; // SQLite makes a new database of an empty file
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return true;
    }
    static const QByteArray sqliteHeader("SQLite format 3\0", 16);
    if (file.read(sqliteHeader.size()) != sqliteHeader) {
        setError(QStringLiteral("%1 is not a SQLite database (another program's file?); it is left untouched")
                     .arg(path));
        return true;
    }
    return false;
}

bool LocalStore::Private::openConnection()
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!database.open()) {
        setError(QStringLiteral("cannot open: %1").arg(database.lastError().text()));
        return false;
    }
    return true;
}

// Collects the statements that would add what the file lacks: tables, columns
// and indexes. Empty when the file is complete.
bool LocalStore::Private::inspectSchema(QStringList &ddl, Failure &failure)
{
    ddl.clear();
    QSqlDatabase database = db();
    QSqlQuery query(database);

    QSet<QString> existingTables;
    if (!exec(query, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), failure))
        return false;
    while (query.next())
        existingTables.insert(query.value(0).toString().toLower());

    QSet<QString> existingIndexes;
    if (!exec(query, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"), failure))
        return false;
    while (query.next())
        existingIndexes.insert(query.value(0).toString().toLower());

    if (!query.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)")))
        return fail(failure, query, QStringLiteral("reading the columns"));
    for (const TableSpec &table : Tables) {
        const QString tableName = QLatin1String(table.name);
        if (!existingTables.contains(tableName.toLower())) {
            ddl << createTableSql(table);
            continue;
        }
        query.addBindValue(tableName);
        if (!query.exec())
            return fail(failure, query, QStringLiteral("reading the columns of %1").arg(tableName));
        QSet<QString> columns;
        bool keyIsRowid = false;
        int keyColumns = 0;
        while (query.next()) {
            const QString column = query.value(0).toString();
            columns.insert(column.toLower());
            if (query.value(2).toInt() > 0) {
                ++keyColumns;
                keyIsRowid = column.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0
                             && query.value(1).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            }
        }
        if (tableName == QLatin1String(FisTable))
            fisKeyIsRowid = keyIsRowid && keyColumns == 1;
        else if (tableName == QLatin1String(FisdetayiTable))
            fisdetayiKeyIsRowid = keyIsRowid && keyColumns == 1;
        for (const ColumnSpec &column : table.columns) {
            if (!columns.contains(QString::fromLatin1(column.name).toLower()))
                ddl << addColumnSql(table, column);
        }
    }
    query.finish();

    for (const IndexSpec &index : Indexes) {
        if (!existingIndexes.contains(QString::fromLatin1(index.name).toLower()))
            ddl << createIndexSql(index);
    }
    return true;
}

// Brings the file to the store's schema. Nothing is written when the file is
// complete, so a complete file opens even when it cannot be written to (or
// while another program is writing).
bool LocalStore::Private::ensureSchema()
{
    QStringList ddl;
    Failure failure;
    if (!inspectSchema(ddl, failure)) {
        setError(failure.message);
        return false;
    }

    // The console and the exporter work on the store at the same time: with a
    // write-ahead log, readers and the writer do not wait for one another.
    {
        QSqlQuery query(db());
        if (query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next()
            && query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            query.finish();
            if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                qWarning().noquote() << QStringLiteral("Local store %1: cannot use a write-ahead log: %2")
                                            .arg(path, query.lastError().text());
        }
    }

    if (ddl.isEmpty())
        return true;

    // Another program may be bringing the same file up to date right now:
    // look again once the write lock is held, and add only what still lacks.
    return inWriteTransaction(QStringLiteral("creating the tables"), [this](QSqlDatabase &database, Failure &failure) {
        QStringList missing;
        if (!inspectSchema(missing, failure))
            return false;
        QSqlQuery query(database);
        for (const QString &statement : std::as_const(missing)) {
            if (!exec(query, statement, failure))
                return false;
        }
        return true;
    });
}

// Runs `body` between BEGIN IMMEDIATE and COMMIT. BEGIN IMMEDIATE takes the
// write lock up front (waiting up to the busy timeout for another writer), so
// the body never fails half-way because someone else writes. Should SQLite
// still report the database busy, the whole transaction is rolled back and
// tried again. On failure nothing of the body remains and the error is set.
bool LocalStore::Private::inWriteTransaction(const QString &what,
                                             const std::function<bool(QSqlDatabase &, Failure &)> &body)
{
    QSqlDatabase database = db();
    Failure failure;
    for (int attempt = 1; attempt <= WriteAttempts; ++attempt) {
        failure = Failure();
        {
            QSqlQuery begin(database);
            if (!exec(begin, QStringLiteral("BEGIN IMMEDIATE"), failure)) {
                if (!failure.busy)
                    break;
                QThread::msleep(50 * attempt);
                continue;
            }
        }
        bool ok = body(database, failure);
        if (ok) {
            QSqlQuery commit(database);
            ok = exec(commit, QStringLiteral("COMMIT"), failure);
        }
        if (ok)
            return true;
        QSqlQuery rollback(database);
        rollback.exec(QStringLiteral("ROLLBACK"));
        if (!failure.busy)
            break;
        QThread::msleep(50 * attempt);
    }
    setError(QStringLiteral("%1 failed: %2").arg(what, failure.message));
    return false;
}

bool LocalStore::Private::orderCodeTaken(QSqlDatabase &database, const QString &code, bool &taken,
                                         Failure &failure)
{
    taken = false;
    for (const char *table : {FisTable, FisdetayiTable}) {
        QSqlQuery query(database);
        if (!query.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE \"order_code\" = ? LIMIT 1").arg(quoted(table))))
            return fail(failure, query, QStringLiteral("checking the order code"));
        query.addBindValue(code);
        if (!query.exec())
            return fail(failure, query, QStringLiteral("checking the order code"));
        if (query.next()) {
            taken = true;
            return true;
        }
    }
    return true;
}

// The next `id` for a table whose `id` is a plain column. Only called inside
// a write transaction, so no other writer can take the same number.
bool LocalStore::Private::nextKey(QSqlDatabase &database, const char *table, QVariant &key, Failure &failure)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(\"id\"), 0) + 1 FROM %1").arg(quoted(table))) || !query.next())
        return fail(failure, query, QStringLiteral("numbering the new row"));
    key = query.value(0).toLongLong();
    return true;
}

LocalStore::LocalStore(const QString &folder)
    : d(new Private)
{
    d->path = zelta::storeFilePath(folder);
    d->connectionName = QStringLiteral("zelta-localstore-%1").arg(++connectionCounter);
    if (d->refuseForeignFile() || !d->openConnection()) {
        d->openError = d->error;
        return;
    }
    if (!d->ensureSchema()) {
        d->openError = d->error;
        d->db().close();
        return;
    }
    d->open = true;
}

LocalStore::~LocalStore()
{
    {
        QSqlDatabase database = QSqlDatabase::database(d->connectionName, false);
        if (database.isValid())
            database.close();
    }
    if (QSqlDatabase::contains(d->connectionName))
        QSqlDatabase::removeDatabase(d->connectionName);
    delete d;
}

bool LocalStore::isOpen() const
{
    return d->open;
}

QString LocalStore::errorText() const
{
    return d->error;
}

QString LocalStore::filePath() const
{
    return d->path;
}

std::optional<QString> LocalStore::appendReceipt(const ReceiptHeader &header, const QList<ReceiptLine> &lines)
{
    if (!d->requireOpen())
        return std::nullopt;
    if (!header.orderDate.isValid()) {
        d->setError(QStringLiteral("the receipt has no valid order date"));
        return std::nullopt;
    }

    QString writtenCode;
    const bool ok = d->inWriteTransaction(
        QStringLiteral("writing the receipt"), [&](QSqlDatabase &database, Failure &failure) {
            // Two receipts written within one second would share the order
            // code, and the order of one would carry the lines of the other:
            // a taken code moves on to the next second, still a date and time.
            QDateTime codeTime = header.orderDate;
            QString code;
            for (;;) {
                code = valueforms::orderCode(codeTime);
                bool taken = false;
                if (!d->orderCodeTaken(database, code, taken, failure))
                    return false;
                if (!taken)
                    break;
                codeTime = codeTime.addSecs(1);
            }

            const QString empty = textValue(QString());
            QSqlQuery fis(database);
            const bool ownFisKey = !d->fisKeyIsRowid;
            QString fisSql = QStringLiteral(
                "INSERT INTO \"fis\" (\"order_code\", \"special_code\", \"group_code\", \"order_date\","
                " \"discount_amount\", \"note\", \"Code\", \"Name\", \"phone\", \"email\", \"address\", \"city\","
                " \"district\", \"identity\", \"tax_office\", \"payment_type\", \"payment_method\", \"installment\","
                " \"serial_no\", \"yazilimid\", \"gonderildimi\", \"toplam\", \"indirim\", \"geneltoplam\","
                " \"nakit\", \"POS\"%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                " ?, ?, ?, ?, ?%2)");
            fisSql = fisSql.arg(ownFisKey ? QStringLiteral(", \"id\"") : QString(),
                                ownFisKey ? QStringLiteral(", ?") : QString());
            if (!fis.prepare(fisSql))
                return Private::fail(failure, fis, QStringLiteral("preparing the receipt"));
            fis.addBindValue(code);
            fis.addBindValue(empty); // special_code
            fis.addBindValue(empty); // group_code
            fis.addBindValue(header.orderDate.toLocalTime().toString(QLatin1String(valueforms::StoredDateTimeFormat)));
            fis.addBindValue(boundValue(header.discountAmount));
            for (int i = 0; i < 10; ++i) // note, Code, Name, phone, email, address, city, district, identity, tax_office
                fis.addBindValue(empty);
            fis.addBindValue(textValue(header.paymentType));
            fis.addBindValue(textValue(header.paymentMethod));
            fis.addBindValue(boundValue(header.installment));
            fis.addBindValue(textValue(header.serialNo.trimmed()));
            fis.addBindValue(textValue(header.yazilimid));
            fis.addBindValue(QStringLiteral("0"));
            fis.addBindValue(boundValue(header.toplam));
            fis.addBindValue(boundValue(header.indirim));
            fis.addBindValue(boundValue(header.geneltoplam));
            fis.addBindValue(boundValue(header.nakit));
            fis.addBindValue(boundValue(header.pos));
            if (ownFisKey) {
                QVariant key;
                if (!d->nextKey(database, FisTable, key, failure))
                    return false;
                fis.addBindValue(key);
            }
            if (!fis.exec())
                return Private::fail(failure, fis, QStringLiteral("writing the receipt header"));

            const bool ownLineKey = !d->fisdetayiKeyIsRowid;
            QSqlQuery line(database);
            QString lineSql = QStringLiteral(
                "INSERT INTO \"fisdetayi\" (\"order_code\", \"urun_id\", \"sku\", \"Title\", \"vat_include\","
                " \"price\", \"quantity\", \"tax_rate\", \"unit\", \"product_type\", \"discount_type\","
                " \"discount_value\", \"Description\", \"category_code\", \"category_name\", \"exemption_code\","
                " \"yazilimid\"%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?%2)");
            lineSql = lineSql.arg(ownLineKey ? QStringLiteral(", \"id\"") : QString(),
                                  ownLineKey ? QStringLiteral(", ?") : QString());
            if (!lines.isEmpty() && !line.prepare(lineSql))
                return Private::fail(failure, line, QStringLiteral("preparing the receipt lines"));
            for (const ReceiptLine &item : lines) {
                line.addBindValue(code);
                line.addBindValue(textValue(item.urunId));
                line.addBindValue(textValue(item.sku));
                line.addBindValue(textValue(item.title));
                line.addBindValue(item.vatInclude ? 1 : 0);
                line.addBindValue(boundValue(item.price));
                line.addBindValue(boundValue(item.quantity));
                line.addBindValue(boundValue(item.taxRate));
                line.addBindValue(textValue(item.unit));
                line.addBindValue(textValue(item.productType));
                line.addBindValue(textValue(item.discountType));
                line.addBindValue(boundValue(item.discountValue));
                line.addBindValue(textValue(item.description));
                line.addBindValue(textValue(item.categoryCode));
                line.addBindValue(textValue(item.categoryName));
                line.addBindValue(textValue(item.exemptionCode));
                line.addBindValue(textValue(item.yazilimid));
                if (ownLineKey) {
                    QVariant key;
                    if (!d->nextKey(database, FisdetayiTable, key, failure))
                        return false;
                    line.addBindValue(key);
                }
                if (!line.exec())
                    return Private::fail(failure, line, QStringLiteral("writing a receipt line"));
            }
            writtenCode = code;
            return true;
        });
    if (!ok)
        return std::nullopt;
    d->clearError();
    return writtenCode;
}

std::optional<StoredReceipt> LocalStore::newestUnsentReceipt()
{
    if (!d->requireOpen())
        return std::nullopt;
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral(
            "SELECT \"id\", \"order_code\", \"order_date\", \"payment_method\", \"toplam\", \"indirim\","
            " \"nakit\", \"POS\" FROM \"fis\" WHERE \"gonderildimi\" = ? ORDER BY \"id\" DESC LIMIT 1"))) {
        d->setError(QStringLiteral("reading the newest unsent receipt: %1").arg(query.lastError().text()));
        return std::nullopt;
    }
    query.addBindValue(QStringLiteral("0"));
    if (!query.exec()) {
        d->setError(QStringLiteral("reading the newest unsent receipt: %1").arg(query.lastError().text()));
        return std::nullopt;
    }
    d->clearError();
    if (!query.next())
        return std::nullopt;
    StoredReceipt receipt;
    receipt.id = query.value(0).toLongLong();
    receipt.orderCode = query.value(1).toString();
    receipt.orderDate = storedDateTime(query.value(2));
    receipt.paymentMethod = query.value(3).toString();
    receipt.toplam = query.value(4);
    receipt.indirim = query.value(5);
    receipt.nakit = query.value(6);
    receipt.pos = query.value(7);
    return receipt;
}

QList<StoredLine> LocalStore::receiptLines(const QString &orderCode)
{
    QList<StoredLine> lines;
    if (!d->requireOpen())
        return lines;
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    // rowid is `id` where the table has it as its key, and the order of
    // insertion in any case.
    if (!query.prepare(QStringLiteral(
            "SELECT \"urun_id\", \"sku\", \"Title\", \"price\", \"quantity\", \"tax_rate\", \"unit\""
            " FROM \"fisdetayi\" WHERE \"order_code\" = ? ORDER BY rowid"))) {
        d->setError(QStringLiteral("reading the receipt lines: %1").arg(query.lastError().text()));
        return lines;
    }
    query.addBindValue(orderCode.trimmed());
    if (!query.exec()) {
        d->setError(QStringLiteral("reading the receipt lines: %1").arg(query.lastError().text()));
        return lines;
    }
    while (query.next()) {
        StoredLine line;
        line.urunId = query.value(0);
        line.sku = query.value(1);
        line.title = query.value(2);
        line.price = query.value(3);
        line.quantity = query.value(4);
        line.taxRate = query.value(5);
        line.unit = query.value(6);
        lines << line;
    }
    if (query.lastError().isValid()) {
        d->setError(QStringLiteral("reading the receipt lines: %1").arg(query.lastError().text()));
        return {};
    }
    d->clearError();
    return lines;
}

bool LocalStore::writeSendOutcome(qint64 id, const SendOutcome &outcome)
{
    if (!d->requireOpen())
        return false;
    bool found = false;
    const bool ok = d->inWriteTransaction(
        QStringLiteral("writing the send outcome"), [&](QSqlDatabase &database, Failure &failure) {
            QSqlQuery query(database);
            if (!query.prepare(QStringLiteral(
                    "UPDATE \"fis\" SET \"gidencevap\" = ?, \"gelencevap\" = ?, \"odemegiden\" = ?,"
                    " \"odemegelen\" = ?, \"odemegiden2\" = ?, \"odemegelen2\" = ?, \"gonderildimi\" = ?"
                    " WHERE \"id\" = ?")))
                return Private::fail(failure, query, QStringLiteral("preparing the update"));
            for (const QString *text : {&outcome.gidencevap, &outcome.gelencevap, &outcome.odemegiden,
                                        &outcome.odemegelen, &outcome.odemegiden2, &outcome.odemegelen2,
                                        &outcome.gonderildimi})
                query.addBindValue(textValue(text->trimmed()));
            query.addBindValue(id);
            if (!query.exec())
                return Private::fail(failure, query, QStringLiteral("updating the receipt"));
            found = query.numRowsAffected() > 0;
            return true;
        });
    if (!ok)
        return false;
    if (!found) {
        d->setError(QStringLiteral("there is no receipt with id %1").arg(id));
        return false;
    }
    d->clearError();
    return true;
}

bool LocalStore::replaceMirror(const QString &table, const QStringList &columns, const QList<QVariantList> &rows)
{
    if (!d->requireOpen())
        return false;
    const TableSpec *spec = findTable(table);
    if (!spec || !mirrorTables().contains(QLatin1String(spec->name))) {
        d->setError(QStringLiteral("\"%1\" is not a mirror table").arg(table));
        return false;
    }

    // Every name placed in the SQL text is the schema's own spelling.
    QStringList quotedColumns;
    QSet<QString> seen;
    for (const QString &column : columns) {
        const ColumnSpec *match = nullptr;
        for (const ColumnSpec &candidate : spec->columns) {
            if (column.compare(QLatin1String(candidate.name), Qt::CaseInsensitive) == 0)
                match = &candidate;
        }
        if (!match) {
            d->setError(QStringLiteral("table %1 has no column \"%2\"").arg(QLatin1String(spec->name), column));
            return false;
        }
        if (seen.contains(column.toLower())) {
            d->setError(QStringLiteral("column \"%1\" is given twice").arg(column));
            return false;
        }
        seen.insert(column.toLower());
        quotedColumns << quoted(match->name);
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).size() != columns.size()) {
            d->setError(QStringLiteral("row %1 of %2 has %3 values for %4 columns")
                            .arg(i + 1)
                            .arg(QLatin1String(spec->name))
                            .arg(rows.at(i).size())
                            .arg(columns.size()));
            return false;
        }
    }
    if (columns.isEmpty() && !rows.isEmpty()) {
        d->setError(QStringLiteral("rows for %1 without columns").arg(QLatin1String(spec->name)));
        return false;
    }

    const QString tableName = quoted(spec->name);
    const bool ok = d->inWriteTransaction(
        QStringLiteral("replacing the rows of %1").arg(QLatin1String(spec->name)),
        [&](QSqlDatabase &database, Failure &failure) {
            QSqlQuery query(database);
            if (!Private::exec(query, QStringLiteral("DELETE FROM %1").arg(tableName), failure))
                return false;
            if (rows.isEmpty())
                return true;
            // Named placeholders: binding by position makes Qt build a name
            // for every value, which costs more than the insert itself.
            QStringList placeholders;
            for (qsizetype i = 0; i < columns.size(); ++i)
                placeholders << QStringLiteral(":v%1").arg(i);
            if (!query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(tableName, quotedColumns.join(QStringLiteral(", ")),
                                        placeholders.join(QStringLiteral(", ")))))
                return Private::fail(failure, query, QStringLiteral("preparing the insert"));
            for (const QVariantList &row : rows) {
                for (qsizetype i = 0; i < row.size(); ++i)
                    query.bindValue(placeholders.at(i), boundValue(row.at(i)));
                if (!query.exec())
                    return Private::fail(failure, query, QStringLiteral("inserting a row"));
            }
            return true;
        });
    if (!ok)
        return false;
    d->clearError();
    return true;
}

QStringList LocalStore::mirrorTables()
{
    QStringList names;
    for (std::size_t i = FirstMirrorTable; i < std::size(Tables); ++i)
        names << QLatin1String(Tables[i].name);
    return names;
}
