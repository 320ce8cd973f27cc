/*
 * Tests a Store kept in one SQLite file inside a folder, driving it only through its API. The
 * checks cover opening, adopting and moving aside files, writing and reading receipts and their
 * lines, send outcomes and the send journal, and replacing mirror tables. RawDb opens its own
 * named Qt SQL connection to the same file, both to inspect what the store wrote and to lay out
 * files as other programs would have left them. Fixtures build receipt headers and lines. Each
 * test works in its own QTemporaryDir, so tests share no files. Two tests start the separate
 * store-appender program as child processes to write into the same folder at the same time as this
 * process.
 */
#include "apppaths.h"
#include "receiptfixture.h"
#include "store/store.h"
#include "valueforms/valueforms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <atomic>

using namespace zelta::store;
using zelta::testing::LineFixture;
using zelta::testing::ReceiptFixture;

namespace {

// A plain SQLite connection to a store file: to look at what the store wrote
// and to lay out files as other programs left them.
class RawDb
{
public:
    // Each instance registers a Qt connection under a fresh name from s_counter ("tst-raw-1",
    // "tst-raw-2", ...). Qt keys connections by name, and several RawDb objects may be alive at
    // once, for example one in a test and one in a data lambda.
    explicit RawDb(const QString &path) : m_name(QStringLiteral("tst-raw-%1").arg(++s_counter))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // The busy timeout lets these raw statements wait up to 10000 ms for a lock held by a
        // Store or a helper process, instead of failing at once with a busy error.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        // A failed open is only recorded here; callers read error(), or see their later statements
        // fail.
        if (!db.open())
            m_error = db.lastError().text();
    }
    ~RawDb()
    {
        {
            // The handle is fetched with open=false and dropped at the end of this inner block,
            // because Qt's removeDatabase expects no QSqlDatabase copy of the connection to be
            // alive when it runs.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // Copying is deleted because two objects would otherwise close and remove the same named
    // connection.
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    QString error() const { return m_error; }

    // Returns false when prepare or exec fails; error() then holds the statement text and the
    // driver's message.
    bool exec(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        return run(query, sql, binds);
    }

    QList<QVariantList> rows(const QString &sql, const QVariantList &binds = {})
    {
        QList<QVariantList> result;
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        // On failure this returns an empty list, the same as a query with no rows, so a test that
        // must tell the two apart also checks error().
        if (!run(query, sql, binds))
            return result;
        while (query.next()) {
            QVariantList row;
            // Every column of each row is copied in SELECT order, so callers index values by their
            // place in the select list.
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result << row;
        }
        return result;
    }

    QVariant value(const QString &sql, const QVariantList &binds = {})
    {
        const QList<QVariantList> result = rows(sql, binds);
        // Gives the first column of the first row, or an invalid QVariant when there is no row or
        // the query failed. A COUNT(*) query always yields one row.
        return result.isEmpty() ? QVariant() : result.first().value(0);
    }

    QStringList column(const QString &sql, const QVariantList &binds = {})
    {
        // Gives the first column of every row as text; a NULL becomes an empty string.
        QStringList result;
        for (const QVariantList &row : rows(sql, binds))
            result << row.value(0).toString();
        return result;
    }

    // "name TYPE" for each column, " key" added for the primary key.
    QStringList columnsOf(const QString &table)
    {
        QStringList result;
        for (const QVariantList &row : rows(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"), {table}))
            result << row.value(0).toString() + QLatin1Char(' ') + row.value(1).toString()
                          + (row.value(2).toInt() ? QStringLiteral(" key") : QString());
        return result;
    }

    // The column lists of the table's indexes, in lower case ("gonderildimi,id").
    QStringList indexesOf(const QString &table)
    {
        QStringList result;
        for (const QString &index : column(QStringLiteral("SELECT name FROM pragma_index_list(?)"), {table}))
            result << column(QStringLiteral("SELECT lower(name) FROM pragma_index_info(?) ORDER BY seqno"), {index})
                          .join(u',');
        return result;
    }

private:
    bool run(QSqlQuery &query, const QString &sql, const QVariantList &binds)
    {
        bool ok = query.prepare(sql);
        if (ok) {
            // Binds are positional: each value fills the next "?" in the statement.
            for (const QVariant &bind : binds)
                query.addBindValue(bind);
            ok = query.exec();
        }
        // m_error is cleared on success, so error() always describes the last statement run.
        m_error = ok ? QString() : sql + QStringLiteral(": ") + query.lastError().text();
        return ok;
    }

    // An inline static atomic, so one counter is shared by every RawDb object in the process.
    static inline std::atomic<int> s_counter{0};
    QString m_name;
    QString m_error;
};

QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    // Builds a local date-time from whole-second parts with zero milliseconds, so it can equal a
    // date the store reads back from its text form.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// A cash sale of 10.00 written at `when`.
ReceiptHeader makeHeader(const QDateTime &when, const QString &yazilimid = QStringLiteral("sale"))
{
    // Every header made here carries the same amounts, so only the date and the sale id, stored as
    // yazilimid, tell two receipts apart.
    return ReceiptFixture().at(when).saleId(yazilimid).grandTotal(10.0).cash(10.0).header();
}

ReceiptLine makeLine(const QString &title, const QString &yazilimid = QStringLiteral("sale"))
{
    // Every line shares SKU-7, price 10.00 and tax rate 20, so in the checks that follow only the
    // title tells lines apart.
    return LineFixture().sku(QStringLiteral("SKU-7")).title(title).price(10.0).taxRate(20).saleId(yazilimid).line();
}

// Verifies that a store operation succeeded, showing the store's error when not.
#define QVERIFY_DONE(operation)                                                                                        \
    do {                                                                                                               \
        const auto done_ = (operation);                                                                                \
        QVERIFY2(done_.ok(), qPrintable(done_.error()));                                                               \
    } while (false)

QStringList titlesOf(const StoreResult<QList<StoredLine>> &lines)
{
    // An error becomes a one-item list holding the store's message. A QCOMPARE against the
    // expected titles then fails and shows that message, instead of showing an empty list.
    if (!lines)
        return {QStringLiteral("store error: ") + lines.error()};
    QStringList titles;
    for (const StoredLine &line : *lines)
        titles << line.title.toString();
    return titles;
}

// The newest unsent receipt; a failure of the store fails the test.
std::optional<StoredReceipt> newestUnsent(Store &store)
{
    const StoreResult<std::optional<StoredReceipt>> read = store.newestUnsentReceipt();
    if (!read) {
        // qFail records the failure at this helper; the caller still gets nullopt, and its
        // following QVERIFY on the result ends the test.
        QTest::qFail(qPrintable(read.error()), __FILE__, __LINE__);
        return std::nullopt;
    }
    return *read;
}

// The columns of every table as a new store has them.
const QMap<QString, QStringList> &expectedSchema()
{
    // Column order matters here: columnsOf lists columns in table order, and QCOMPARE compares the
    // lists item by item. Items ending in a blank are columns declared with no type.
    static const QMap<QString, QStringList> schema = {
        {QStringLiteral("fis"),
         {"id INTEGER key",       "order_code TEXT",   "special_code TEXT",   "group_code TEXT",  "order_date TEXT",
          "discount_amount REAL", "note TEXT",         "Code TEXT",           "Name TEXT",        "phone TEXT",
          "email TEXT",           "address TEXT",      "city TEXT",           "district TEXT",    "identity TEXT",
          "tax_office TEXT",      "payment_type TEXT", "payment_method TEXT", "installment TEXT", "serial_no TEXT",
          "yazilimid TEXT",       "gonderildimi TEXT", "toplam REAL",         "indirim REAL",     "geneltoplam REAL",
          "nakit REAL",           "POS REAL",          "gidencevap TEXT",     "gelencevap TEXT",  "odemegiden TEXT",
          "odemegelen TEXT",      "odemegiden2 TEXT",  "odemegelen2 TEXT",    "okunmazamani TEXT"}},
        {QStringLiteral("fisdetayi"),
         {"id INTEGER key", "order_code TEXT", "urun_id TEXT", "sku TEXT", "Title TEXT", "vat_include INTEGER",
          "price REAL", "quantity REAL", "tax_rate REAL", "unit TEXT", "product_type TEXT", "discount_type TEXT",
          "discount_value TEXT", "Description TEXT", "category_code TEXT", "category_name TEXT", "exemption_code TEXT",
          "yazilimid TEXT"}},
        {QStringLiteral("gonderimgunlugu"),
         {"id INTEGER key", "fis_id INTEGER", "order_code TEXT", "adim TEXT", "deneme INTEGER", "giden TEXT",
          "baslangic TEXT", "durum TEXT", "cevap TEXT", "bitis TEXT"}},
        {QStringLiteral("tahsilatsonucu"),
         {"id INTEGER key", "fis_id INTEGER", "order_code TEXT", "durum TEXT", "cevap TEXT", "sorguzamani TEXT"}},
        {QStringLiteral("kategori"), {"kategori_id ", "Code ", "ad ", "is_active INTEGER", "is_various INTEGER"}},
        {QStringLiteral("urun"),
         {"urun_id ", "Code ", "Title ", "sku ", "Description ", "unit ", "product_type ", "tax_rate ",
          "is_active INTEGER", "purchase_price ", "price ", "price_1 ", "price_2 ", "price_with_tax ", "stock_alert ",
          "stock ", "is_weighed INTEGER", "is_various INTEGER"}},
        {QStringLiteral("tahsilattipi"), {"Code ", "Title ", "Image ", "methods ", "is_available INTEGER"}},
        {QStringLiteral("muafiyet"), {"Code ", "Title ", "Type "}},
        {QStringLiteral("pos"),
         {"pos_id ", "Title ", "terminal_id ", "serial_no ", "Status ", "Mode ", "branch_id ", "branch_code ",
          "branch_name ", "created_at "}},
    };
    return schema;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so a check of the 16-byte SQLite
    // header then fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written. An empty array gives a zero-byte
    // file, which createsStore uses.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// CREATE TABLE text for a receipt table as another program might have made
// it: `columns` are "name TYPE" items; `idDeclaration` empty leaves out `id`.
QString foreignTable(const QString &table, const QString &idDeclaration, const QStringList &columns)
{
    QStringList definitions;
    // An empty declaration leaves the table with no id column at all. For example,
    // foreignTable("fisdetayi", "", cols) gives "CREATE TABLE fisdetayi (Order_Code VARCHAR(20),
    // ...)".
    if (!idDeclaration.isEmpty())
        definitions << idDeclaration;
    definitions << columns;
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table, definitions.join(QStringLiteral(", ")));
}

// These names use mixed letter case and type names SQLite does not treat specially, such as
// CURRENCY, MEMO and DATETIME. adoptsStoreMadeElsewhere checks that the store keeps them as they
// are.
const QStringList ForeignFisColumns = {"ORDER_CODE VARCHAR(20)",
                                       "special_code VARCHAR(50)",
                                       "group_code VARCHAR(50)",
                                       "order_date DATETIME",
                                       "discount_amount CURRENCY",
                                       "note MEMO",
                                       "code VARCHAR(50)",
                                       "name VARCHAR(255)",
                                       "Phone VARCHAR(50)",
                                       "email VARCHAR(255)",
                                       "Address MEMO",
                                       "city VARCHAR(50)",
                                       "district VARCHAR(50)",
                                       "identity VARCHAR(20)",
                                       "tax_office VARCHAR(50)",
                                       "payment_type VARCHAR(10)",
                                       "payment_method VARCHAR(10)",
                                       "installment VARCHAR(5)",
                                       "serial_no VARCHAR(50)",
                                       "yazilimid VARCHAR(50)",
                                       "gonderildimi VARCHAR(5)",
                                       "toplam DOUBLE",
                                       "indirim DOUBLE",
                                       "geneltoplam DOUBLE",
                                       "nakit CURRENCY",
                                       "pos CURRENCY",
                                       "gidencevap MEMO",
                                       "gelencevap MEMO",
                                       "odemegiden MEMO",
                                       "odemegelen MEMO",
                                       "odemegiden2 MEMO",
                                       "odemegelen2 MEMO"};

// The line table's counterpart, again with mixed case ("SKU", "title", "description") and types
// such as BIT and CURRENCY.
const QStringList ForeignFisdetayiColumns = {"Order_Code VARCHAR(20)",
                                             "urun_id VARCHAR(50)",
                                             "SKU VARCHAR(50)",
                                             "title VARCHAR(255)",
                                             "vat_include BIT",
                                             "price CURRENCY",
                                             "quantity DOUBLE",
                                             "tax_rate DOUBLE",
                                             "unit VARCHAR(10)",
                                             "product_type VARCHAR(20)",
                                             "discount_type VARCHAR(20)",
                                             "discount_value VARCHAR(20)",
                                             "description MEMO",
                                             "category_code VARCHAR(50)",
                                             "category_name VARCHAR(255)",
                                             "exemption_code VARCHAR(10)",
                                             "yazilimid VARCHAR(50)"};

QStringList without(QStringList columns, const QStringList &names)
{
    // section(u' ', 0, 0) takes the name before the first blank and matches it case-insensitively.
    // For example, without({"ORDER_CODE VARCHAR(20)", "toplam DOUBLE"}, {"order_code"}) leaves
    // {"toplam DOUBLE"}. The list is taken by value, so the shared constants stay whole.
    columns.removeIf(
        [&](const QString &column) { return names.contains(column.section(u' ', 0, 0), Qt::CaseInsensitive); });
    return columns;
}

} // namespace

// Each slot that has a _data partner runs once per row that partner adds, and QFETCH reads that
// row's values.
class TestLocalStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // opening
    void createsStore_data();
    void createsStore();
    void movesForeignFileAside_data();
    void movesForeignFileAside();
    void foreignFileMetBySeveralPrograms();
    void openFailureKinds_data();
    void openFailureKinds();
    void adoptsStoreMadeElsewhere_data();
    void adoptsStoreMadeElsewhere();
    void opensCompleteStoreWhileAnotherWrites();

    // receipts
    void receiptRoundTrip_data();
    void receiptRoundTrip();
    void writesReceiptRowsForOtherReaders();
    void newestUnsentReceipt_data();
    void newestUnsentReceipt();
    void receiptLines_data();
    void receiptLines();
    void storedOrderCodeWithTrailingBlank();
    void sameSecondReceiptsGetOwnCodes_data();
    void sameSecondReceiptsGetOwnCodes();
    void sendOutcomeGoesToItsReceipt();
    void sendJournal();
    void receiptOnce_data();
    void receiptOnce();

    // mirrors
    void replacesMirrorRows_data();
    void replacesMirrorRows();
    void failedMirrorReplaceKeepsOldRows();
    void rejectsBadMirrorRequest_data();
    void rejectsBadMirrorRequest();
    void mirrorValuesKeepTheirKind_data();
    void mirrorValuesKeepTheirKind();

    // several programs at once
    void concurrentWritersAndReader();
};

// --- opening -----------------------------------------------------------------

void TestLocalStore::createsStore_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("no file") << false;
    // A zero-byte file at the store's path must also end up as a new SQLite store, just as when no
    // file exists.
    QTest::newRow("zero-byte file") << true;
}

void TestLocalStore::createsStore()
{
    QFETCH(bool, fileExists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // storeFilePath gives the file name the store is expected to use in that folder; filePath()
    // below must return exactly this.
    const QString path = zelta::storeFilePath(dir.path());
    if (fileExists)
        QVERIFY(writeFile(path, {}));

    {
        // The store lives only in this block, so it is closed before the file's bytes and schema
        // are read below.
        auto storeOpened = Store::open(dir.path());
        QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
        QCOMPARE(storeOpened->filePath(), path);
    }
    // Every SQLite 3 database begins with this fixed 16-byte header, ending in NUL.
    QCOMPARE(fileBytes(path).left(16), QByteArray("SQLite format 3\0", 16));
#ifndef Q_OS_WIN
    // A store the program makes holds every sale: its owner's only.
    if (!fileExists) {
        // Mask 0x0077 selects Qt's group and other permission bits, so every file matching the
        // store's name, companion files included, must grant them nothing. The check is skipped
        // for the pre-made zero-byte file.
        for (const QString &file : QDir(dir.path()).entryList({QStringLiteral("Paycell.mdb*")}, QDir::Files))
            QCOMPARE(QFile::permissions(QDir(dir.path()).filePath(file)) & 0x0077, QFile::Permissions());
    }
#endif

    RawDb raw(path);
    // Each expected table must match column for column: names, declared types and key marks.
    for (auto it = expectedSchema().cbegin(); it != expectedSchema().cend(); ++it)
        QCOMPARE(raw.columnsOf(it.key()), it.value());
    // This list is compared item for item too, so its order matters.
    QCOMPARE(Store::mirrorTables(), QStringList({"kategori", "urun", "tahsilattipi", "muafiyet", "pos"}));
    // Besides the two-column index on fis, order_code must be indexed in both receipt tables.
    QVERIFY(raw.indexesOf(QStringLiteral("fis")).contains(QStringLiteral("gonderildimi,id")));
    QVERIFY(raw.indexesOf(QStringLiteral("fis")).contains(QStringLiteral("order_code")));
    QVERIFY(raw.indexesOf(QStringLiteral("fisdetayi")).contains(QStringLiteral("order_code")));
    // WAL mode lets other connections read while one connection writes, which
    // opensCompleteStoreWhileAnotherWrites relies on.
    QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void TestLocalStore::movesForeignFileAside_data()
{
    QTest::addColumn<QByteArray>("content");

    // A header that is not SQLite's, padded to 4096 bytes so the file is larger than a bare
    // header.
    QByteArray access("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    for (int i = 0; access.size() < 4096; ++i)
        access.append(char(i * 37));
    QTest::newRow("Access database") << access;
    QTest::newRow("text file") << QByteArray("order_code;toplam\n20240101120000;10\n");
    // Three bytes, shorter than the 16-byte header, so the file cannot be read as one.
    QTest::newRow("shorter than the header") << QByteArray("SQL");
    // Starts with the header's text but has no NUL at byte 16, so matching the text alone must not
    // be enough.
    QTest::newRow("header without its NUL") << QByteArray("SQLite format 3 and then some more text");
    // Another program's SQLite database, with tables named like the store's.
    const auto sqlite = [](const QStringList &statements) {
        // Each call builds its file in a temporary folder that is deleted when the lambda returns;
        // only the returned bytes outlive it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("other.db"));
        {
            // The connection lives only in this block, so it is closed before the bytes are read.
            RawDb db(path);
            for (const QString &sql : statements) {
                // The lambda returns bytes and cannot use QVERIFY, so a setup statement that fails
                // ends the whole run.
                if (!db.exec(sql))
                    qFatal("cannot make the foreign database: %s", qPrintable(sql));
            }
        }
        return fileBytes(path);
    };
    // An SQLite file whose fis table lacks order_code still belongs to another program: being
    // SQLite alone does not make a file a store.
    QTest::newRow("SQLite, fis without order_code")
        << sqlite({"CREATE TABLE fis (id INTEGER PRIMARY KEY, kod TEXT, tutar REAL)",
                   "INSERT INTO fis (kod, tutar) VALUES ('A1', 12.5)",
                   "CREATE TABLE gonderimgunlugu (id INTEGER PRIMARY KEY, metin TEXT)"});
    // Each of these lacks one column the store needs in fis or fisdetayi, and must be moved aside
    // as well.
    QTest::newRow("SQLite, fis without gonderildimi")
        << sqlite({"CREATE TABLE fis (id INTEGER PRIMARY KEY, order_code TEXT, toplam REAL)"});
    QTest::newRow("SQLite, fisdetayi without order_code")
        << sqlite({"CREATE TABLE fisdetayi (id INTEGER PRIMARY KEY, urun TEXT)"});
}

// Another program's file under the store's name is never written to nor
// deleted: it is moved aside, unchanged, and a new store takes its place.
void TestLocalStore::movesForeignFileAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = zelta::storeFilePath(dir.path());
    QVERIFY(writeFile(path, content));
    // Owner read-write plus group read is a mode the store does not give files it makes itself
    // (see createsStore), so the later check shows the moved file kept its own mode.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    // One second is taken off because the moved file's name holds whole seconds, and the clock may
    // tick between here and the move.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    {
        const StoreResult<Store> store = Store::open(dir.path());
        QVERIFY2(store, qPrintable(store.error()));
        // Opened again (the exporter and the console both open it), it is
        // the new store; nothing more is moved.
        const StoreResult<Store> again = Store::open(dir.path());
        QVERIFY2(again, qPrintable(again.error()));
    }
    // The same one-second margin on the far side of both opens.
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    // A moved file keeps the store's file name followed by ".eski-" and a timestamp. Exactly one
    // must exist even though the folder was opened twice.
    const QStringList moved = QDir(dir.path()).entryList({QStringLiteral("Paycell.mdb.eski-*")}, QDir::Files);
    QCOMPARE(moved.size(), 1);
    // The text after that suffix is parsed as yyyyMMdd-HHmmss; a name that does not parse gives an
    // invalid date and fails the check below.
    const QDateTime movedAt =
        QDateTime::fromString(moved.first().mid(int(qstrlen("Paycell.mdb.eski-"))), QStringLiteral("yyyyMMdd-HHmmss"));
    // before's milliseconds are cut off so it compares fairly with a name holding whole seconds.
    // For example, 10:00:04.700 becomes 10:00:04, and a file named for 10:00:04 passes.
    QVERIFY2(movedAt.isValid() && movedAt >= before.addMSecs(-before.time().msec()) && movedAt <= after,
             qPrintable(moved.first()));
    const QString aside = QDir(dir.path()).filePath(moved.first());
    // The moved file must hold exactly the bytes that were written.
    QCOMPARE(fileBytes(aside), content);
#ifndef Q_OS_WIN
    // Moved as it is, its permissions too.
    QCOMPARE(QFile::permissions(aside) & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser);
#endif
    // The store's path now holds a new SQLite store.
    QCOMPARE(fileBytes(path).left(16), QByteArray("SQLite format 3\0", 16));
}

// The console, the exporter and more meet the file at the same moment: it is
// moved once, and all open the one new store. Those that come later may look
// at the file while the first moves it; several programs and several rounds
// give that moment a chance.
void TestLocalStore::foreignFileMetBySeveralPrograms()
{
    // The store-appender helper from the test build folder; the test cannot run without it.
    const QString appender = zelta::programPath(QStringLiteral(ZELTA_TEST_BIN_DIR), QStringLiteral("store-appender"));
    QVERIFY2(QFileInfo(appender).isExecutable(), qPrintable(appender));
    const QStringList otherNames{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    // Ten rounds, each in a fresh folder with fresh foreign content, give the race between the
    // programs several chances to show up.
    for (int round = 0; round < 10; ++round) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // 26 bytes: the foreign header followed by text, so the moved file can be compared byte
        // for byte.
        const QByteArray foreign("\x00\x01\x00\x00Standard Jet DB\x00 round", 26);
        QVERIFY(writeFile(zelta::storeFilePath(dir.path()), foreign));
        std::array<QProcess, 3> others;
        for (std::size_t i = 0; i < others.size(); ++i) {
            others[i].setProcessChannelMode(QProcess::ForwardedChannels);
            // Each helper gets the folder, a receipt count of 3 and its own tag (B, C or D). Its
            // output goes straight to this process's output.
            others[i].start(appender, {dir.path(), QStringLiteral("3"), otherNames[qsizetype(i)]});
        }
        // Only the start is awaited, not the finish, so this process opens the store while the
        // helpers may be opening it too.
        for (QProcess &other : others)
            QVERIFY(other.waitForStarted());
        {
            // This process writes receipts A-1 to A-3, each stamped with the current time.
            auto store = Store::open(dir.path());
            QVERIFY2(store, qPrintable(store.error()));
            for (int n = 1; n <= 3; ++n)
                QVERIFY(
                    store->appendReceipt(makeHeader(QDateTime::currentDateTime(), QStringLiteral("A-%1").arg(n)), {}));
        }
        for (QProcess &other : others) {
            // Each helper gets up to 60 s, and a non-zero exit code fails the round.
            QVERIFY(other.waitForFinished(60000));
            QCOMPARE(other.exitCode(), 0);
        }

        const QStringList moved = QDir(dir.path()).entryList({QStringLiteral("Paycell.mdb.eski-*")}, QDir::Files);
        // Exactly one file was moved aside, and it holds this round's foreign bytes unchanged.
        QCOMPARE(moved.size(), 1);
        QCOMPARE(fileBytes(QDir(dir.path()).filePath(moved.first())), foreign);
        RawDb raw(zelta::storeFilePath(dir.path()));
        // 3 receipts from this process plus 3 from each of the three helpers makes 12. So no
        // program's open replaced a store another program had already written to.
        QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM fis")).toInt(), 12);
    }
}

// Callers branch on why the store did not open: another program's file is
// left alone for good, a disk or folder that refuses may be fixed.
void TestLocalStore::openFailureKinds_data()
{
    // Names the obstacle the test lays out before opening.
    QTest::addColumn<QString>("layout"); // what is in the way
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("text"); // part of the error text

    // The text column is matched as a part of the store's error message, in the language the store
    // writes it.
    QTest::newRow("no such folder") << "missing folder" << ErrorKind::Io << "açılamadı";
    QTest::newRow("a folder of the store's name") << "folder as file" << ErrorKind::ForeignFile << "bir dosya değil";
}

void TestLocalStore::openFailureKinds()
{
    QFETCH(QString, layout);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.path();
    // "missing folder" points at a path that does not exist. Otherwise a folder is made under the
    // store file's own name, so the path exists but is not a file.
    if (layout == QLatin1String("missing folder"))
        folder = dir.filePath(QStringLiteral("gone"));
    else
        QVERIFY(QDir(folder).mkdir(QStringLiteral("Paycell.mdb")));

    const StoreResult<Store> store = Store::open(folder);
    QVERIFY(!store);
    // The kind is checked, not only the failure, because callers branch on it.
    QCOMPARE(store.kind(), kind);
    QVERIFY2(store.error().contains(text), qPrintable(store.error()));
    // Opening must not create the missing folder. In the folder-as-file case nothing named "gone"
    // was ever made, so the check passes there too.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

void TestLocalStore::adoptsStoreMadeElsewhere_data()
{
    // An empty value for fisdetayi.id means that table has no id column.
    QTest::addColumn<QString>("fisId");       // declaration of fis.id
    QTest::addColumn<QString>("linesId");     // of fisdetayi.id, empty: none
    QTest::addColumn<QStringList>("missing"); // receipt columns the file lacks

    // Upper-case ID, and mixed-case Id with AUTOINCREMENT, together with the mixed names and types
    // of the foreign column lists.
    QTest::newRow("other types and letter case")
        << QStringLiteral("ID INTEGER PRIMARY KEY") << QStringLiteral("Id INTEGER PRIMARY KEY AUTOINCREMENT")
        << QStringList();
    // Four columns, spread over both tables, that the store must add when it adopts the file.
    QTest::newRow("lines without id, columns missing")
        << QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT") << QString()
        << QStringList({"odemegiden2", "odemegelen2", "exemption_code", "yazilimid"});
    // In SQLite only a column declared INTEGER PRIMARY KEY aliases the rowid. Here id is an
    // ordinary column in both tables, yet new receipts are still expected to get ids above 7.
    QTest::newRow("id not the row id") << QStringLiteral("id COUNTER PRIMARY KEY") << QStringLiteral("id LONG")
                                       << QStringList();
}

void TestLocalStore::adoptsStoreMadeElsewhere()
{
    QFETCH(QString, fisId);
    QFETCH(QString, linesId);
    QFETCH(QStringList, missing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = zelta::storeFilePath(dir.path());

    // The other program's file: its receipt tables, no mirror tables, no
    // indexes, one receipt waiting.
    {
        RawDb raw(path);
        // The fis table gets the foreign columns minus the missing ones. No indexes and no mirror
        // tables are made here.
        QVERIFY2(raw.exec(foreignTable(QStringLiteral("fis"), fisId, without(ForeignFisColumns, missing))),
                 qPrintable(raw.error()));
        QVERIFY2(
            raw.exec(foreignTable(QStringLiteral("fisdetayi"), linesId, without(ForeignFisdetayiColumns, missing))),
            qPrintable(raw.error()));
        // Receipt 7, unsent ('0'), with toplam 5 and a NULL in pos; the store must read that NULL
        // back as a null card amount.
        QVERIFY2(raw.exec(QStringLiteral("INSERT INTO fis (id, order_code, gonderildimi, toplam, pos)"
                                         " VALUES (7, '20240101100000', '0', 5, NULL)")),
                 qPrintable(raw.error()));
        // No id is given, which also fits the case where the line table has no id column at all.
        QVERIFY2(raw.exec(QStringLiteral("INSERT INTO fisdetayi (order_code, title) VALUES ('20240101100000', 'old')")),
                 qPrintable(raw.error()));
    }

    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;
    {
        RawDb raw(path);
        // The mirror tables the file lacked must now exist with exactly the columns of a new
        // store.
        for (const QString &table : Store::mirrorTables())
            QCOMPARE(raw.columnsOf(table), expectedSchema().value(table));
        // Names are compared in lower case; each missing column must now be in one of the two
        // receipt tables.
        const QStringList fisColumns = raw.column(QStringLiteral("SELECT lower(name) FROM pragma_table_info('fis')"));
        const QStringList lineColumns =
            raw.column(QStringLiteral("SELECT lower(name) FROM pragma_table_info('fisdetayi')"));
        for (const QString &column : missing)
            QVERIFY2(fisColumns.contains(column) || lineColumns.contains(column), qPrintable(column));
        // what was there stays as it was
        QVERIFY(raw.columnsOf(QStringLiteral("fis")).contains(QStringLiteral("code VARCHAR(50)")));
        QVERIFY(raw.indexesOf(QStringLiteral("fis")).contains(QStringLiteral("gonderildimi,id")));
        QVERIFY(raw.indexesOf(QStringLiteral("fisdetayi")).contains(QStringLiteral("order_code")));
    }

    // The foreign receipt is the newest unsent one: its id, its code, toplam 5 read as a number,
    // and a null card from the NULL pos.
    std::optional<StoredReceipt> old = newestUnsent(store);
    QVERIFY(old);
    QCOMPARE(old->id, 7);
    QCOMPARE(old->orderCode, QStringLiteral("20240101100000"));
    QCOMPARE(old->total.toDouble(), 5.0);
    QVERIFY(old->card.isNull());

    // The new receipt's second is taken by the old one.
    const StoreResult<QString> code = store.appendReceipt(
        makeHeader(at(2024, 1, 1, 10, 0, 0)), {makeLine(QStringLiteral("new 1")), makeLine(QStringLiteral("new 2"))});
    QVERIFY2(code, qPrintable(code.error()));
    // The receipt dated 10:00:00 would get "20240101100000", but receipt 7 already holds that
    // code, so the store moves one second on.
    QCOMPARE(*code, QStringLiteral("20240101100001"));

    std::optional<StoredReceipt> added = newestUnsent(store);
    QVERIFY(added);
    QCOMPARE(added->orderCode, *code);
    // The new id is above the old receipt's, even in the case where id does not alias the rowid.
    QVERIFY(added->id > 7);
    // orderDate keeps the sale's own 10:00:00; only the code was moved on by a second.
    QCOMPARE(added->orderDate, at(2024, 1, 1, 10, 0, 0));
    QCOMPARE(titlesOf(store.receiptLines(*code)), QStringList({"new 1", "new 2"}));
    // The old line is still found by its old code, in a table the store did not make.
    QCOMPARE(titlesOf(store.receiptLines(old->orderCode)), QStringList{"old"});

    SendOutcome outcome;
    outcome.orderRequest = QStringLiteral("{}");
    outcome.sendState = QStringLiteral("1");
    // Marking the new receipt sent ('1') leaves receipt 7 as the newest unsent receipt again.
    QVERIFY_DONE(store.writeSendOutcome(added->id, outcome));
    std::optional<StoredReceipt> next = newestUnsent(store);
    QVERIFY(next);
    QCOMPARE(next->id, 7);

    // Numbers keep counting up after the store's own rows.
    QVERIFY(store.appendReceipt(makeHeader(at(2024, 1, 1, 11, 0, 0)), {makeLine(QStringLiteral("third"))}));
    std::optional<StoredReceipt> third = newestUnsent(store);
    QVERIFY(third);
    QVERIFY(third->id > added->id);
    QCOMPARE(titlesOf(store.receiptLines(third->orderCode)), QStringList{"third"});
}

// The exporter opens the store while the console is writing a receipt: a
// complete store needs no write to open, so it does not wait for the writer.
void TestLocalStore::opensCompleteStoreWhileAnotherWrites()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The first store lives in this block and is closed before the raw writer starts, leaving
        // a complete store on disk.
        auto firstOpened = Store::open(dir.path());
        QVERIFY2(firstOpened, qPrintable(firstOpened.error()));
        Store &first = *firstOpened;
        QVERIFY(first.appendReceipt(makeHeader(at(2024, 5, 6, 7, 8, 9)), {makeLine(QStringLiteral("a"))}));
    }

    RawDb writer(zelta::storeFilePath(dir.path()));
    // BEGIN IMMEDIATE takes the write lock at once and holds it until the ROLLBACK at the end, so
    // any open that needed to write would have to wait.
    QVERIFY2(writer.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(writer.error()));
    // This row is never committed. Its code is one second after the committed receipt's, so a
    // reader that saw it would report it as the newest unsent.
    QVERIFY(writer.exec(QStringLiteral("INSERT INTO fis (order_code, gonderildimi) VALUES ('20240506070810', '0')")));

    QElapsedTimer timer;
    timer.start();
    // In WAL mode this new connection reads the last committed state while the other connection
    // still holds the write lock.
    auto secondOpened = Store::open(dir.path());
    QVERIFY2(secondOpened, qPrintable(secondOpened.error()));
    Store &second = *secondOpened;
    const std::optional<StoredReceipt> receipt = newestUnsent(second);
    QVERIFY(receipt);
    // Only the committed receipt is visible: "...09", not the uncommitted "...10".
    QCOMPARE(receipt->orderCode, QStringLiteral("20240506070809"));
    // Five seconds is far more than a plain open and read take, so staying under it shows the open
    // did not sit behind the lock.
    QVERIFY2(timer.elapsed() < 5000, "opening waited for the writer");

    // Ends the writer's transaction and discards its row.
    QVERIFY(writer.exec(QStringLiteral("ROLLBACK")));
}

// --- receipts ----------------------------------------------------------------

void TestLocalStore::receiptRoundTrip_data()
{
    QTest::addColumn<QDateTime>("orderDate");
    QTest::addColumn<QVariant>("amount");   // written into toplam, indirim, nakit and POS
    // A null expected value means each of the four amounts must read back null.
    QTest::addColumn<QVariant>("expected"); // read back; null: stays null

    QTest::newRow("number") << at(2024, 3, 5, 10, 20, 30) << QVariant(12.5) << QVariant(12.5);
    // An integer amount must come back as the double 3.0, since the type check below requires
    // Double.
    QTest::newRow("integer") << at(2024, 2, 29, 0, 0, 0) << QVariant(3) << QVariant(3.0);
    // The text "1.45" must come back as the number 1.45.
    QTest::newRow("numeric text") << at(2024, 12, 31, 23, 59, 59) << QVariant(QStringLiteral("1.45")) << QVariant(1.45);
    QTest::newRow("zero as text") << at(2025, 1, 1, 0, 0, 1) << QVariant(QStringLiteral("0")) << QVariant(0.0);
    // A null QVariant stays null; it does not become 0.
    QTest::newRow("null") << at(2023, 7, 15, 9, 5, 0) << QVariant() << QVariant();
    // A QVariant of type double that is null is treated as null too, not as 0.0.
    QTest::newRow("null of a type") << at(2023, 7, 15, 9, 5, 0) << QVariant(QMetaType::fromType<double>())
                                    << QVariant();
}

void TestLocalStore::receiptRoundTrip()
{
    QFETCH(QDateTime, orderDate);
    QFETCH(QVariant, amount);
    QFETCH(QVariant, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;

    ReceiptHeader header = makeHeader(orderDate);
    // A payment method other than the fixture's, so its round trip is seen below.
    header.paymentMethod = QStringLiteral("CC");
    // One amount goes into all four money fields, so each field is checked the same way.
    header.total = header.discountTotal = header.cash = header.card = amount;
    const StoreResult<QString> code = store.appendReceipt(header, {makeLine(QStringLiteral("one"))});
    QVERIFY2(code, qPrintable(code.error()));
    // The store is empty and no second is taken, so the code is exactly the one derived from the
    // order date.
    QCOMPARE(*code, zelta::valueforms::orderCode(orderDate));

    const std::optional<StoredReceipt> receipt = newestUnsent(store);
    QVERIFY(receipt);
    QCOMPARE(receipt->orderCode, *code);
    QCOMPARE(receipt->orderDate, orderDate);
    QCOMPARE(receipt->paymentMethod, QStringLiteral("CC"));
    for (const QVariant &value : {receipt->total, receipt->discountTotal, receipt->cash, receipt->card}) {
        if (expected.isNull()) {
            QVERIFY2(value.isNull(), qPrintable(value.toString()));
        } else {
            // Each non-null amount must come back typed Double, whatever type it was written with.
            QCOMPARE(value.typeId(), QMetaType::Double);
            QCOMPARE(value.toDouble(), expected.toDouble());
        }
    }

    RawDb raw(store.filePath());
    // order_date is stored as text in StoredDateTimeFormat, and the raw row is compared with that
    // form.
    QCOMPARE(raw.value(QStringLiteral("SELECT order_date FROM fis")).toString(),
             orderDate.toString(QLatin1String(zelta::valueforms::StoredDateTimeFormat)));
}

// The exporter and other tools read the rows directly: blank columns hold
// empty text (not NULL), the serial number has no surrounding blanks, flags
// and amounts are numbers.
void TestLocalStore::writesReceiptRowsForOtherReaders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;

    ReceiptHeader header = makeHeader(at(2024, 8, 9, 10, 11, 12), QStringLiteral("S-1"));
    // The blanks around the serial number must be gone in the stored row.
    header.serialNo = QStringLiteral("  AB123 ");
    // The amount is given as text "1.50" and must be stored as the real 1.5.
    header.discountAmount = QStringLiteral("1.50");
    ReceiptLine withVat = makeLine(QStringLiteral("with vat"), QStringLiteral("S-1"));
    // The price is given as text "1.45" and must be stored as the real 1.45.
    withVat.price = QStringLiteral("1.45");
    ReceiptLine withoutVat = makeLine(QStringLiteral("without vat"), QStringLiteral("S-1"));
    withoutVat.vatInclude = false;
    // A double discount value, which must be stored as the text "2.5".
    withoutVat.discountValue = 2.5;
    QVERIFY_DONE(store.appendReceipt(header, {withVat, withoutVat}));

    RawDb raw(store.filePath());
    // The first twelve columns are the unset text columns, then typeof(note), serial_no and the
    // rest; they are read by index below.
    const QList<QVariantList> fis = raw.rows(QStringLiteral(
        "SELECT special_code, group_code, note, Code, Name, phone, email, address, city, district, identity,"
        " tax_office, typeof(note), serial_no, gonderildimi, payment_type, installment, yazilimid,"
        " typeof(discount_amount), discount_amount FROM fis"));
    QCOMPARE(fis.size(), 1);
    const QVariantList &row = fis.first();
    // toString also gives an empty string for NULL, so the typeof(note) check at index 12 is what
    // shows that these columns hold text.
    for (int i = 0; i < 12; ++i)
        QCOMPARE(row.at(i).toString(), QString());
    QCOMPARE(row.at(12).toString(), QStringLiteral("text"));
    QCOMPARE(row.at(13).toString(), QStringLiteral("AB123"));
    // gonderildimi "0" marks the receipt unsent. payment_type "POS" and installment "0" come out
    // for this cash header, and yazilimid is S-1.
    QCOMPARE(row.at(14).toString(), QStringLiteral("0"));
    QCOMPARE(row.at(15).toString(), QStringLiteral("POS"));
    QCOMPARE(row.at(16).toString(), QStringLiteral("0"));
    QCOMPARE(row.at(17).toString(), QStringLiteral("S-1"));
    // discount_amount is held as a real, not as the text it was given as.
    QCOMPARE(row.at(18).toString(), QStringLiteral("real"));
    QCOMPARE(row.at(19).toDouble(), 1.5);

    const QList<QVariantList> lines = raw.rows(QStringLiteral(
        "SELECT Title, vat_include, typeof(vat_include), typeof(price), price, discount_value, yazilimid,"
        " order_code FROM fisdetayi ORDER BY id"));
    QCOMPARE(lines.size(), 2);
    // Each item in order: Title, vat_include 1, the types of vat_include and price, price 1.45,
    // discount_value "0" when unset, yazilimid, and the code from 10:11:12.
    QCOMPARE(lines.at(0), QVariantList({"with vat", 1, "integer", "real", 1.45, "0", "S-1", "20240809101112"}));
    // vatInclude false is stored as 0, the fixture price is stored as 10.0, and the double 2.5
    // becomes the text "2.5".
    QCOMPARE(lines.at(1), QVariantList({"without vat", 0, "integer", "real", 10.0, "2.5", "S-1", "20240809101112"}));
}

void TestLocalStore::newestUnsentReceipt_data()
{
    QTest::addColumn<QStringList>("states"); // send state of each receipt, oldest first
    // Index into states of the receipt that must be found, or -1 when none must be.
    QTest::addColumn<int>("expected");       // index of the receipt found, -1: none

    QTest::newRow("empty store") << QStringList() << -1;
    QTest::newRow("one unsent") << QStringList({"0"}) << 0;
    QTest::newRow("two unsent: the later") << QStringList({"0", "0"}) << 1;
    QTest::newRow("later one sent") << QStringList({"0", "1"}) << 0;
    // "hata" is not "0", so a failed receipt does not count as unsent.
    QTest::newRow("later one failed") << QStringList({"0", "hata"}) << 0;
    QTest::newRow("none unsent") << QStringList({"1", "hata"}) << -1;
    // Receipts 0 and 2 are unsent. Receipt 2 was written later, so it is the one found, though its
    // date is 20 minutes earlier.
    QTest::newRow("mixed") << QStringList({"0", "1", "0", "hata", "1"}) << 2;
}

void TestLocalStore::newestUnsentReceipt()
{
    QFETCH(QStringList, states);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;

    // Each receipt dated earlier than the one before: the newest is the one
    // written last, not the one with the latest date or code.
    QStringList codes;
    for (qsizetype i = 0; i < states.size(); ++i) {
        // Receipt i is dated 600 s × i before the first: 12:00, 11:50, 11:40 and so on. The last
        // one written therefore has the earliest date and code.
        const StoreResult<QString> code = store.appendReceipt(makeHeader(at(2024, 6, 1, 12, 0, 0).addSecs(-600 * i)),
                                                              {makeLine(QStringLiteral("x"))});
        QVERIFY2(code, qPrintable(code.error()));
        codes << *code;
        // Right after each append, the receipt just written must be the newest unsent one, before
        // any state is set on it.
        const std::optional<StoredReceipt> justWritten = newestUnsent(store);
        QVERIFY(justWritten);
        QCOMPARE(justWritten->orderCode, *code);
        // Only states other than "0" are written; a "0" receipt stays as it was appended.
        if (states.at(i) != QLatin1String("0")) {
            SendOutcome outcome;
            outcome.sendState = states.at(i);
            QVERIFY_DONE(store.writeSendOutcome(justWritten->id, outcome));
        }
    }

    // Called directly, not through newestUnsent, so that a store error shows its own message.
    const StoreResult<std::optional<StoredReceipt>> newestRead = store.newestUnsentReceipt();
    QVERIFY2(newestRead, qPrintable(newestRead.error()));
    const std::optional<StoredReceipt> &newest = *newestRead;
    if (expected < 0) {
        // On failure, the message shows the code that was wrongly found.
        QVERIFY2(!newest, qPrintable(newest ? newest->orderCode : QString()));
    } else {
        QVERIFY(newest);
        QCOMPARE(newest->orderCode, codes.at(expected));
    }
}

void TestLocalStore::receiptLines_data()
{
    QTest::addColumn<QString>("receipt"); // "A", "B" or an order code of no receipt
    QTest::addColumn<QString>("form");    // how the code is handed over, %1 the code
    QTest::addColumn<QStringList>("expected");

    // The lines are written in the order c, a, b and must come back in that order, not sorted by
    // title.
    const QStringList linesOfA{"c", "a", "b"};
    QTest::newRow("as written") << "A"
                                << "%1" << linesOfA;
    QTest::newRow("trailing blank") << "A"
                                    << "%1 " << linesOfA;
    // Blanks and tabs around the code are ignored: " <code>\t " still finds A's lines.
    QTest::newRow("blanks and tab around") << "A"
                                           << " %1\t " << linesOfA;
    QTest::newRow("other receipt") << "B"
                                   << "%1" << QStringList{"x"};
    // A code with no receipt gives an empty list, not an error.
    QTest::newRow("no such receipt") << "20990101000000"
                                     << "%1" << QStringList();
    QTest::newRow("empty code") << ""
                                << "%1" << QStringList();
}

void TestLocalStore::receiptLines()
{
    QFETCH(QString, receipt);
    QFETCH(QString, form);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;

    // A is written at 09:00:00 with three lines, and B one second later with one line, so their
    // codes differ.
    const StoreResult<QString> codeA = store.appendReceipt(
        makeHeader(at(2024, 4, 1, 9, 0, 0)),
        {makeLine(QStringLiteral("c")), makeLine(QStringLiteral("a")), makeLine(QStringLiteral("b"))});
    const StoreResult<QString> codeB =
        store.appendReceipt(makeHeader(at(2024, 4, 1, 9, 0, 1)), {makeLine(QStringLiteral("x"))});
    QVERIFY(codeA && codeB);

    // Uses A's or B's returned code, or otherwise takes the row's value itself as the code.
    const QString code = receipt == QLatin1String("A") ? *codeA : receipt == QLatin1String("B") ? *codeB : receipt;
    // form.arg puts the code into the row's form; for example "%1 " gives the code followed by a
    // blank.
    const StoreResult<QList<StoredLine>> lines = store.receiptLines(form.arg(code));
    QVERIFY2(lines, qPrintable(lines.error()));
    QCOMPARE(titlesOf(lines), expected);
    // The fields makeLine does not set are checked too: product id 7, quantity 1 and unit "ADET"
    // on every line.
    for (const StoredLine &line : *lines) {
        QCOMPARE(line.productId.toString(), QStringLiteral("7"));
        QCOMPARE(line.sku.toString(), QStringLiteral("SKU-7"));
        QCOMPARE(line.price.toDouble(), 10.0);
        QCOMPARE(line.quantity.toDouble(), 1.0);
        QCOMPARE(line.taxRate.toDouble(), 20.0);
        QCOMPARE(line.unit.toString(), QStringLiteral("ADET"));
    }
}

// Another writer stored the header's code with a trailing blank: the store
// hands it back as stored, and the lines are still found by it.
void TestLocalStore::storedOrderCodeWithTrailingBlank()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;
    {
        RawDb raw(store.filePath());
        // The header's code ends in a blank; the lines' codes below do not.
        QVERIFY2(raw.exec(QStringLiteral("INSERT INTO fis (order_code, gonderildimi, order_date)"
                                         " VALUES ('20240102030405 ', '0', '2024-01-02T03:04:05')")),
                 qPrintable(raw.error()));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO fisdetayi (order_code, Title) VALUES ('20240102030405', 'p')")));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO fisdetayi (order_code, Title) VALUES ('20240102030405', 'q')")));
    }

    const std::optional<StoredReceipt> receipt = newestUnsent(store);
    QVERIFY(receipt);
    // The code comes back with its blank, as stored, and the date is parsed from text with a T
    // between date and time.
    QCOMPARE(receipt->orderCode, QStringLiteral("20240102030405 "));
    QCOMPARE(receipt->orderDate, at(2024, 1, 2, 3, 4, 5));
    // Looking the lines up by the blank-ended code still finds both, in the order they were
    // written.
    QCOMPARE(titlesOf(store.receiptLines(receipt->orderCode)), QStringList({"p", "q"}));
}

void TestLocalStore::sameSecondReceiptsGetOwnCodes_data()
{
    QTest::addColumn<QList<QDateTime>>("dates");
    // An empty value means no stray line is written.
    QTest::addColumn<QString>("strayLineCode"); // a line of no receipt, holding this code
    QTest::addColumn<QStringList>("expected");

    const QDateTime t = at(2024, 3, 5, 10, 20, 30);
    // The second receipt in second 30 gets second 31.
    QTest::newRow("two in one second") << QList<QDateTime>{t, t} << QString()
                                       << QStringList({"20240305102030", "20240305102031"});
    QTest::newRow("three in one second") << QList<QDateTime>{t, t, t} << QString()
                                         << QStringList({"20240305102030", "20240305102031", "20240305102032"});
    // With t, t and t+1, the second receipt takes 31, so the third, dated 31, moves on to 32.
    QTest::newRow("next second taken as well") << QList<QDateTime>{t, t, t.addSecs(1)} << QString()
                                               << QStringList({"20240305102030", "20240305102031", "20240305102032"});
    // Five seconds apart there is no clash, so each receipt keeps its own second.
    QTest::newRow("different seconds") << QList<QDateTime>{t, t.addSecs(5)} << QString()
                                       << QStringList({"20240305102030", "20240305102035"});
    // 23:59:59 is taken, so the next second rolls every date part over, giving "20250101000000".
    QTest::newRow("into the next year") << QList<QDateTime>{at(2024, 12, 31, 23, 59, 59), at(2024, 12, 31, 23, 59, 59)}
                                        << QString() << QStringList({"20241231235959", "20250101000000"});
    // A code found only on a line in fisdetayi, with no header holding it, still counts as taken,
    // so the receipt moves to second 31.
    QTest::newRow("code held by lines only")
        << QList<QDateTime>{t} << QStringLiteral("20240305102030") << QStringList({"20240305102031"});
}

void TestLocalStore::sameSecondReceiptsGetOwnCodes()
{
    QFETCH(QList<QDateTime>, dates);
    QFETCH(QString, strayLineCode);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;
    if (!strayLineCode.isEmpty()) {
        // The stray line is written through a raw connection before any receipt exists.
        RawDb raw(store.filePath());
        QVERIFY(
            raw.exec(QStringLiteral("INSERT INTO fisdetayi (order_code, Title) VALUES (?, 'stray')"), {strayLineCode}));
    }

    QStringList codes;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        // Each receipt gets its own sale id (sale-0, sale-1, ...), which goes into its line titles
        // and its yazilimid.
        const QString sale = QStringLiteral("sale-%1").arg(i);
        const StoreResult<QString> code =
            store.appendReceipt(makeHeader(dates.at(i), sale), {makeLine(sale + QStringLiteral(" first"), sale),
                                                                makeLine(sale + QStringLiteral(" second"), sale)});
        QVERIFY2(code, qPrintable(code.error()));
        // Every code must still parse as a yyyyMMddHHmmss time after being moved forward.
        QVERIFY2(QDateTime::fromString(*code, QStringLiteral("yyyyMMddHHmmss")).isValid(), qPrintable(*code));
        codes << *code;
    }
    QCOMPARE(codes, expected);

    // Each order carries its own lines and no other.
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QString sale = QStringLiteral("sale-%1").arg(i);
        // Shows that no moved code picked up another receipt's lines or the stray line.
        QCOMPARE(titlesOf(store.receiptLines(codes.at(i))),
                 QStringList({sale + QStringLiteral(" first"), sale + QStringLiteral(" second")}));
    }
}

// The hand-over reads the newest receipt, sends it, and writes the outcome;
// the console may have written another receipt in the meantime.
void TestLocalStore::sendOutcomeGoesToItsReceipt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;

    // "first" is written and read as the newest unsent receipt, then "second" arrives before the
    // outcome for "first" is written.
    QVERIFY(store.appendReceipt(makeHeader(at(2024, 9, 1, 8, 0, 0), QStringLiteral("first")),
                                {makeLine(QStringLiteral("f"))}));
    const std::optional<StoredReceipt> sending = newestUnsent(store);
    QVERIFY(sending);
    QVERIFY(store.appendReceipt(makeHeader(at(2024, 9, 1, 8, 0, 5), QStringLiteral("second")),
                                {makeLine(QStringLiteral("s"))}));

    SendOutcome outcome;
    outcome.orderRequest = QStringLiteral("  {\"order\":1}\n");
    outcome.orderAnswer = QStringLiteral("\tOK ");
    outcome.paymentRequest = QStringLiteral(" pay1 ");
    outcome.paymentAnswer = QStringLiteral(" res1 ");
    outcome.paymentRequest2 = QStringLiteral(" pay2 ");
    outcome.paymentAnswer2 = QStringLiteral(" res2 ");
    // Every text has blanks, tabs or a newline around it, and all must be stored trimmed; " 1 "
    // becomes "1".
    outcome.sendState = QStringLiteral(" 1 ");
    // The outcome is aimed at the id read earlier, not at whichever receipt is newest now.
    QVERIFY_DONE(store.writeSendOutcome(sending->id, outcome));

    RawDb raw(store.filePath());
    const QList<QVariantList> rows = raw.rows(QStringLiteral(
        "SELECT yazilimid, gidencevap, gelencevap, odemegiden, odemegelen, odemegiden2, odemegelen2, gonderildimi"
        " FROM fis ORDER BY id"));
    QCOMPARE(rows.size(), 2);
    // The outcome fields land in order: orderRequest in gidencevap, orderAnswer in gelencevap, the
    // two payment pairs in odemegiden/odemegelen and their 2 columns, and sendState in
    // gonderildimi.
    QCOMPARE(rows.at(0), QVariantList({"first", "{\"order\":1}", "OK", "pay1", "res1", "pay2", "res2", "1"}));
    QCOMPARE(rows.at(1).at(0).toString(), QStringLiteral("second"));
    QCOMPARE(rows.at(1).at(7).toString(), QStringLiteral("0"));
    // The second receipt's six outcome columns stay NULL, and its state stays "0".
    for (int i = 1; i < 7; ++i)
        QVERIFY(rows.at(1).at(i).isNull());

    const std::optional<StoredReceipt> next = newestUnsent(store);
    QVERIFY(next);
    // The receipt still unsent is the second one.
    QVERIFY(next->id != sending->id);

    // No receipt has id 999. The status is NotFound, the message must contain the id, and nothing
    // changes, so exactly one receipt stays unsent.
    const StoreStatus missing = store.writeSendOutcome(999, outcome);
    QVERIFY(!missing);
    QCOMPARE(missing.kind(), ErrorKind::NotFound);
    QVERIFY2(missing.error().contains(QStringLiteral("999 numaralı kayıt yok")), qPrintable(missing.error()));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM fis WHERE gonderildimi = '0'")).toInt(), 1);
}

// A journal row is there (open) once openJournalEntry returned; the receipt's
// outcome and the closing of rows are written together or not at all.
void TestLocalStore::sendJournal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;
    QVERIFY(store.appendReceipt(makeHeader(at(2024, 9, 1, 8, 0, 0)), {makeLine(QStringLiteral("f"))}));
    const std::optional<StoredReceipt> receipt = newestUnsent(store);
    QVERIFY(receipt);

    // The entry carries the receipt's id and code, the step "siparis", the number 1 and the
    // request "{}". The result is the new row's id, which is used to close it later.
    const StoreResult<qint64> order =
        store.openJournalEntry({receipt->id, receipt->orderCode, QStringLiteral("siparis"), 1, QStringLiteral("{}")});
    QVERIFY2(order, qPrintable(order.error()));
    // Another connection (the next console) sees the open row at once.
    RawDb raw(store.filePath());
    // An open row has bitis NULL. A separate connection sees exactly one right after the call, so
    // the row was already committed.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM gonderimgunlugu WHERE bitis IS NULL")).toInt(), 1);

    // The entry is closed with status "200" and answer "OK".
    QVERIFY_DONE(store.closeJournalEntries({{*order, QStringLiteral("200"), QStringLiteral("OK")}}));
    // A closed row stays as it was closed.
    QVERIFY_DONE(store.closeJournalEntries({{*order, QStringLiteral("yarida"), QStringLiteral("late")}}));
    // A second entry, for step odeme1, stays open until finishSend closes it.
    const StoreResult<qint64> payment =
        store.openJournalEntry({receipt->id, receipt->orderCode, QStringLiteral("odeme1"), 1, QStringLiteral("p")});
    QVERIFY(payment);

    SendOutcome outcome;
    outcome.orderAnswer = QStringLiteral("OK");
    outcome.sendState = QStringLiteral("1");
    // The close for the payment row, handed to finishSend below.
    const JournalClose close{*payment, QStringLiteral("200"), QStringLiteral("WAITING")};
    // finishSend for an unknown receipt fails as NotFound and must not close the payment row
    // either, so the open count stays at one.
    const StoreStatus missing = store.finishSend(999, outcome, {close});
    QCOMPARE(missing.kind(), ErrorKind::NotFound);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM gonderimgunlugu WHERE bitis IS NULL")).toInt(), 1);
    // With the right id, the outcome and the close are both written, and gonderildimi then reads
    // "1".
    QVERIFY_DONE(store.finishSend(receipt->id, outcome, {close}));

    // Rows come back in the order they were opened: siparis first, odeme1 second.
    const StoreResult<QList<JournalEntry>> rows = store.journal(receipt->id);
    QVERIFY(rows);
    QCOMPARE(rows->size(), 2);
    QCOMPARE(rows->at(0).step, QStringLiteral("siparis"));
    // The first row keeps its first close, 200 and OK; the later "yarida"/"late" close changed
    // nothing.
    QCOMPARE(rows->at(0).status, QStringLiteral("200"));
    QCOMPARE(rows->at(0).answer, QStringLiteral("OK"));
    QCOMPARE(rows->at(0).request, QStringLiteral("{}"));
    QCOMPARE(rows->at(0).orderCode, receipt->orderCode);
    // A closed row has a valid start time and isOpen() false.
    QVERIFY(rows->at(0).startedAt.isValid() && !rows->at(0).isOpen());
    QCOMPARE(rows->at(1).status, QStringLiteral("200"));
    QCOMPARE(rows->at(1).answer, QStringLiteral("WAITING"));
    QCOMPARE(raw.value(QStringLiteral("SELECT gonderildimi FROM fis")).toString(), QStringLiteral("1"));
    // A receipt id with no rows gives an empty list.
    QVERIFY(store.journal(999)->isEmpty());

    // The row of the answer before is closed in the commit that opens the
    // next one.
    const StoreResult<qint64> asked =
        store.openJournalEntry({receipt->id, receipt->orderCode, QStringLiteral("siparissorgu"), 1, QString()});
    // The siparissorgu row stays open until the next openJournalEntry call closes it.
    QVERIFY(asked);
    // The second argument lists rows to close in the same commit; here the siparissorgu row closes
    // with "404" and "yok".
    const StoreResult<qint64> next =
        store.openJournalEntry({receipt->id, receipt->orderCode, QStringLiteral("odeme2"), 1, QStringLiteral("q")},
                               {{*asked, QStringLiteral("404"), QStringLiteral("yok")}});
    QVERIFY(next);
    // After that call only the odeme2 row is open.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM gonderimgunlugu WHERE bitis IS NULL")).toInt(), 1);
    const StoreResult<QList<JournalEntry>> after = store.journal(receipt->id);
    // Four rows: siparis, odeme1, siparissorgu closed with 404, and the still-open odeme2.
    QVERIFY(after && after->size() == 4);
    QCOMPARE(after->at(2).status, QStringLiteral("404"));
    QVERIFY(after->at(3).isOpen());
}

// One receipt per sale: an equal receipt written a moment ago is not
// written again.
void TestLocalStore::receiptOnce_data()
{
    QTest::addColumn<QString>("sale");         // yazilimid of the second receipt
    QTest::addColumn<QVariantList>("amounts"); // its toplam, indirim, nakit, POS
    QTest::addColumn<int>("secondsLater");     // its order date after the first's
    // Whether the second write must be reported as a repeat of the first.
    QTest::addColumn<bool>("repeated");

    // The first receipt's amounts: toplam 20.30, indirim 4.90, nakit 0 and POS 25.20.
    const QVariantList same{20.30, 4.90, 0.0, 25.20};
    QTest::newRow("same sale, same amounts") << "T-1" << same << 5 << true;
    // The same amounts given as text, "4.90" with its trailing zero included, still count as
    // equal.
    QTest::newRow("same amounts as text") << "T-1" << QVariantList{"20.3", "4.90", "0", "25.2"} << 5 << true;
    // 20.300000000000001 and 25.200000000000003 differ from the first receipt's doubles far below
    // a kuruş, so they still match.
    QTest::newRow("amounts that round to the same kuruş")
        << "T-1" << QVariantList{20.300000000000001, 4.9, 0, 25.200000000000003} << 5 << true;
    // 540 s after the first receipt is still a repeat, but 601 s after is not, so the window ends
    // between the two.
    QTest::newRow("nine minutes later") << "T-1" << same << 540 << true;
    QTest::newRow("ten minutes later: a new sale") << "T-1" << same << 601 << false;
    QTest::newRow("another sale") << "T-2" << same << 5 << false;
    QTest::newRow("another total") << "T-1" << QVariantList{20.31, 4.90, 0.0, 25.20} << 5 << false;
    QTest::newRow("another discount") << "T-1" << QVariantList{20.30, 4.80, 0.0, 25.20} << 5 << false;
    // Cash and POS are swapped: the total is the same but the split differs, so this is a new
    // receipt.
    QTest::newRow("paid otherwise") << "T-1" << QVariantList{20.30, 4.90, 25.20, 0.0} << 5 << false;
    // An empty nakit where the first receipt had 0 does not count as equal.
    QTest::newRow("a part left empty") << "T-1" << QVariantList{20.30, 4.90, QVariant(), 25.20} << 5 << false;
}

void TestLocalStore::receiptOnce()
{
    QFETCH(QString, sale);
    QFETCH(QVariantList, amounts);
    QFETCH(int, secondsLater);
    QFETCH(bool, repeated);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto opened = Store::open(dir.path());
    QVERIFY2(opened, qPrintable(opened.error()));
    Store &store = *opened;

    const QDateTime first = at(2026, 12, 13, 12, 0, 0);
    ReceiptHeader header = makeHeader(first, QStringLiteral("T-1"));
    header.total = 20.30;
    header.discountTotal = 4.90;
    header.cash = 0.0;
    header.card = 25.20;
    // The first write can never be a repeat, since the store is empty.
    const StoreResult<OnceOutcome> written = store.appendReceiptOnce(header, {makeLine("Lahmacun", "T-1")});
    QVERIFY2(written, qPrintable(written.error()));
    QVERIFY(!written->repeated);

    // The second header is dated secondsLater after the first and carries the row's sale and
    // amounts.
    ReceiptHeader again = makeHeader(first.addSecs(secondsLater), sale);
    again.total = amounts.at(0);
    again.discountTotal = amounts.at(1);
    again.cash = amounts.at(2);
    again.card = amounts.at(3);
    const StoreResult<OnceOutcome> second = store.appendReceiptOnce(again, {makeLine("Lahmacun", sale)});
    QVERIFY2(second, qPrintable(second.error()));
    QCOMPARE(second->repeated, repeated);
    if (repeated)
        QCOMPARE(second->orderCode, written->orderCode);
    else
        QVERIFY(second->orderCode != written->orderCode);

    RawDb raw(zelta::storeFilePath(dir.path()));
    // The counts show a repeat writes neither a header nor its line.
    QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM fis")).toInt(), repeated ? 1 : 2);
    QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM fisdetayi")).toInt(), repeated ? 1 : 2);
}

// --- mirrors -----------------------------------------------------------------

void TestLocalStore::replacesMirrorRows_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");

    QTest::newRow("kategori") << "kategori" << QStringList({"kategori_id", "Code", "ad", "is_active", "is_various"});
    QTest::newRow("urun") << "urun" << QStringList({"urun_id", "Code", "Title", "price", "is_weighed"});
    QTest::newRow("urun, every column") << "urun"
                                        << QStringList({"urun_id", "Code", "Title", "sku", "Description", "unit",
                                                        "product_type", "tax_rate", "is_active", "purchase_price",
                                                        "price", "price_1", "price_2", "price_with_tax", "stock_alert",
                                                        "stock", "is_weighed", "is_various"});
    QTest::newRow("tahsilattipi") << "tahsilattipi" << QStringList({"Code", "Title", "methods", "is_available"});
    QTest::newRow("muafiyet") << "muafiyet" << QStringList({"Code", "Title", "Type"});
    QTest::newRow("pos") << "pos" << QStringList({"pos_id", "terminal_id", "serial_no", "Status"});
    // Table and column names in another letter case must reach the same table and columns.
    QTest::newRow("names in other case") << "URUN" << QStringList({"URUN_ID", "code", "title"});
}

void TestLocalStore::replacesMirrorRows()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;

    // Builds one row per name: the name in the first column, then 1, 2, ... in the rest. With
    // columns {Code, Title, Type}, "old 1" gives {"old 1", 1, 2}.
    auto rowsNamed = [&](const QStringList &names) {
        QList<QVariantList> rows;
        for (const QString &name : names) {
            QVariantList row{name};
            for (qsizetype i = 1; i < columns.size(); ++i)
                row << QVariant(int(i));
            rows << row;
        }
        return rows;
    };

    RawDb raw(store.filePath());
    // Names are put in double quotes, SQLite's identifier quoting, so each row's spelling is used
    // as it stands. Rows are ordered by rowid.
    const QString firstColumn = QStringLiteral("SELECT \"%1\" FROM %2 ORDER BY rowid").arg(columns.first(), table);
    QVERIFY_DONE(store.replaceMirror(table, columns, rowsNamed({"old 1", "old 2"})));
    QCOMPARE(raw.column(firstColumn), QStringList({"old 1", "old 2"}));
    // The second replace leaves only the three new rows, in the order given; none of the old rows
    // remain.
    QVERIFY_DONE(store.replaceMirror(table, columns, rowsNamed({"new 1", "new 2", "new 3"})));
    QCOMPARE(raw.column(firstColumn), QStringList({"new 1", "new 2", "new 3"}));
    // Every value lands in its own column.
    QStringList quotedColumns;
    for (const QString &column : columns)
        quotedColumns << QLatin1Char('"') + column + QLatin1Char('"');
    const QList<QVariantList> stored =
        raw.rows(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(quotedColumns.join(", "), table));
    QCOMPARE(stored.size(), 3);
    // Column i of the first stored row holds i, so no value was shifted into a neighbouring
    // column.
    for (qsizetype i = 1; i < columns.size(); ++i)
        QCOMPARE(stored.first().at(i).toInt(), int(i));
    // An empty row list empties the table.
    QVERIFY_DONE(store.replaceMirror(table, columns, {}));
    QCOMPARE(raw.column(firstColumn), QStringList());
}

void TestLocalStore::failedMirrorReplaceKeepsOldRows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;
    const QStringList columns{"Code", "Title"};
    // Two rows, A and B, that a failed replace must leave in place.
    QVERIFY(store.replaceMirror(QStringLiteral("urun"), columns, {{"A", "apple"}, {"B", "bread"}}));

    RawDb raw(store.filePath());
    // The trigger aborts any insert whose Code is 'boom', so the next replace fails partway
    // through.
    QVERIFY2(raw.exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON urun WHEN NEW.Code = 'boom'"
                                     " BEGIN SELECT RAISE(ABORT, 'boom'); END")),
             qPrintable(raw.error()));

    // The failing row comes second, after C, which would already have been inserted.
    const StoreStatus failed =
        store.replaceMirror(QStringLiteral("urun"), columns, {{"C", "cheese"}, {"boom", "x"}, {"D", "dates"}});
    QVERIFY(!failed);
    // The store's error carries SQLite's abort message.
    QVERIFY2(failed.error().contains(QStringLiteral("boom")), qPrintable(failed.error()));
    // A and B are still there: removing them and inserting C were both undone with the failure.
    QCOMPARE(raw.column(QStringLiteral("SELECT Code FROM urun ORDER BY rowid")), QStringList({"A", "B"}));

    // The store is usable afterwards: the failed transaction is gone.
    QVERIFY_DONE(store.replaceMirror(QStringLiteral("urun"), columns, {{"E", "eggs"}}));
    // Only E remains, so the earlier failure left no transaction open to block this write.
    QCOMPARE(raw.column(QStringLiteral("SELECT Code FROM urun")), QStringList{"E"});
}

void TestLocalStore::rejectsBadMirrorRequest_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QList<QVariantList>>("rows");

    const QList<QVariantList> oneRow{{"N", "new"}};
    // fis is a receipt table, not a mirror table, so replaceMirror must refuse it.
    QTest::newRow("receipt table") << "fis" << QStringList({"Code", "Name"}) << oneRow;
    QTest::newRow("unknown table") << "urunler" << QStringList({"Code", "Title"}) << oneRow;
    // This name would run a second statement if pasted into SQL text; the check after the refusal
    // shows fis still exists.
    QTest::newRow("table name with SQL") << "urun; DROP TABLE fis" << QStringList({"Code", "Title"}) << oneRow;
    QTest::newRow("unknown column") << "urun" << QStringList({"Code", "Colour"}) << oneRow;
    // ad is a column of kategori, not of urun.
    QTest::newRow("column of another table") << "urun" << QStringList({"Code", "ad"}) << oneRow;
    QTest::newRow("column name with SQL")
        << "urun" << QStringList({"Code", "Title\") VALUES (1); DROP TABLE fis; --"}) << oneRow;
    // Code and code name the same column in SQLite, so this names one column twice.
    QTest::newRow("column twice") << "urun" << QStringList({"Code", "code"}) << oneRow;
    // Every row must have one value per column, and one short row refuses the whole request.
    QTest::newRow("row too short") << "urun" << QStringList({"Code", "Title"})
                                   << QList<QVariantList>{{"N", "new"}, {"M"}};
    QTest::newRow("row too long") << "urun" << QStringList({"Code", "Title"})
                                  << QList<QVariantList>{{"N", "new", "extra"}};
}

void TestLocalStore::rejectsBadMirrorRequest()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QList<QVariantList>, rows);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;
    // Row K must survive every refusal, which shows that a refusal writes nothing.
    QVERIFY(store.replaceMirror(QStringLiteral("urun"), {"Code", "Title"}, {{"K", "kept"}}));

    const StoreStatus refused = store.replaceMirror(table, columns, rows);
    QVERIFY(!refused);
    // Rejected, as distinct from the other kinds of store failure.
    QCOMPARE(refused.kind(), ErrorKind::Rejected);
    QVERIFY(!refused.error().isEmpty());

    RawDb raw(store.filePath());
    QCOMPARE(raw.column(QStringLiteral("SELECT Code FROM urun")), QStringList{"K"});
    // fis must still exist after every request, those carrying SQL text included.
    QCOMPARE(raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'fis'")),
             QStringList{"fis"});
}

void TestLocalStore::mirrorValuesKeepTheirKind_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("kind"); // SQLite's typeof() of the stored value
    QTest::addColumn<QVariant>("readBack");

    // price in urun is declared with no type (see the mirror schema), so SQLite converts nothing
    // and the text "12" stays text.
    QTest::newRow("text of digits") << "price" << QVariant(QStringLiteral("12")) << "text"
                                    << QVariant(QStringLiteral("12"));
    // The leading zeros survive because the text is kept as text.
    QTest::newRow("leading zeros") << "Code" << QVariant(QStringLiteral("0012")) << "text"
                                   << QVariant(QStringLiteral("0012"));
    // An int is stored as an integer, which the Qt SQLite driver reads back as qlonglong.
    QTest::newRow("integer") << "price" << QVariant(12) << "integer" << QVariant(qlonglong(12));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so any pass through a
    // double would change it.
    QTest::newRow("large integer") << "urun_id" << QVariant(qlonglong(9007199254740993)) << "integer"
                                   << QVariant(qlonglong(9007199254740993));
    QTest::newRow("real") << "price" << QVariant(12.5) << "real" << QVariant(12.5);
    // 3.0 stays a real; it is not stored as the integer 3.
    QTest::newRow("real without fraction") << "stock" << QVariant(3.0) << "real" << QVariant(3.0);
    QTest::newRow("null") << "price" << QVariant() << "null" << QVariant();
    // Empty text stays empty text; it does not become NULL.
    QTest::newRow("empty text") << "Description" << QVariant(QStringLiteral("")) << "text"
                                << QVariant(QStringLiteral(""));
    // is_active is declared INTEGER, so SQLite's integer affinity turns the text "1" into the
    // integer 1.
    QTest::newRow("flag from text") << "is_active" << QVariant(QStringLiteral("1")) << "integer"
                                    << QVariant(qlonglong(1));
    // A bool is stored as the integer 1.
    QTest::newRow("flag from bool") << "is_weighed" << QVariant(true) << "integer" << QVariant(qlonglong(1));
}

void TestLocalStore::mirrorValuesKeepTheirKind()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, kind);
    QFETCH(QVariant, readBack);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;

    // One column and one row holding the single value under test.
    QVERIFY_DONE(store.replaceMirror(QStringLiteral("urun"), {column}, {{value}}));
    RawDb raw(store.filePath());
    // typeof reports how SQLite holds the value; the column name is quoted as it stands.
    const QList<QVariantList> rows = raw.rows(QStringLiteral("SELECT typeof(\"%1\"), \"%1\" FROM urun").arg(column));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().at(0).toString(), kind);
    const QVariant stored = rows.first().at(1);
    if (readBack.isNull()) {
        QVERIFY(stored.isNull());
    } else {
        // The type is compared as well as the value, since "12" as text and 12 as qlonglong must
        // not pass for each other.
        QCOMPARE(stored.typeId(), readBack.typeId());
        QCOMPARE(stored, readBack);
    }
}

// --- several programs at once --------------------------------------------------

// Two writers append receipts as fast as they can while this process, like
// the exporter, hands them over one by one: no receipt is lost or doubled,
// and no receipt carries another's lines.
void TestLocalStore::concurrentWritersAndReader()
{
    // Each helper writes this many receipts.
    constexpr int PerWriter = 100;
    // Each tag is also passed as its helper's third argument; the checks expect sale ids such as
    // "A-1" to "A-100".
    const QStringList tags{"A", "B"};
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString appender = zelta::programPath(QStringLiteral(ZELTA_TEST_BIN_DIR), QStringLiteral("store-appender"));
    QVERIFY2(QFileInfo(appender).isExecutable(), qPrintable(appender));

    QList<QProcess *> writers;
    // If a check returns early, this guard kills and reaps any helper still running and frees
    // every QProcess. kill on a process that has already ended has no effect.
    auto cleanup = qScopeGuard([&] {
        for (QProcess *writer : std::as_const(writers)) {
            writer->kill();
            writer->waitForFinished();
            delete writer;
        }
    });
    for (const QString &tag : tags) {
        auto *writer = new QProcess;
        writer->setProcessChannelMode(QProcess::ForwardedChannels);
        // The helper's arguments: the folder, the receipt count and the tag.
        writer->start(appender, {dir.path(), QString::number(PerWriter), tag});
        writers << writer;
    }
    for (QProcess *writer : std::as_const(writers))
        QVERIFY2(writer->waitForStarted(), qPrintable(writer->errorString()));

    // The store is opened after the helpers have started, so its open may meet theirs.
    auto storeOpened = Store::open(dir.path());
    QVERIFY2(storeOpened, qPrintable(storeOpened.error()));
    Store &store = *storeOpened;

    // True while any helper process has not ended.
    auto running = [&] {
        for (QProcess *writer : std::as_const(writers)) {
            if (writer->state() != QProcess::NotRunning)
                return true;
        }
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    int handedOver = 0;
    for (;;) {
        // Two minutes for the whole run; a stuck helper fails the test here.
        QVERIFY2(timer.elapsed() < 120000, "the writers did not finish");
        // If both helpers had ended before this call, every receipt they wrote was committed
        // before the read below, so an empty read then means everything was handed over.
        const bool writing = running(); // before looking, so nothing is missed
        const StoreResult<std::optional<StoredReceipt>> newest = store.newestUnsentReceipt();
        QVERIFY2(newest, qPrintable(newest.error()));
        const std::optional<StoredReceipt> &receipt = *newest;
        if (!receipt) {
            if (!writing)
                break;
            // Nothing is unsent yet, so the loop waits 2 ms, letting events run, and looks again.
            QTest::qWait(2);
            continue;
        }
        const StoreResult<QList<StoredLine>> read = store.receiptLines(receipt->orderCode);
        QVERIFY2(read, qPrintable(read.error()));
        const QList<StoredLine> &lines = *read;
        QVERIFY2(!lines.isEmpty(), qPrintable(receipt->orderCode));
        // The sale tag is read from the first line's sku, for example "B-7", and every line of
        // that receipt must carry the same tag.
        const QString sale = lines.first().sku.toString();
        // section(u'-', 1) takes the part after the first dash, so "B-7" gives 7.
        const int n = sale.section(u'-', 1).toInt();
        // Sale n has n % 2 + 1 lines: odd sales two, even sales one. A receipt holding another
        // sale's lines, or missing some, shows up as a wrong count.
        QCOMPARE(lines.size(), n % 2 + 1);
        for (const StoredLine &line : lines)
            QCOMPARE(line.sku.toString(), sale);

        SendOutcome outcome;
        // The sale tag is written as the order request, so the final raw check can compare
        // gidencevap with yazilimid.
        outcome.orderRequest = sale;
        outcome.sendState = QStringLiteral("1");
        QVERIFY_DONE(store.writeSendOutcome(receipt->id, outcome));
        ++handedOver;
        // Lets QProcess notice the helpers' state changes, which running() reads.
        QCoreApplication::processEvents();
    }

    for (QProcess *writer : std::as_const(writers)) {
        // Each helper has either already ended or is waited for now.
        QVERIFY(writer->state() == QProcess::NotRunning || writer->waitForFinished());
        QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer->exitCode(), 0);
    }
    // 100 per helper times 2 helpers makes 200 receipts, each handed over exactly once.
    QCOMPARE(handedOver, PerWriter * int(tags.size()));

    RawDb raw(store.filePath());
    QStringList expected;
    int expectedLines = 0;
    for (const QString &tag : tags) {
        // For each tag and each n from 1 to 100, this adds the sale id and its line count: 150
        // lines per helper, 300 in all.
        for (int n = 1; n <= PerWriter; ++n) {
            expected << QStringLiteral("%1-%2").arg(tag).arg(n);
            expectedLines += n % 2 + 1;
        }
    }
    // Sorted as text to match ORDER BY yazilimid, so "A-10" comes before "A-2" in both lists.
    expected.sort();
    QCOMPARE(raw.column(QStringLiteral("SELECT yazilimid FROM fis ORDER BY yazilimid")), expected);
    // Each receipt has an order code of its own.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(DISTINCT order_code) FROM fis")).toInt(), expected.size());
    // Every order code keeps the 14-character yyyyMMddHHmmss length.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM fis WHERE length(order_code) <> 14")).toInt(), 0);
    // every outcome reached the receipt it was meant for
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM fis WHERE gonderildimi <> '1' OR gidencevap <> yazilimid"))
                 .toInt(),
             0);
    // every line belongs to the receipt of its own sale
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM fisdetayi")).toInt(), expectedLines);
    // A line counts only when its order_code finds a receipt with the same yazilimid. All 300
    // lines must count, so no line is joined to another sale's receipt.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM fisdetayi d JOIN fis f ON f.order_code = d.order_code"
                                      " WHERE f.yazilimid = d.yazilimid"))
                 .toInt(),
             expectedLines);
}

// QTEST_GUILESS_MAIN builds the QCoreApplication that QProcess and qWait need, then runs every
// private slot of the class. The moc include follows because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_GUILESS_MAIN(TestLocalStore)
#include "tst_localstore.moc"
