/*
 * Checks the startup helpers one by one: how command-line words pick a run mode, when a token
 * expiry string calls for renewal, which typed keys the minimum field accepts, and how the
 * settings fields load from and save to a settings file. Each data-driven check pairs a _data
 * slot, which adds named rows, with a test slot that fetches the row's columns and compares the
 * result of one call. The settings checks start from an empty QTemporaryDir, so every file they
 * read was written by the test itself, and no check depends on another having run first.
 */
#include "apppaths.h"
#include "settings/settingsfile.h"
#include "startup/startup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zelta::startup;

// QTest runs each private slot as a test function; a slot that has a matching _data slot runs once
// for every row added there.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runMode_data();
    void runMode();
    void tokenExpiry_data();
    void tokenExpiry();
    void tokenExpiryZones();
    void minKeyFilter_data();
    void minKeyFilter();
    void settingsFieldsDefaults();
    void saveWritesKeysInOrder();
};

void TestStartup::runMode_data()
{
    // The rows pin down the matching: the word must be exactly lowercase, leading blanks are
    // tolerated but a trailing blank is not, a second word gives Normal, and an empty argument
    // before the word still lets the word decide.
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
    // RunMode is cast to int on both sides because the data column is declared as int, so QFETCH
    // and QCOMPARE work on plain integers.
    QCOMPARE(int(runModeOf(arguments)), mode);
}

void TestStartup::tokenExpiry_data()
{
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<QTime>("now"); // on 12 December 2026, local time
    QTest::addColumn<bool>("renew");
    const QTime noon(12, 0);
    // Expiry strings shorter than two characters are expected to mean no expiry and no renewal,
    // while any longer text that does not read as a date asks for renewal.
    QTest::newRow("empty") << "" << noon << false;
    QTest::newRow("one character") << "x" << noon << false;
    QTest::newRow("not a date") << "soon" << noon << true;
    QTest::newRow("two characters") << "ab" << noon << true;

    // A date alone lasts to the end of its day.
    QTest::newRow("today, dotted") << "12.12.2026" << noon << false;
    // A bare date ends at midnight, and renewal starts five minutes before that, inclusively: at
    // 23:54 six minutes remain and the token is kept, at 23:55 exactly five remain and renewal is
    // due.
    QTest::newRow("today, dotted, six minutes before midnight") << "12.12.2026" << QTime(23, 54) << false;
    QTest::newRow("today, dotted, five minutes before midnight") << "12.12.2026" << QTime(23, 55) << true;
    QTest::newRow("tomorrow") << "2026-12-13" << QTime(23, 59) << false;
    // Slashed dates are read day first. At 00:00 the end of the previous day has just been
    // reached, so renewal is due.
    QTest::newRow("yesterday, slashed") << "11/12/2026" << QTime(0, 0) << true;

    // A time counts with the date: renewed from five minutes before.
    QTest::newRow("later today, iso") << "2026-12-12 13:45:00" << QTime(13, 39, 59) << false;
    // The margin is inclusive here too: 13:39:59 is five minutes and one second before 13:45 and
    // keeps the token, while 13:40 is exactly five minutes before and renews it.
    QTest::newRow("five minutes before, iso") << "2026-12-12 13:45:00" << QTime(13, 40) << true;
    QTest::newRow("past, iso with T") << "2026-12-12T10:00:00" << noon << true;
    QTest::newRow("later today, iso with T") << "2026-12-12T13:45:00" << noon << false;
    QTest::newRow("past, dotted with time") << "12.12.2026 11:59:00" << noon << true;
    QTest::newRow("later today, slashed without seconds") << "12/12/2026 13:00" << noon << false;
    // 12:04 is only four minutes after noon, which is inside the five-minute margin, so renewal is
    // due even though the expiry has not yet passed.
    QTest::newRow("four minutes ahead, slashed without seconds") << "12/12/2026 12:04" << noon << true;
    QTest::newRow("yesterday with time") << "2026-12-11T23:59:59" << noon << true;
    // Milliseconds are accepted in the ISO form.
    QTest::newRow("fraction of a second") << "2026-12-12 13:00:00.123" << noon << false;
    // A time part that cannot be read falls back to the end of the date's day, so at 23:00 an hour
    // still remains.
    QTest::newRow("unreadable time: the end of the day") << "2026-12-12 later" << QTime(23, 0) << false;
}

void TestStartup::tokenExpiry()
{
    QFETCH(QString, expiry);
    QFETCH(QTime, now);
    QFETCH(bool, renew);
    // Every row uses the same fixed day and a local-time QDateTime built from the row's time, so
    // only the clock changes between rows.
    QCOMPARE(tokenNeedsRenewal(expiry, QDateTime(QDate(2026, 12, 12), now)), renew);
}

void TestStartup::tokenExpiryZones()
{
    // Now is given in UTC, so expiries with Z or a numeric offset are compared as instants: 12:30Z
    // is thirty minutes away and kept, while 12:04Z is four minutes away and renewed.
    const QDateTime now(QDate(2026, 12, 12), QTime(12, 0), Qt::UTC);
    QVERIFY(!tokenNeedsRenewal("2026-12-12T12:30:00Z", now));
    QVERIFY(tokenNeedsRenewal("2026-12-12T12:04:00Z", now));
    // 15:30 at +03:00 is 12:30 UTC; 14:30 at +03:00 was 11:30 UTC.
    QVERIFY(!tokenNeedsRenewal("2026-12-12T15:30:00+03:00", now));
    // The offset is read both with and without a colon.
    QVERIFY(tokenNeedsRenewal("2026-12-12T14:30:00+0300", now));
    QCOMPARE(tokenExpiryMoment("2026-12-12 13:45:00"), QDateTime(QDate(2026, 12, 12), QTime(13, 45)));
    // tokenExpiryMoment turns a bare date into midnight at the start of the next day, which is how
    // a date lasts to the end of its day. The dotted form is read day first here as well.
    QCOMPARE(tokenExpiryMoment("01.05.2024"), QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
    // An impossible month gives an invalid QDateTime rather than a clamped one.
    QVERIFY(!tokenExpiryMoment("2026-13-01").isValid());
}

void TestStartup::minKeyFilter_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    // Keys are fed through the filter one by one and only accepted ones are kept, so the text
    // column is what the field would hold: the comma passes as the decimal separator, while
    // points, letters and blanks are dropped.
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
    // Besides digits and the comma, the filter must also pass the editing and dialog control keys
    // checked here.
    QVERIFY(minKeyAccepted(QChar(8)));    // backspace
    QVERIFY(minKeyAccepted(QChar(13)));   // Enter
    QVERIFY(minKeyAccepted(QChar(27)));   // Escape
    QVERIFY(minKeyAccepted(QChar(0x7F))); // Delete, as X11 and Wayland deliver it
}

void TestStartup::settingsFieldsDefaults()
{
    QTemporaryDir dir;
    const QString file = zelta::settingsFilePath(dir.path());
    SettingsFields f = loadSettingsFields(file); // no file at all
    // With no file, min and max come back as 1 and 10000 and the text fields come back empty.
    QCOMPARE(f.min, QStringLiteral("1"));
    QCOMPARE(f.max, QStringLiteral("10000"));
    QVERIFY(f.apiKey.isEmpty() && f.token.isEmpty() && f.serialNo.isEmpty());

    // A min that does not read as a number falls back to its default while the other fields still
    // load, and the serial keeps its trailing blank, so loading does not trim values.
    QVERIFY(zelta::settings::writeValue("ayar", "min", "abc", file).ok());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_serinosu", "PC2024A000001 ", file).ok());
    f = loadSettingsFields(file);
    QCOMPARE(f.min, QStringLiteral("1"));
    QCOMPARE(f.max, QStringLiteral("10000"));
    QCOMPARE(f.serialNo, QStringLiteral("PC2024A000001 "));

    // A comma decimal is a valid min, and a max with blanks around its digits is accepted and
    // returned verbatim, blanks included.
    QVERIFY(zelta::settings::writeValue("ayar", "min", "12,5", file).ok());
    QVERIFY(zelta::settings::writeValue("ayar", "max", " 500 ", file).ok());
    f = loadSettingsFields(file);
    QCOMPARE(f.min, QStringLiteral("12,5"));
    QCOMPARE(f.max, QStringLiteral(" 500 "));
}

void TestStartup::saveWritesKeysInOrder()
{
    QTemporaryDir dir;
    const QString file = zelta::settingsFilePath(dir.path());
    // token is set to show that saving leaves it out of the file.
    SettingsFields f;
    f.apiKey = "k";
    f.secretKey = "s";
    f.merchantId = "m";
    f.serialNo = "PC2024A000001";
    f.branchCode = "001.01.A000001";
    f.min = "1";
    // An empty max is still written, as a key with no value.
    f.max = "";
    f.token = "never written here";
    QVERIFY(saveSettingsFields(file, f).ok());
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // The expected text fixes the section header, the key order with min and max last, and one
    // line that saving adds by itself under a key that is not among the fields.
    QString expected = QStringLiteral("[ayar]\nPaycell_api_key=k\nPaycell_secret_key=s\nPaycell_merchant_id=m\n"
                                      "Paycell_serinosu=PC2024A000001\nPaycell_cihazno=001.01.A000001\n"
                                      "Paycell_soncevap=AYARLAR KAYIT EDİLDİ\nmin=1\nmax=\n");
#ifdef Q_OS_WIN
    expected.replace(QLatin1String("\n"), QLatin1String("\r\n")); // a new file has the system's line ends
#endif
    // The whole file is compared at once, so an extra key or a missing final line end also fails.
    QCOMPARE(QString::fromLocal8Bit(in.readAll()), expected);
}

// QTEST_GUILESS_MAIN builds a main that runs the tests under a QCoreApplication; the moc include
// is needed because a Q_OBJECT class is defined inside this .cpp file.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
