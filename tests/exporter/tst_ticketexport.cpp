// The export without the program: the tag reader, where the restaurant
// program's files are looked for, and the problems an export collects on its
// way (against a SQLite stand-in of the restaurant database).
#include "exporterpaths.h"
#include "restaurantdb.h"
#include "settings/settings.h"
#include "ticketexport.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs `statements` on the SQLite file `path`, made when missing.
bool execAll(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : statements)
            ok = ok && QSqlQuery(db).exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

// The restaurant tables, as far as the export reads them.
const QStringList RestaurantTables{
    QStringLiteral("CREATE TABLE Tickets (Id TEXT, TransactionDocument_Id TEXT, TotalAmount REAL)"),
    QStringLiteral("CREATE TABLE AccountTransactions (AccountTransactionDocumentId TEXT, Name TEXT, Amount REAL)"),
    QStringLiteral(
        "CREATE TABLE Orders (TicketId TEXT, MenuItemId TEXT, MenuItemName TEXT, quantity REAL, price REAL)"),
    QStringLiteral("CREATE TABLE MenuItems (Id TEXT, Name TEXT, CustomTags TEXT)"),
};

} // namespace

class TestTicketExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseJson_data();
    void parseJson();
    void places_data();
    void places();
    void problems_data();
    void problems();
    void consoleMissing();
};

void TestTicketExport::parseJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("quoted value") << R"([{"TN":"KDV","TV":"8"}])"
                                  << "TV"
                                  << "8";
    QTest::newRow("longer key") << R"({"KDV":"20","TV":"8"})"
                                << "KDV"
                                << "20";
    QTest::newRow("first occurrence wins") << R"({"TV":"8","TV":"18"})"
                                           << "TV"
                                           << "8";
    QTest::newRow("empty quoted value") << R"({"TV":""})"
                                        << "TV"
                                        << "";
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
    QTest::newRow("unquoted number in a list: a quote at position 5") << R"([{"TN":"KDV","TV":1}])"
                                                                      << "TV"
                                                                      << "";
    QTest::newRow("missing key reads from position len + 4") << R"(abcde12"x)"
                                                             << "TV"
                                                             << "12";
    QTest::newRow("key in other letter case is missing") << R"({"tv":"8"})"
                                                         << "TV"
                                                         << ":";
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
    if (!settings.isNull()) {
        QFile file(QDir(dir.path()).filePath("Mfd.dll"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings.toUtf8());
    }
    const zelta::exporter::Places places = zelta::exporter::placesFor(dir.path());
    QCOMPARE(places.applicationFolder, dir.path());
    QCOMPARE(places.restaurantSettingsFile, restaurantSettingsFile);
    QCOMPARE(places.ticketFile, ticketFile);
}

void TestTicketExport::problems_data()
{
    QTest::addColumn<QString>("restaurant");    // "none": no database file, "empty": no tables, "tables"
    QTest::addColumn<QStringList>("rows");      // inserted when there are tables
    QTest::addColumn<QByteArray>("ticketFile"); // null: no ticket file
    QTest::addColumn<QString>("ticketId");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QStringList>("problems"); // what each problem holds, in order

    const QStringList none;
    QTest::newRow("every step goes through")
        << "tables"
        << QStringList{"INSERT INTO Tickets VALUES ('1', '501', 50)",
                       "INSERT INTO AccountTransactions VALUES ('501', 'Ödeme Hareketi [Nakit]', 50)",
                       "INSERT INTO Orders VALUES ('1', '2', 'Ayran', 2, 25)",
                       "INSERT INTO MenuItems VALUES ('2', 'Ayran', '[{\"TN\":\"KDV\",\"TV\":\"18\"}]')"}
        << QByteArray("1\r\n") << "1" << 1 << none;
    QTest::newRow("database and ticket file missing: the open, then the ticket file")
        << "none" << none << QByteArray() << "" << 0
        << QStringList{"restaurant database unreachable (QSQLITE ", "yazarkasa.txt cannot be read"};
    QTest::newRow("ticket not in the database") << "tables" << none << QByteArray("9\r\n") << "9" << 0
                                                << QStringList{"ticket \"9\" not found in the restaurant database"};
    // Every read fails on its own and the export goes on with the next one.
    QTest::newRow("empty ticket file, database without tables")
        << "empty" << none << QByteArray("\r\n") << "" << 0
        << QStringList{"names no ticket; exporting an empty ticket",
                       "restaurant query failed (select * from Tickets where Id=? with \"\")",
                       "[Nakit]",
                       "[Kredi Kartı]",
                       "İskonto",
                       "restaurant query failed (select * from Orders where TicketId=? with \"\")"};
}

void TestTicketExport::problems()
{
    QFETCH(QString, restaurant);
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, ticketFile);
    QFETCH(QString, ticketId);
    QFETCH(int, lines);
    QFETCH(QStringList, problems);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    const QString database = folder.filePath(QStringLiteral("restaurant.db"));
    if (restaurant == QLatin1String("empty")) {
        QVERIFY(execAll(database, {}));
    } else if (restaurant == QLatin1String("tables")) {
        QVERIFY(execAll(database, RestaurantTables + rows));
    }
    zelta::exporter::Places places{dir.path(), folder.filePath(QStringLiteral("ZeltaSettings.txt")),
                                   folder.filePath(QStringLiteral("yazarkasa.txt"))};
    QVERIFY(writeAll(places.restaurantSettingsFile,
                     "<?xml version=\"1.0\"?><S><ConnectionString>Provider=SQLite;Data Source=" + database.toUtf8()
                         + "</ConnectionString></S>"));
    if (!ticketFile.isNull())
        QVERIFY(writeAll(places.ticketFile, ticketFile));

    zelta::exporter::RestaurantDb restaurantDb;
    const zelta::exporter::Export exported = zelta::exporter::run(restaurantDb, places);
    QVERIFY2(exported.problems.size() == problems.size(), qPrintable(exported.problems.join(QLatin1Char('\n'))));
    for (qsizetype i = 0; i < problems.size(); ++i)
        QVERIFY2(exported.problems.at(i).contains(problems.at(i)),
                 qPrintable(exported.problems.join(QLatin1Char('\n'))));
    // Whatever failed, the receipt is written.
    QCOMPARE(exported.ticketId, ticketId);
    QVERIFY(exported.orderCode.has_value());
    QCOMPARE(exported.lines.size(), lines);
}

void TestTicketExport::consoleMissing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const zelta::Status started = zelta::exporter::startConsole(dir.path());
    QVERIFY(!started.ok());
    QVERIFY2(started.error().contains(QLatin1String("not found; the receipt waits in the local store")),
             qPrintable(started.error()));
}

QTEST_GUILESS_MAIN(TestTicketExport)
#include "tst_ticketexport.moc"
