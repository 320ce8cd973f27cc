// What the installer writes through `yazarkasa kurulum`: each key only where
// the settings file has none, in the file's own encoding, with a warning for
// a restaurant file that is not there.
#include "apppaths.h"
#include "installersettings.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using zelta::exporter::applyInstallerSettings;

// Exercises the installer's settings step inside temporary folders. applyInstallerSettings gets
// the settings file path, KEY=VALUE arguments and the exporter's path. It either writes the keys
// the file lacks and returns warnings plus an exporter line, or it returns an error and leaves the
// file as it was. Data rows write "@" for the temporary folder, and each test replaces it before
// calling and before comparing. installerRun is checked on its own for how a leading --klasor
// option picks the folder and which arguments remain as settings. The last test runs a copied
// exporter with kurulum and checks what lands in the named folder.
class TestInstallerSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesOnlyWhatIsAbsent_data();
    void writesOnlyWhatIsAbsent();
    void refusesWhatTheFileCannotHold_data();
    void refusesWhatTheFileCannotHold();
    void installerRun_data();
    void installerRun();
    void copyOutsideTheFolderWritesTheFolder();
};

void TestInstallerSettings::writesOnlyWhatIsAbsent_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no Mfd.dll yet
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("after");   // KEY=VALUE as read back; empty when refused
    QTest::addColumn<QStringList>("missing"); // what the warnings name

    // "@" stands for the test's folder, where ZeltaSettings.txt exists.
    const QStringList given{"restoranayardosyasi=@/ZeltaSettings.txt", "adisyondosyasi=@/Şube Ödeme/yazarkasa.txt",
                            "restoran_odbcsurucusu=ODBC Driver 18 for SQL Server"};
    // Every given key is written as given. Only the receipt path is warned about, because the test
    // creates ZeltaSettings.txt but never the "Şube Ödeme" folder.
    QTest::newRow("a new till") << QByteArray() << given << given
                                << QStringList{"fiş dosyası bulunamadı: @/Şube Ödeme/yazarkasa.txt"};
    // Keys already present keep their values, including the empty driver. Only restoranayardosyasi
    // is added, and the warning names the existing, still missing, adisyon.txt path.
    QTest::newRow("an upgrade keeps what was set, even empty")
        << QByteArray("[ayar]\r\nadisyondosyasi=@/adisyon.txt\r\nrestoran_odbcsurucusu=\r\nmin=1\r\n") << given
        << QStringList{given.at(0), "adisyondosyasi=@/adisyon.txt", "restoran_odbcsurucusu="}
        << QStringList{"fiş dosyası bulunamadı: @/adisyon.txt"};
    // Notepad's UTF-8 without a mark: the new line is UTF-8 as well.
    QTest::newRow("a file saved as UTF-8")
        << QStringLiteral("[ayar]\r\nnot=Şube\r\n").toUtf8() << given << given << QStringList{"Şube Ödeme"};
    // An empty argument value is accepted and reads back empty. With adisyondosyasi naming an
    // existing file, no warning arises.
    QTest::newRow("an empty value is not written")
        << QByteArray() << QStringList{"restoran_odbcsurucusu=", "adisyondosyasi=@/ZeltaSettings.txt"}
        << QStringList{"restoran_odbcsurucusu=", "adisyondosyasi=@/ZeltaSettings.txt"} << QStringList();
    // One unknown key refuses the whole call even beside a valid one. The empty after column
    // selects the refusal branch.
    QTest::newRow("a key the installer does not set")
        << QByteArray() << QStringList{"Paycell_api_key=x", given.at(0)} << QStringList() << QStringList();
    // A bare key without "=" is refused the same way.
    QTest::newRow("no value") << QByteArray() << QStringList{"adisyondosyasi"} << QStringList() << QStringList();
}

void TestInstallerSettings::writesOnlyWhatIsAbsent()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, after);
    QFETCH(QStringList, missing);
    QTemporaryDir dir;
    // The text is taken by value, so replace works on a copy; each '@' becomes the temporary
    // folder's path.
    const auto inDir = [&dir](QString text) { return text.replace(QLatin1Char('@'), dir.path()); };
    const QString file = zelta::settingsFilePath(dir.path());
    // The restaurant file is created empty so rows that name it get no missing-file warning.
    QFile restaurant(QDir(dir.path()).filePath("ZeltaSettings.txt"));
    QVERIFY(restaurant.open(QIODevice::WriteOnly));
    restaurant.close();
    // With before empty the settings file is never created, so applyInstallerSettings must create
    // it itself.
    if (!before.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Written as UTF-8 after substitution, so the UTF-8 row yields a file with no byte order
        // mark.
        f.write(inDir(QString::fromUtf8(before)).toUtf8());
    }
    for (QString &argument : arguments)
        argument = inDir(argument);

    const auto applied = applyInstallerSettings(file, arguments, QDir(dir.path()).filePath("yazarkasa.exe"));
    // Refused rows must carry the not-understood prefix and leave the file absent, which shows
    // nothing was written before the check failed.
    if (after.isEmpty()) {
        QVERIFY(!applied);
        QVERIFY2(applied.error().startsWith("kurulum ayarı anlaşılmadı: "), qPrintable(applied.error()));
        QVERIFY(!QFile::exists(file));
        return;
    }
    QVERIFY2(applied, qPrintable(applied.error()));
    for (const QString &pair : after) {
        // Splitting at the first '=' keeps a value that contains '=' whole. The expected value
        // gets the same '@' substitution as the arguments did.
        const qsizetype eq = pair.indexOf('=');
        QCOMPARE(zelta::settings::readValue("ayar", pair.left(eq), file), inDir(pair.mid(eq + 1)));
    }
    // Only the UTF-8 row starts this way. Its original line must stay byte for byte, and the new
    // Turkish path must appear as UTF-8, showing the file's encoding was kept.
    if (before.startsWith("[ayar]\r\nnot=")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith(QStringLiteral("[ayar]\r\nnot=Şube\r\n").toUtf8()));
        QVERIFY(bytes.contains(QStringLiteral("Şube Ödeme").toUtf8()));
    }
    // Warnings are matched in order, each by containing the expected text in native separators,
    // the form the warnings show paths in.
    QCOMPARE(applied->warnings.size(), missing.size());
    for (qsizetype i = 0; i < missing.size(); ++i)
        QVERIFY2(applied->warnings.at(i).contains(QDir::toNativeSeparators(inDir(missing.at(i)))),
                 qPrintable(applied->warnings.at(i)));
    // exporterLine must end with the native form of the exporter path passed in.
    QVERIFY(applied->exporterLine.endsWith(QDir::toNativeSeparators(QDir(dir.path()).filePath("yazarkasa.exe"))));
}

void TestInstallerSettings::refusesWhatTheFileCannotHold_data()
{
    QTest::addColumn<QString>("value"); // of restoran_odbcsurucusu, given after a key that is fine
    QTest::addColumn<QString>("reason");

    const QString driver = QStringLiteral("ODBC Driver 18 for SQL Server");
    // The bad character sits in the second argument, so a per-key check would already have written
    // the valid first key. The reason column is a fragment of the expected message.
    QTest::newRow("escape") << driver + "\x1b[2J"
                            << "denetim karakteri (U+001B)";
    // Here the reason also carries the 1-based position: the bell is the 1st character.
    QTest::newRow("bell") << "\a" + driver << "1. karakteri bir denetim karakteri (U+0007)";
    QTest::newRow("delete") << driver + "\x7f"
                            << "(U+007F)";
    QTest::newRow("line break") << driver + "\nPaycell_api_key=x"
                                << "(U+000A)";
    QTest::newRow("C1 control") << driver + QChar(0x9B) << "(U+009B)";
    QTest::newRow("line separator") << driver + QChar(0x2028) + "x"
                                    << "(U+2028)";
    QTest::newRow("right-to-left override") << QChar(0x202E) + driver << "(U+202E)";
    // 1024 characters is refused and 1023 accepted, so the boundary is exactly 1023. An empty
    // reason marks the accepted row.
    QTest::newRow("longer than a value reads back") << QString(1024, 'x') << "değeri 1024 karakter, en çok 1023";
    QTest::newRow("as long as a value reads back") << QString(1023, 'x') << QString();
}

// A value the settings file cannot hold (the programs would then refuse the
// file, or read the value cut) is refused before anything is written.
void TestInstallerSettings::refusesWhatTheFileCannotHold()
{
    QFETCH(QString, value);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString file = zelta::settingsFilePath(dir.path());
    // The file starts with one key so the refusal can be proven by comparing bytes afterwards.
    const QByteArray before("[ayar]\r\nuyarisuresi=30\r\n");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    const QStringList arguments{"adisyondosyasi=" + QDir(dir.path()).filePath("yazarkasa.txt"),
                                "restoran_odbcsurucusu=" + value};
    const auto applied = applyInstallerSettings(file, arguments, QDir(dir.path()).filePath("yazarkasa.exe"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    // Only the 1023-character row reaches this branch, and its value must read back whole.
    if (reason.isEmpty()) {
        QVERIFY2(applied, qPrintable(applied.error()));
        QCOMPARE(zelta::settings::readValue("ayar", "restoran_odbcsurucusu", file), value);
        return;
    }
    QVERIFY(!applied);
    QVERIFY2(applied.error().startsWith("kurulum ayarı restoran_odbcsurucusu yazılamaz: "),
             qPrintable(applied.error()));
    QVERIFY2(applied.error().contains(reason), qPrintable(applied.error()));
    QVERIFY2(applied.error().endsWith("; hiçbir ayar yazılmadı"), qPrintable(applied.error()));
    // The message itself is one plain line.
    QVERIFY(std::none_of(applied.error().cbegin(), applied.error().cend(), [](QChar c) { return c < ' '; }));
    // Equal bytes show that even the valid adisyondosyasi was not written.
    QCOMPARE(after, before);
}

void TestInstallerSettings::installerRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("settings");

    // Without --klasor, the folder is the one passed to installerRun as its own, and every
    // argument is a setting.
    QTest::newRow("the program's own folder")
        << QStringList{"adisyondosyasi=x"} << "/own" << QStringList{"adisyondosyasi=x"};
#ifdef Q_OS_WIN
    // Backslashes come back as forward slashes, and the trailing separator is dropped.
    QTest::newRow("a Windows folder") << QStringList{R"(--klasor=C:\Kasa\Zelta Paycell\)", "adisyondosyasi=x"}
                                      << "C:/Kasa/Zelta Paycell" << QStringList{"adisyondosyasi=x"};
#endif
    QTest::newRow("a folder with a slash at its end")
        << QStringList{"--klasor=/a/b c/", "adisyondosyasi=x"} << "/a/b c" << QStringList{"adisyondosyasi=x"};
    // --klasor counts only as the first argument; after a key it is kept as a setting.
    QTest::newRow("the option after a key is a key")
        << QStringList{"adisyondosyasi=x", "--klasor=/a"} << "/own" << QStringList{"adisyondosyasi=x", "--klasor=/a"};
    // --klasor alone leaves no settings to write.
    QTest::newRow("nothing else") << QStringList{"--klasor=/a/b"} << "/a/b" << QStringList();
}

void TestInstallerSettings::installerRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QFETCH(QStringList, settings);
    // "/own" is passed as the program's own folder, which the rows expect when no --klasor is
    // given.
    const zelta::exporter::InstallerRun run = zelta::exporter::installerRun(arguments, "/own");
    QCOMPARE(run.folder, folder);
    QCOMPARE(run.settings, settings);
}

void TestInstallerSettings::copyOutsideTheFolderWritesTheFolder()
{
    // The installer runs the exporter from a folder of its own and names the
    // application folder: its Mfd.dll and zelta.log are written, nothing
    // beside the program that ran.
#ifdef Q_OS_WIN
    QSKIP("the program needs the Qt libraries beside it; the installer check runs it under Wine");
#endif
    QTemporaryDir dir;
    QTemporaryDir own;
    const QString program = zelta::programPath(own.path(), zelta::ExporterProgram);
    // The built exporter is copied into its own empty folder, away from the application folder it
    // will be told to use.
    QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::ExporterProgram), program));
    QProcess exporter;
    exporter.start(program,
                   {"kurulum", "--klasor=" + QDir::toNativeSeparators(dir.path()), "restoran_odbcsurucusu=FreeTDS"});
    // Waits up to 30 seconds; a timeout fails before the exit code is read.
    QVERIFY(exporter.waitForFinished(30000));
    QCOMPARE(exporter.exitCode(), 0);
    QCOMPARE(zelta::settings::readValue("ayar", "restoran_odbcsurucusu", zelta::settingsFilePath(dir.path())),
             QStringLiteral("FreeTDS"));
    QFile log(QDir(dir.path()).filePath("zelta.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log must name the exporter as it would sit in the named folder, not the copy that
    // actually ran.
    QVERIFY(log.readAll().contains(
        QDir::toNativeSeparators(zelta::programPath(dir.path(), zelta::ExporterProgram)).toUtf8()));
    // The copy's folder must hold only the copy, so neither Mfd.dll nor zelta.log was written
    // beside the program that ran.
    QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList{QFileInfo(program).fileName()});
}

QTEST_GUILESS_MAIN(TestInstallerSettings)
#include "tst_installersettings.moc"
