// The export without the program: the tag reader, where the restaurant
// program's files are looked for, the payment kind in kuruş, and what an
// export does when a read fails or the ticket was written a moment ago
// (against a SQLite stand-in of the restaurant database).
#include "apppaths.h"
#include "exporterpaths.h"
#include "restaurantdb.h"
#include "settings/settings.h"
#include "sqlhelpers.h"
#include "ticketexport.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using zelta::testing::execSql;

namespace {

// True only when the file opens and every byte is written; a short write counts as a failure.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The restaurant tables, as far as the export reads them.
const QStringList RestaurantTables{
    QStringLiteral("CREATE TABLE Tickets (Id TEXT, TransactionDocument_Id TEXT, TotalAmount REAL)"),
    QStringLiteral("CREATE TABLE AccountTransactions (AccountTransactionDocumentId TEXT, Name TEXT, Amount REAL)"),
    QStringLiteral(
        "CREATE TABLE Orders (TicketId TEXT, MenuItemId TEXT, MenuItemName TEXT, quantity REAL, price REAL)"),
    QStringLiteral("CREATE TABLE MenuItems (Id TEXT, Name TEXT, CustomTags TEXT)"),
};

// The receipts in the store of `folder`, as "yazilimid toplam payment_method";
// none when there is no store.
QStringList receiptsIn(const QString &folder)
{
    // The receipts are read through a connection of their own, named "check", which every call
    // reuses.
    QStringList receipts;
    const QString path = zelta::storeFilePath(folder);
    // A missing store, or a folder in its place, gives an empty list rather than an error.
    if (!QFileInfo(path).isFile())
        return receipts;
    {
        // The inner block destroys the query and the database handle before removeDatabase runs,
        // since Qt warns when a connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        // Ordered by id, so the list follows the order the receipts were written; an open or query
        // failure also gives an empty list.
        if (db.open() && q.exec(QStringLiteral("SELECT yazilimid, toplam, payment_method FROM fis ORDER BY id"))) {
            while (q.next())
                receipts << QStringLiteral("%1 %2 %3")
                                .arg(q.value(0).toString())
                                .arg(q.value(1).toDouble())
                                .arg(q.value(2).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return receipts;
}

// A restaurant stand-in (SQLite) and an application folder in one temporary
// folder.
struct Till
{
    // Removed with its contents when the Till is destroyed, so each test starts from an empty
    // folder.
    QTemporaryDir dir;
    zelta::exporter::Places places;
    // Path of the SQLite restaurant database; nothing creates the file here, so a row that never
    // fills it sees no database.
    QString database;

    Till()
    {
        const QDir folder(dir.path());
        database = folder.filePath(QStringLiteral("restaurant.db"));
        // The temporary folder serves as the application folder, and both of the restaurant
        // program's files sit inside it.
        places = {dir.path(), folder.filePath(QStringLiteral("ZeltaSettings.txt")),
                  folder.filePath(QStringLiteral("yazarkasa.txt"))};
        // The declaration puts the root at node index 1, where connectionTextOf searches, and
        // "Provider=SQLite" makes the plan open this file with QSQLITE.
        writeAll(places.restaurantSettingsFile,
                 "<?xml version=\"1.0\"?><S><ConnectionString>Provider=SQLite;Data Source=" + database.toUtf8()
                     + "</ConnectionString></S>");
    }
    zelta::exporter::Export run()
    {
        // A fresh RestaurantDb for each run, so a repeated run starts from a new connection.
        zelta::exporter::RestaurantDb restaurant;
        return zelta::exporter::run(restaurant, places);
    }
};

} // namespace

Q_DECLARE_METATYPE(zelta::exporter::Cause)

class TestTicketExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseJson_data();
    void parseJson();
    void places_data();
    void places();
    void failedReads_data();
    void failedReads();
    void paymentKind_data();
    void paymentKind();
    void paymentKindSweep();
    void noTextInStatements();
    void repeatedTicket();
    void consoleMissing();
};

// The rows pin parseJson down. It looks for the exact pattern "key":" (quoted key, colon and
// opening quote, with no blanks) and returns the text up to the next quote. The first occurrence
// wins. Without a closing quote the result is empty.
void TestTicketExport::parseJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("quoted value") << R"([{"TN":"KDV","TV":"8"}])"
                                  << "TV"
                                  << "8";
    // The pattern is built from the whole key, so keys of any length work and "TV" does not catch
    // "KDV".
    QTest::newRow("longer key") << R"({"KDV":"20","TV":"8"})"
                                << "KDV"
                                << "20";
    QTest::newRow("first occurrence wins") << R"({"TV":"8","TV":"18"})"
                                           << "TV"
                                           << "8";
    QTest::newRow("empty quoted value") << R"({"TV":""})"
                                        << "TV"
                                        << "";
    // An opening quote with no closing quote after it yields nothing rather than the rest of the
    // text.
    QTest::newRow("no closing quote") << R"({"TV":"8)"
                                      << "TV"
                                      << "";
    QTest::newRow("pattern at the very end") << R"({"TV":")"
                                             << "TV"
                                             << "";
    QTest::newRow("empty text") << ""
                                << "TV"
                                << "";
    // Without the pattern the text is read from character len(key) + 4.
    QTest::newRow("unquoted number: nothing quoted after position 5") << R"({"TV":8})"
                                                                      << "TV"
                                                                      << "";
    // With no match, the read starts at 0-based index len(key)+3, which is 5 for "TV". Here that
    // character is itself a quote, so the value is empty; in the row before, index 5 is ":" and no
    // quote follows it.
    QTest::newRow("unquoted number in a list: a quote at position 5") << R"([{"TN":"KDV","TV":1}])"
                                                                      << "TV"
                                                                      << "";
    // Index 5 of this text is '1', and the read stops at the quote two characters later, giving
    // "12".
    QTest::newRow("missing key reads from position len + 4") << R"(abcde12"x)"
                                                             << "TV"
                                                             << "12";
    // The lower-case key does not match, so the read from index 5 takes ":" up to the quote at
    // index 6.
    QTest::newRow("key in other letter case is missing") << R"({"tv":"8"})"
                                                         << "TV"
                                                         << ":";
    // The blank before the colon breaks the pattern, so the read from index 5 gives " : ".
    QTest::newRow("blanks around the colon do not match") << R"({"TV" : "8"})"
                                                          << "TV"
                                                          << " : ";
}

void TestTicketExport::parseJson()
{
    QFETCH(QString, json);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(zelta::exporter::parseJson(json, key), value);
}

// The application folder's settings file is INI text. The two paths are read only from its [ayar]
// section and are trimmed. Each key that is absent, empty or blank falls back separately to its
// default from zelta::settings.
void TestTicketExport::places_data()
{
    QTest::addColumn<QString>("settings"); // content of Mfd.dll, null: no file
    QTest::addColumn<QString>("restaurantSettingsFile");
    QTest::addColumn<QString>("ticketFile");

    const QString usualSettings = zelta::settings::defaultOf(zelta::settings::Key::RestaurantSettingsFile);
    const QString usualTicket = zelta::settings::defaultOf(zelta::settings::Key::TicketFile);
    QTest::newRow("no settings file") << QString() << usualSettings << usualTicket;
    QTest::newRow("keys missing") << "[ayar]\nPaycell_serinosu=PC1\n" << usualSettings << usualTicket;
    QTest::newRow("keys empty") << "[ayar]\nrestoranayardosyasi=\nadisyondosyasi=  \n" << usualSettings << usualTicket;
    QTest::newRow("both keys") << "[ayar]\nrestoranayardosyasi=/r/Ayar.xml\nadisyondosyasi=/r/adisyon.txt\n"
                               << "/r/Ayar.xml"
                               << "/r/adisyon.txt";
    QTest::newRow("blanks around the paths") << "[ayar]\nadisyondosyasi= /r/adisyon.txt \n"
                                             << usualSettings << "/r/adisyon.txt";
    QTest::newRow("keys in another section") << "[diger]\nadisyondosyasi=/r/adisyon.txt\n"
                                             << usualSettings << usualTicket;
}

void TestTicketExport::places()
{
    QFETCH(QString, settings);
    QFETCH(QString, restaurantSettingsFile);
    QFETCH(QString, ticketFile);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A null string means no file at all, while any other string, even one without the keys, is
    // written as the file.
    if (!settings.isNull()) {
        QFile file(QDir(dir.path()).filePath("Mfd.dll"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings.toUtf8());
    }
    // In every row applicationFolder is the folder passed in, whatever the file holds.
    const zelta::exporter::Places places = zelta::exporter::placesFor(dir.path());
    QCOMPARE(places.applicationFolder, dir.path());
    QCOMPARE(places.restaurantSettingsFile, restaurantSettingsFile);
    QCOMPARE(places.ticketFile, ticketFile);
}

// A read that fails is no sale: no receipt, and the cause for the log.
void TestTicketExport::failedReads_data()
{
    QTest::addColumn<QString>("restaurant");     // "none": no database file, "empty": no tables, "tables"
    QTest::addColumn<QStringList>("statements"); // run on the database when there is one
    QTest::addColumn<QByteArray>("ticketFile");  // null: no ticket file
    QTest::addColumn<QString>("store");          // "folder": a folder of the store's name
    QTest::addColumn<QString>("ticketId");
    QTest::addColumn<int>("cause");    // -1: a receipt is written
    QTest::addColumn<QString>("text"); // part of the failure's text, or of the notes

    // One complete ticket: a total of 50, a cash payment of 50, and two items at 25 whose menu
    // item carries a tax tag.
    const QStringList ticket1{"INSERT INTO Tickets VALUES ('1', '501', 50)",
                              "INSERT INTO AccountTransactions VALUES ('501', 'Ödeme Hareketi [Nakit]', 50)",
                              "INSERT INTO Orders VALUES ('1', '2', 'Ayran', 2, 25)",
                              "INSERT INTO MenuItems VALUES ('2', 'Ayran', '[{\"TN\":\"KDV\",\"TV\":\"18\"}]')"};
    // The ticket number is the file's first line, ended by CRLF.
    const QByteArray one("1\r\n");
    using zelta::exporter::Cause;
    // An empty text column means the notes are not checked.
    QTest::newRow("every step goes through") << "tables" << ticket1 << one << ""
                                             << "1" << -1 << "";
    // With neither the ticket file nor the database present, the ticket-file failure is the one
    // reported, so the ticket file is read before any connection, and no ticket id is known yet.
    QTest::newRow("ticket file missing: read first, before the database")
        << "none" << QStringList{} << QByteArray() << ""
        << "" << int(Cause::TicketFileUnreadable) << "yazarkasa.txt okunamadı";
    // Only the first line counts, so a blank first line makes the file empty even when the next
    // line holds a number.
    QTest::newRow("ticket file empty") << "tables" << ticket1 << QByteArray("\r\n") << ""
                                       << "" << int(Cause::TicketFileEmpty) << "bir fiş numarası içermiyor";
    QTest::newRow("ticket file of blanks") << "tables" << ticket1 << QByteArray("   \r\n1\r\n") << ""
                                           << "" << int(Cause::TicketFileEmpty) << "bir fiş numarası içermiyor";
    // The ticket id is already known and is kept alongside the connection failure, whose text
    // names the Qt driver.
    QTest::newRow("restaurant database missing")
        << "none" << QStringList{} << one << ""
        << "1" << int(Cause::RestaurantUnreachable) << "restoran veritabanına bağlanılamadı (QSQLITE ";
    // A database without tables lets the connection open but fails the first query; the failure
    // text names the statement and its bound value.
    QTest::newRow("ticket read fails")
        << "empty" << QStringList{} << one << ""
        << "1" << int(Cause::TicketUnreadable)
        << "restoran sorgusu başarısız (select * from Tickets where Id=?, değerler \"1\")";
    // The number read from the file is reported even when no ticket carries it.
    QTest::newRow("ticket not there") << "tables" << ticket1 << QByteArray("9\r\n") << ""
                                      << "9" << int(Cause::TicketNotFound)
                                      << "\"9\" fişi restoran veritabanında bulunamadı";
    // A NULL and a word fail the total check alike, and the failure text quotes the value that was
    // found.
    QTest::newRow("total NULL") << "tables"
                                << QStringList{ticket1.at(1), "INSERT INTO Tickets VALUES ('1', '501', NULL)"} << one
                                << ""
                                << "1" << int(Cause::TotalUnreadable) << "fişinin toplamı bir tutar değil (NULL)";
    QTest::newRow("total not a number") << "tables" << QStringList{"INSERT INTO Tickets VALUES ('1', '501', 'elli')"}
                                        << one << ""
                                        << "1" << int(Cause::TotalUnreadable)
                                        << "fişinin toplamı bir tutar değil (elli)";
    // The table is dropped after filling, so the payment-sum query fails; the failure text holds
    // part of the payment name the query was bound with.
    QTest::newRow("payment sums unreadable")
        << "tables" << ticket1 + QStringList{"DROP TABLE AccountTransactions"} << one << ""
        << "1" << int(Cause::PaymentsUnreadable) << "[Nakit]";
    QTest::newRow("order lines unreadable")
        << "tables" << ticket1 + QStringList{"DROP TABLE Orders"} << one << ""
        << "1" << int(Cause::OrderLinesUnreadable) << "select * from Orders where TicketId=?, değerler \"1\"";
    // A folder under the store's file name keeps the store from opening, after every restaurant
    // read has succeeded.
    QTest::newRow("local store unavailable") << "tables" << ticket1 << one << "folder"
                                             << "1" << int(Cause::StoreUnavailable) << "Paycell.mdb açılamadı (";
    // Smaller misses keep the rules of the lines and are noted.
    QTest::newRow("menu items unreadable: noted, written")
        << "tables" << ticket1 + QStringList{"DROP TABLE MenuItems"} << one << ""
        << "1" << -1 << "select * from MenuItems where Id=?, değerler \"2\"";
    // A ticket with no payment document and no payment rows is still written, with the gap noted.
    QTest::newRow("no payment document: noted, written")
        << "tables" << QStringList{"INSERT INTO Tickets VALUES ('1', NULL, 50)", ticket1.at(2)} << one << ""
        << "1" << -1 << "fişinin ödeme belgesi yok";
}

// Builds the till as the row says, runs one export, then checks either one written receipt or a
// failure with its cause and an empty store.
void TestTicketExport::failedReads()
{
    QFETCH(QString, restaurant);
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, ticketFile);
    QFETCH(QString, store);
    QFETCH(QString, ticketId);
    QFETCH(int, cause);
    QFETCH(QString, text);

    Till till;
    QVERIFY(till.dir.isValid());
    // "none" takes neither branch, so no database file is ever made.
    if (restaurant == QLatin1String("empty"))
        QVERIFY(execSql(till.database, QStringList()));
    else if (restaurant == QLatin1String("tables"))
        QVERIFY(execSql(till.database, RestaurantTables + statements));
    if (!ticketFile.isNull())
        QVERIFY(writeAll(till.places.ticketFile, ticketFile));
    if (store == QLatin1String("folder"))
        QVERIFY(QDir(till.dir.path()).mkdir(QStringLiteral("Paycell.mdb")));

    const zelta::exporter::Export exported = till.run();
    QCOMPARE(exported.ticketId, ticketId);
    // A cause of -1 marks the rows that must succeed.
    if (cause < 0) {
        QVERIFY2(exported.status.ok(), qPrintable(exported.status.error()));
        QVERIFY(exported.written());
        QCOMPARE(receiptsIn(till.dir.path()).size(), 1);
        if (!text.isEmpty())
            QVERIFY2(exported.notes.join(QLatin1Char('\n')).contains(text), qPrintable(exported.notes.join('\n')));
        return;
    }
    // A failure must leave no order code and no receipt; receiptsIn also gives an empty list when
    // no store was ever created.
    QVERIFY(!exported.status.ok());
    QCOMPARE(int(exported.status.kind()), cause);
    QVERIFY2(exported.status.error().contains(text), qPrintable(exported.status.error()));
    QVERIFY(!exported.written());
    QVERIFY(!exported.orderCode);
    QCOMPARE(receiptsIn(till.dir.path()), QStringList());
}

// kind 0 is cash, 1 is card and 2 is neither. Total plus discount is compared with each payment as
// whole kuruş, never as raw doubles.
void TestTicketExport::paymentKind_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("discount");
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("card");
    QTest::addColumn<int>("kind");

    // 20.30 + 4.90 is 25.200000000000003 as doubles.
    QTest::newRow("discounted card ticket") << 20.30 << 4.90 << 0.0 << 25.20 << 1;
    QTest::newRow("discounted cash ticket") << 20.30 << 4.90 << 25.20 << 0.0 << 0;
    // 0.1 + 0.2 is not 0.3 as doubles, but both sides come to 30 kuruş.
    QTest::newRow("0.1 + 0.2 in cash") << 0.1 << 0.2 << 0.3 << 0.0 << 0;
    // Cash is tested before card, so a tie goes to cash.
    QTest::newRow("cash first when both match") << 10.0 << 0.0 << 10.0 << 10.0 << 0;
    // Neither payment alone equals 90, so the ticket is kind 2.
    QTest::newRow("split") << 90.0 << 0.0 << 40.0 << 50.0 << 2;
    // 90 + 10 is 10000 kuruş against a card payment of 9999; one kuruş apart is not a match.
    QTest::newRow("one kuruş short") << 90.0 << 10.0 << 0.0 << 99.99 << 2;
    // 10.005 becomes 1001 kuruş, which matches the 10.01 cash payment.
    QTest::newRow("half a kuruş rounds away from zero") << 10.005 << 0.0 << 10.01 << 0.0 << 0;
    // 10.004 becomes 1000 kuruş, so the 10.01 cash payment misses and the 10.00 card payment
    // matches.
    QTest::newRow("below half a kuruş rounds down") << 10.004 << 0.0 << 10.01 << 10.0 << 1;
    // A zero total matches zero cash, so a ticket with nothing paid counts as cash.
    QTest::newRow("nothing paid") << 0.0 << 0.0 << 0.0 << 0.0 << 0;
    // A NaN total matches no payment, giving kind 2.
    QTest::newRow("total no number") << qQNaN() << 0.0 << 0.0 << 0.0 << 2;
}

void TestTicketExport::paymentKind()
{
    QFETCH(double, total);
    QFETCH(double, discount);
    QFETCH(double, cash);
    QFETCH(double, card);
    QFETCH(int, kind);
    QCOMPARE(zelta::exporter::paymentKindOf(total, discount, cash, card), kind);
}

// Every two-decimal total up to 300.00 with discounts of every size, read
// as the database hands them over (decimal text turned into doubles), against
// the sums of the same amounts as whole kuruş.
void TestTicketExport::paymentKindSweep()
{
    // Parses "X.YY" text instead of dividing by 100, so each amount is the double nearest its
    // decimal text; for example 2575 becomes "25.75" and then 25.75.
    const auto amount = [](int kurus) {
        return QStringLiteral("%1.%2").arg(kurus / 100).arg(kurus % 100, 2, 10, QLatin1Char('0')).toDouble();
    };
    // Counts the pairs where the double sum misses the parsed sum; for example 20.30 + 4.90 gives
    // 25.200000000000003, not 25.2.
    int doublesWrong = 0;
    for (int total = 0; total <= 30000; ++total) {
        for (const int discount : {0, 1, 5, 10, 49, 50, 90, 99, 490, 1000, 2575}) {
            // paid is the single payment that exactly equals total plus discount.
            const int paid = total + discount;
            const double t = amount(total), d = amount(discount), p = amount(paid);
            if (t + d != p)
                ++doublesWrong;
            // Three checks for each pair. An exact card payment with cash one kuruş over gives 1.
            // An exact cash payment gives 0. Both payments off gives 2. QFAIL stops at the first
            // pair that fails.
            if (zelta::exporter::paymentKindOf(t, d, amount(paid + 1), p) != 1
                || zelta::exporter::paymentKindOf(t, d, p, amount(paid + 1)) != 0
                || zelta::exporter::paymentKindOf(t, d, amount(paid + 1), amount(paid + 2)) != 2)
                QFAIL(qPrintable(QStringLiteral("total %1, discount %2").arg(t).arg(d)));
        }
    }
    // The sweep holds the sums that doubles get wrong.
    QVERIFY(doublesWrong > 0);
}

// Names go to the server as bound Unicode parameters, never as literals in
// the statement (which SQL Server would read in the database's code page).
void TestTicketExport::noTextInStatements()
{
    // Each statement is checked for either kind of quote, which would mean a literal in the SQL.
    for (const char *statement : {zelta::exporter::TicketStatement, zelta::exporter::CashSumStatement,
                                  zelta::exporter::CardSumStatement, zelta::exporter::DiscountSumStatement,
                                  zelta::exporter::OrderLinesStatement, zelta::exporter::MenuItemStatement}) {
        const QString text = QString::fromUtf8(statement);
        QVERIFY2(!text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"')), statement);
        // Each character must be below 128, so no name written with non-ASCII letters can sit in
        // the SQL itself.
        for (const QChar c : text)
            QVERIFY2(c.unicode() < 128, statement);
    }
}

// One receipt per ticket: the same ticket exported again with the same
// amounts is a repeat; closed again with other amounts it is a new receipt.
void TestTicketExport::repeatedTicket()
{
    Till till;
    QVERIFY(till.dir.isValid());
    // The ticket total is 20.30 and the card paid 25.20, so the receipt is CC only when the 4.90
    // row is summed as the discount: 20.30 + 4.90 equals the card payment.
    QVERIFY(execSql(
        till.database,
        RestaurantTables
            + QStringList{"INSERT INTO Tickets VALUES ('7', '507', 20.30)",
                          "INSERT INTO AccountTransactions VALUES ('507', 'Ödeme Hareketi [Kredi Kartı]', 25.20)",
                          "INSERT INTO AccountTransactions VALUES ('507', 'İskonto', 4.90)",
                          "INSERT INTO Orders VALUES ('7', '1', 'Lahmacun', 1, 25.20)"}));
    QVERIFY(writeAll(till.places.ticketFile, "7\r\n"));

    const zelta::exporter::Export first = till.run();
    QVERIFY2(first.written(), qPrintable(first.status.error()));
    // Second run with nothing changed: the status is ok and marked repeated, nothing new is
    // written, and the first run's order code is reported.
    const zelta::exporter::Export second = till.run();
    QVERIFY(second.status.ok());
    QVERIFY(second.repeated);
    QVERIFY(!second.written());
    QCOMPARE(second.orderCode, first.orderCode);
    // The store still holds a single receipt, which carries the total from Tickets rather than the
    // card amount.
    QCOMPARE(receiptsIn(till.dir.path()), QStringList{"7 20.3 CC"});

    // Paid again in cash, with another total: a new sale.
    QVERIFY(
        execSql(till.database, {"UPDATE Tickets SET TotalAmount = 25.20", "DELETE FROM AccountTransactions",
                                "INSERT INTO AccountTransactions VALUES ('507', 'Ödeme Hareketi [Nakit]', 25.20)"}));
    // The discount row is gone and cash now equals the new total of 25.20, so the kind is cash,
    // and the changed amounts make a new sale with a new order code.
    const zelta::exporter::Export third = till.run();
    QVERIFY2(third.written(), qPrintable(third.status.error()));
    QVERIFY(third.orderCode != first.orderCode);
    // Both receipts remain, in the order they were written.
    QCOMPARE(receiptsIn(till.dir.path()), (QStringList{"7 20.3 CC", "7 25.2 CASH"}));
}

void TestTicketExport::consoleMissing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty folder offers nothing to start, so the status fails with the text checked below.
    const zelta::Status started = zelta::exporter::startConsole(dir.path());
    QVERIFY(!started.ok());
    QVERIFY2(started.error().contains(QStringLiteral("bulunamadı; kayıt yerel veritabanında bekliyor")),
             qPrintable(started.error()));
}

QTEST_GUILESS_MAIN(TestTicketExport)
#include "tst_ticketexport.moc"
