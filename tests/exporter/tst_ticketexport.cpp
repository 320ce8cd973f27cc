// The exporter's pieces that need no database: the tag reader and where the
// restaurant program's files are looked for.
#include "exporterpaths.h"
#include "settings/settings.h"
#include "ticketexport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestTicketExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseJson_data();
    void parseJson();
    void places_data();
    void places();
};

void TestTicketExport::parseJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("quoted value") << R"([{"TN":"KDV","TV":"8"}])" << "TV" << "8";
    QTest::newRow("longer key") << R"({"KDV":"20","TV":"8"})" << "KDV" << "20";
    QTest::newRow("first occurrence wins") << R"({"TV":"8","TV":"18"})" << "TV" << "8";
    QTest::newRow("empty quoted value") << R"({"TV":""})" << "TV" << "";
    QTest::newRow("no closing quote") << R"({"TV":"8)" << "TV" << "";
    QTest::newRow("pattern at the very end") << R"({"TV":")" << "TV" << "";
    QTest::newRow("empty text") << "" << "TV" << "";
    // Without the pattern the text is read from character len(key) + 4.
    QTest::newRow("unquoted number: nothing quoted after position 5") << R"({"TV":8})" << "TV" << "";
    QTest::newRow("unquoted number in a list: a quote at position 5")
        << R"([{"TN":"KDV","TV":1}])" << "TV" << "";
    QTest::newRow("missing key reads from position len + 4") << R"(abcde12"x)" << "TV" << "12";
    QTest::newRow("key in other letter case is missing") << R"({"tv":"8"})" << "TV" << ":";
    QTest::newRow("blanks around the colon do not match") << R"({"TV" : "8"})" << "TV" << " : ";
}

void TestTicketExport::parseJson()
{
    QFETCH(QString, json);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(ticketexport::parseJson(json, key), value);
}

void TestTicketExport::places_data()
{
    QTest::addColumn<QString>("settings");   // content of Mfd.dll, null: no file
    QTest::addColumn<QString>("restaurantSettingsFile");
    QTest::addColumn<QString>("ticketFile");

    const QString usualSettings = zelta::settings::defaultOf(zelta::settings::Key::RestaurantSettingsFile);
    const QString usualTicket = zelta::settings::defaultOf(zelta::settings::Key::TicketFile);
    QTest::newRow("no settings file") << QString() << usualSettings << usualTicket;
    QTest::newRow("keys missing") << "[ayar]\nPaycell_serinosu=PC1\n" << usualSettings << usualTicket;
    QTest::newRow("keys empty") << "[ayar]\nrestoranayardosyasi=\nadisyondosyasi=  \n" << usualSettings << usualTicket;
    QTest::newRow("both keys") << "[ayar]\nrestoranayardosyasi=/r/Ayar.xml\nadisyondosyasi=/r/adisyon.txt\n"
                               << "/r/Ayar.xml" << "/r/adisyon.txt";
    QTest::newRow("blanks around the paths") << "[ayar]\nadisyondosyasi= /r/adisyon.txt \n" << usualSettings
                                             << "/r/adisyon.txt";
    QTest::newRow("keys in another section") << "[diger]\nadisyondosyasi=/r/adisyon.txt\n" << usualSettings
                                             << usualTicket;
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
    const ticketexport::Places places = ticketexport::placesFor(dir.path());
    QCOMPARE(places.applicationFolder, dir.path());
    QCOMPARE(places.restaurantSettingsFile, restaurantSettingsFile);
    QCOMPARE(places.ticketFile, ticketFile);
}

QTEST_GUILESS_MAIN(TestTicketExport)
#include "tst_ticketexport.moc"
