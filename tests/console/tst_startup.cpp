#include "apppaths.h"
#include "settings/settingsfile.h"
#include "startup/startup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zelta::startup;

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runMode_data();
    void runMode();
    void tokenExpiry_data();
    void tokenExpiry();
    void minKeyFilter_data();
    void minKeyFilter();
    void settingsFieldsDefaults();
    void saveWritesKeysInOrder();
};

void TestStartup::runMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::newRow("none") << QStringList{} << int(RunMode::Normal);
    QTest::newRow("gonder") << QStringList{"gonder"} << int(RunMode::Gonder);
    QTest::newRow("fatura") << QStringList{"fatura"} << int(RunMode::Fatura);
    QTest::newRow("upper case") << QStringList{"GONDER"} << int(RunMode::Normal);
    QTest::newRow("further word") << QStringList{"gonder", "x"} << int(RunMode::Normal);
    QTest::newRow("leading blanks") << QStringList{"  fatura"} << int(RunMode::Fatura);
    QTest::newRow("trailing blank") << QStringList{"gonder "} << int(RunMode::Normal);
    QTest::newRow("empty argument then word") << QStringList{"", "gonder"} << int(RunMode::Gonder);
}

void TestStartup::runMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QCOMPARE(int(runModeOf(arguments)), mode);
}

void TestStartup::tokenExpiry_data()
{
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<bool>("expired");
    // Today is 12 December 2026 in every row.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("one character") << "x" << false;
    QTest::newRow("today, iso with time") << "2026-12-12 23:59:59" << false;
    QTest::newRow("today, dotted") << "12.12.2026" << false;
    QTest::newRow("yesterday, iso") << "2026-12-11T10:00:00" << true;
    QTest::newRow("yesterday, slashed") << "11/12/2026 10:00" << true;
    QTest::newRow("tomorrow") << "2026-12-13" << false;
    QTest::newRow("not a date") << "soon" << true;
    QTest::newRow("two characters") << "ab" << true;
}

void TestStartup::tokenExpiry()
{
    QFETCH(QString, expiry);
    QFETCH(bool, expired);
    QCOMPARE(tokenExpired(expiry, QDate(2026, 12, 12)), expired);
}

void TestStartup::minKeyFilter_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("point rejected") << "12.5"
                                    << "125";
    QTest::newRow("comma accepted") << "12,5"
                                    << "12,5";
    QTest::newRow("letters and blanks rejected") << "a1 b2"
                                                 << "12";
}

void TestStartup::minKeyFilter()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QString typed;
    for (const QChar c : keys) {
        if (minKeyAccepted(c))
            typed += c;
    }
    QCOMPARE(typed, text);
    QVERIFY(minKeyAccepted(QChar(8)));  // backspace
    QVERIFY(minKeyAccepted(QChar(13))); // Enter
}

void TestStartup::settingsFieldsDefaults()
{
    QTemporaryDir dir;
    const QString file = zelta::settingsFilePath(dir.path());
    SettingsFields f = loadSettingsFields(file); // no file at all
    QCOMPARE(f.min, QStringLiteral("1"));
    QCOMPARE(f.max, QStringLiteral("10000"));
    QVERIFY(f.apiKey.isEmpty() && f.token.isEmpty() && f.serialNo.isEmpty());

    zelta::settings::writeValue("ayar", "min", "abc", file);
    zelta::settings::writeValue("ayar", "Paycell_serinosu", "PC2024A000001 ", file);
    f = loadSettingsFields(file);
    QCOMPARE(f.min, QStringLiteral("1"));
    QCOMPARE(f.max, QStringLiteral("10000"));
    QCOMPARE(f.serialNo, QStringLiteral("PC2024A000001 "));

    zelta::settings::writeValue("ayar", "min", "12,5", file);
    zelta::settings::writeValue("ayar", "max", " 500 ", file);
    f = loadSettingsFields(file);
    QCOMPARE(f.min, QStringLiteral("12,5"));
    QCOMPARE(f.max, QStringLiteral(" 500 "));
}

void TestStartup::saveWritesKeysInOrder()
{
    QTemporaryDir dir;
    const QString file = zelta::settingsFilePath(dir.path());
    SettingsFields f;
    f.apiKey = "k";
    f.secretKey = "s";
    f.merchantId = "m";
    f.serialNo = "PC2024A000001";
    f.branchCode = "001.01.A000001";
    f.min = "1";
    f.max = "";
    f.token = "never written here";
    saveSettingsFields(file, f);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(in.readAll()),
             QStringLiteral("[ayar]\nPaycell_api_key=k\nPaycell_secret_key=s\nPaycell_merchant_id=m\n"
                            "Paycell_serinosu=PC2024A000001\nPaycell_cihazno=001.01.A000001\n"
                            "Paycell_soncevap=AYARLAR KAYIT EDİLDİ\nmin=1\nmax=\n"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
