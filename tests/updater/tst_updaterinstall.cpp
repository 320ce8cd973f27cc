// The install steps: backup name, download address and bounds, setting the
// console aside and bringing it back, unpacking into the application folder
// with the console put back on every failure.
#include "apppaths.h"
#include "install.h"
#include "settings/settingsfile.h"
#include "zipmaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using zelta::testing::makeZip;
using zelta::testing::ZipEntry;
namespace updater = zelta::updater;

namespace {

QString exe(const QString &name)
{
#ifdef Q_OS_WIN
    return name + ".exe";
#else
    return name;
#endif
}

} // namespace

class TestUpdaterInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void backupFileName_data();
    void backupFileName();
    void downloadAddress_data();
    void downloadAddress();
    void downloadBounds_data();
    void downloadBounds();
    void setAsideAndRestore_data();
    void setAsideAndRestore();
    void install_data();
    void install();
    void programsReplacedWhileRunning();

private:
    QByteArray read(const QString &path) const;
    void write(const QString &path, const QByteArray &data) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUpdaterInstall::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

QByteArray TestUpdaterInstall::read(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestUpdaterInstall::write(const QString &path, const QByteArray &data) const
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

void TestUpdaterInstall::backupFileName_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("name");
    QTest::newRow("5 March 2025") << QDate(2025, 3, 5) << exe("Zelta_POS_Paycell-05-03-2025");
    QTest::newRow("31 December 1999") << QDate(1999, 12, 31) << exe("Zelta_POS_Paycell-31-12-1999");
}

void TestUpdaterInstall::backupFileName()
{
    QFETCH(QDate, date);
    QFETCH(QString, name);
    QCOMPARE(updater::backupFileName(date), name);
    QCOMPARE(updater::Installer(m_dir->path(), date).backupPath(), QDir(m_dir->path()).filePath(name));
}

void TestUpdaterInstall::downloadAddress_data()
{
    QTest::addColumn<QString>("key"); // null: no settings file
    QTest::addColumn<QString>("address");

    const QString path = "/bayi/zelta-pos-paycell/guncel.zip";
    QTest::newRow("no settings file") << QString() << "http://guncelleme.zelta.com.tr" + path;
    QTest::newRow("empty key") << ""
                               << "http://guncelleme.zelta.com.tr" + path;
    QTest::newRow("blank key") << "   "
                               << "http://guncelleme.zelta.com.tr" + path;
    QTest::newRow("server from the key") << "http://127.0.0.1:8080"
                                         << "http://127.0.0.1:8080" + path;
    QTest::newRow("slash at the end") << "http://bayi.example.com.tr/"
                                      << "http://bayi.example.com.tr" + path;
    QTest::newRow("blanks around") << " http://bayi.example.com.tr "
                                   << "http://bayi.example.com.tr" + path;
}

void TestUpdaterInstall::downloadAddress()
{
    QFETCH(QString, key);
    QFETCH(QString, address);
    if (!key.isNull())
        QVERIFY(zelta::settings::writeValue("ayar", "guncellemeadresi", key, zelta::settingsFilePath(m_dir->path())));
    QCOMPARE(updater::downloadAddress(m_dir->path()), address);
}

void TestUpdaterInstall::downloadBounds_data()
{
    QTest::addColumn<QString>("seconds");   // guncelleme_zamanasimi; null: not written
    QTest::addColumn<QString>("megabytes"); // guncelleme_boyutsiniri; null: not written
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<qint64>("sizeLimit");

    const qint64 mb = 1024 * 1024;
    QTest::newRow("defaults") << QString() << QString() << 30000 << 256 * mb;
    QTest::newRow("from the settings") << "5"
                                       << "10" << 5000 << 10 * mb;
    QTest::newRow("blanks around") << " 2 "
                                   << " 1 " << 2000 << 1 * mb;
    QTest::newRow("zero gives the default") << "0"
                                            << "0" << 30000 << 256 * mb;
    QTest::newRow("negative or text gives the default") << "-3"
                                                        << "çok" << 30000 << 256 * mb;
}

void TestUpdaterInstall::downloadBounds()
{
    QFETCH(QString, seconds);
    QFETCH(QString, megabytes);
    QFETCH(int, stallMs);
    QFETCH(qint64, sizeLimit);
    const QString file = zelta::settingsFilePath(m_dir->path());
    if (!seconds.isNull())
        QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_zamanasimi", seconds, file));
    if (!megabytes.isNull())
        QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_boyutsiniri", megabytes, file));
    const updater::DownloadBounds bounds = updater::downloadBounds(m_dir->path());
    QCOMPARE(bounds.stallTimeoutMs, stallMs);
    QCOMPARE(bounds.sizeLimit, sizeLimit);
}

void TestUpdaterInstall::setAsideAndRestore_data()
{
    QTest::addColumn<bool>("console");
    QTest::addColumn<bool>("earlierBackup"); // from an update earlier the same day
    QTest::addColumn<bool>("setAside");

    QTest::newRow("console there") << true << false << true;
    // The console now is the one that ran last: it replaces that backup.
    QTest::newRow("backup taken already") << true << true << true;
    QTest::newRow("no console") << false << false << false;
    QTest::newRow("no console, a backup of today") << false << true << false;
}

void TestUpdaterInstall::setAsideAndRestore()
{
    QFETCH(bool, console);
    QFETCH(bool, earlierBackup);
    QFETCH(bool, setAside);

    updater::Installer installer(m_dir->path(), QDate(2025, 3, 5));
    QCOMPARE(installer.consolePath(), zelta::programPath(m_dir->path(), zelta::ConsoleProgram));
    if (console)
        write(installer.consolePath(), "console");
    if (earlierBackup)
        write(installer.backupPath(), "earlier");

    QCOMPARE(installer.setConsoleAside(), setAside);
    QCOMPARE(installer.consoleSetAside(), setAside);
    if (setAside) {
        QVERIFY(!QFile::exists(installer.consolePath()));
        QCOMPARE(read(installer.backupPath()), QByteArray("console"));
        // Whatever an archive wrote under the console's name gives way.
        write(installer.consolePath(), "half-written console");
    }
    QCOMPARE(installer.restoreConsole(), setAside);
    QCOMPARE(read(installer.consolePath()), console ? QByteArray("console") : QByteArray("<missing>"));
    // A backup this run did not make stays where it is.
    QCOMPARE(QFile::exists(installer.backupPath()), earlierBackup && !setAside);
}

void TestUpdaterInstall::install_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries"); // empty: the archive is not a zip
    QTest::addColumn<QString>("failure");         // a part of the failure's text; empty: success
    QTest::addColumn<QByteArray>("a");            // a.txt afterwards

    const QByteArray console = exe("Zelta_POS_Paycell").toUtf8();
    QTest::newRow("archive brings the console")
        << QList<ZipEntry>{ZipEntry{"paket/" + console, "new console"}, ZipEntry{"paket/a.txt", "a"}} << QString()
        << QByteArray("a");
    // Checked before anything is written: nothing changes.
    QTest::newRow("archive without the console")
        << QList<ZipEntry>{ZipEntry{"paket/a.txt", "a"}} << "güncelleme paketinde " + exe("Zelta_POS_Paycell") + " yok"
        << QByteArray("old a");
    QTest::newRow("not an archive") << QList<ZipEntry>{} << "zip arşivi değil" << QByteArray("old a");
    QByteArray zeros(8 * 1024 * 1024, '\0');
    QTest::newRow("zip bomb") << QList<ZipEntry>{ZipEntry{console, "new console"}, ZipEntry{"a.txt", "a"},
                                                 ZipEntry{"bomba.bin", zeros}}
                              << "bomba.bin şüpheli biçimde sıkıştırılmış" << QByteArray("old a");
    // The console came, then an entry could not be written (a folder holds
    // its name): the console that ran before is the console again.
    QTest::newRow("entry that cannot be written")
        << QList<ZipEntry>{ZipEntry{console, "new console"}, ZipEntry{"a.txt", "a"}, ZipEntry{"klasor", "x"}}
        << "klasor yazılamadı" << QByteArray("a");
}

void TestUpdaterInstall::install()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, failure);
    QFETCH(QByteArray, a);

    updater::Installer installer(m_dir->path(), QDate::currentDate());
    write(installer.consolePath(), "old console");
    write(QDir(m_dir->path()).filePath("a.txt"), "old a");
    QVERIFY(QDir(m_dir->path()).mkdir("klasor"));
    if (entries.isEmpty())
        write(installer.archivePath(), "<html>not found</html>");
    else
        QVERIFY(makeZip(installer.archivePath(), entries));

    int questions = 0;
    const zelta::Status installed = installer.install([&questions] {
        ++questions;
        return QString();
    });
    QCOMPARE(questions, 0);
    QCOMPARE(read(QDir(m_dir->path()).filePath("a.txt")), a);
    QVERIFY(QFile::exists(installer.archivePath())); // the window decides about the archive
    if (failure.isEmpty()) {
        QVERIFY2(installed.ok(), qPrintable(installed.error()));
        QCOMPARE(read(installer.consolePath()), QByteArray("new console"));
        QCOMPARE(read(installer.backupPath()), QByteArray("old console"));
        QVERIFY(!QFile::exists(QDir(m_dir->path()).filePath("paket")));
    } else {
        QVERIFY(!installed.ok());
        QVERIFY2(installed.error().contains(failure), qPrintable(installed.error()));
        QVERIFY(!installed.error().contains('\n'));
        QCOMPARE(read(installer.consolePath()), QByteArray("old console"));
        QVERIFY(!QFile::exists(installer.backupPath()));
    }
}

void TestUpdaterInstall::programsReplacedWhileRunning()
{
    // The console and the updater of the folder run (stand-ins that wait).
    const QString folder = m_dir->path();
    updater::Installer installer(folder, QDate::currentDate());
    const QString updaterPath = zelta::programPath(folder, zelta::UpdaterProgram);
    installer.setRunningProgram(updaterPath);
    const QString standIn = QDir(QCoreApplication::applicationDirPath()).filePath(exe("running-program"));
    const QByteArray program = read(standIn);
    QVERIFY2(program != "<missing>", qPrintable(standIn));
    QProcess console;
    QProcess updaterProcess;
    for (auto [process, path] :
         {std::pair{&console, installer.consolePath()}, std::pair{&updaterProcess, updaterPath}}) {
        QVERIFY(QFile::copy(standIn, path));
        process->start(path, {"60"});
        QVERIFY2(process->waitForStarted(), qPrintable(process->errorString()));
    }
#ifdef Q_OS_WIN
    // What the steps below are for: Windows refuses to write over the file
    // of a running program.
    QFile running(updaterPath);
    QVERIFY(!running.open(QIODevice::WriteOnly | QIODevice::Append));
#endif

    // A running console is set aside (renamed, which Windows allows).
    QVERIFY(installer.setConsoleAside());
    QVERIFY(!QFile::exists(installer.consolePath()));
    QCOMPARE(read(installer.backupPath()), program);

    QVERIFY(makeZip(installer.archivePath(), {ZipEntry{"paket/" + exe("Zelta_POS_Paycell").toUtf8(), "new console"},
                                              ZipEntry{"paket/" + exe("guncelle-zelta").toUtf8(), "new updater"}}));
    const zelta::Status installed = installer.install({});
    QVERIFY2(installed.ok(), qPrintable(installed.error()));
    QCOMPARE(read(installer.consolePath()), QByteArray("new console"));
    QCOMPARE(read(updaterPath), QByteArray("new updater"));
    QCOMPARE(console.state(), QProcess::Running);
    QCOMPARE(updaterProcess.state(), QProcess::Running);

    // The old updater stays set aside while it runs from it on Windows, which
    // refuses to delete it; the next start deletes it.
#ifdef Q_OS_WIN
    const bool leftOver = true;
#else
    const bool leftOver = false;
#endif
    const QString setAside = updaterPath + ".eski";
    QCOMPARE(read(setAside), leftOver ? program : QByteArray("<missing>"));
    updaterProcess.kill();
    QVERIFY(updaterProcess.waitForFinished());
    QCOMPARE(installer.removeSetAsideUpdater(), leftOver);
    QVERIFY(!QFile::exists(setAside));
    QCOMPARE(read(updaterPath), QByteArray("new updater"));
    console.kill();
    QVERIFY(console.waitForFinished());
}

QTEST_GUILESS_MAIN(TestUpdaterInstall)
#include "tst_updaterinstall.moc"
