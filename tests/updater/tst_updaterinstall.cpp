// The install steps: backup name, download address, setting the console
// aside and bringing it back, extraction into the application folder.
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
using zelta::updater::UnzipResult;
namespace updater = zelta::updater;

Q_DECLARE_METATYPE(zelta::updater::UnzipResult)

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
    void setAsideAndRestore_data();
    void setAsideAndRestore();
    void extract_data();
    void extract();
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

void TestUpdaterInstall::setAsideAndRestore_data()
{
    QTest::addColumn<bool>("console");
    QTest::addColumn<bool>("earlierBackup"); // from an update earlier the same day
    QTest::addColumn<bool>("setAside");

    QTest::newRow("console there") << true << false << true;
    QTest::newRow("backup taken already") << true << true << false;
    QTest::newRow("no console") << false << false << false;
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
    if (setAside) {
        QVERIFY(!QFile::exists(installer.consolePath()));
        QCOMPARE(read(installer.backupPath()), QByteArray("console"));
    }
    installer.restoreConsole();
    // The console is where it was, and an earlier backup stays untouched.
    QCOMPARE(read(installer.consolePath()), console ? QByteArray("console") : QByteArray("<missing>"));
    QCOMPARE(QFile::exists(installer.backupPath()), earlierBackup);
    if (earlierBackup)
        QCOMPARE(read(installer.backupPath()), QByteArray("earlier"));
}

void TestUpdaterInstall::extract_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries"); // empty: the archive is not a zip (a 404 leaves it empty)
    QTest::addColumn<QByteArray>("console");      // afterwards
    QTest::addColumn<bool>("backup");             // still there afterwards
    QTest::addColumn<UnzipResult>("result");

    QTest::newRow("archive brings the console")
        << QList<ZipEntry>{ZipEntry{"paket/" + exe("Zelta_POS_Paycell").toUtf8(), "new console"},
                           ZipEntry{"paket/a.txt", "a"}}
        << QByteArray("new console") << true << UnzipResult::Ok;
    QTest::newRow("archive without the console")
        << QList<ZipEntry>{ZipEntry{"paket/a.txt", "a"}} << QByteArray("old console") << false << UnzipResult::Ok;
    QTest::newRow("no archive") << QList<ZipEntry>{} << QByteArray("old console") << false << UnzipResult::NoArchive;
}

void TestUpdaterInstall::extract()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QByteArray, console);
    QFETCH(bool, backup);
    QFETCH(UnzipResult, result);

    updater::Installer installer(m_dir->path(), QDate::currentDate());
    write(installer.consolePath(), "old console");
    write(QDir(m_dir->path()).filePath("a.txt"), "old a");
    QVERIFY(installer.setConsoleAside());
    if (entries.isEmpty())
        write(installer.archivePath(), "");
    else
        QVERIFY(makeZip(installer.archivePath(), entries));

    int questions = 0;
    QCOMPARE(installer.extract([&questions] {
        ++questions;
        return QString();
    }),
             result);
    QCOMPARE(questions, 0);
    QCOMPARE(read(installer.consolePath()), console);
    QCOMPARE(QFile::exists(installer.backupPath()), backup);
    if (!entries.isEmpty()) {
        QCOMPARE(read(QDir(m_dir->path()).filePath("a.txt")), QByteArray("a"));
        QVERIFY(!QFile::exists(QDir(m_dir->path()).filePath("paket")));
        QVERIFY(QFile::exists(installer.archivePath())); // the archive stays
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
    QCOMPARE(installer.extract({}), UnzipResult::Ok);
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
