// guncelle-zelta as a whole program, started in an application folder of its
// own the way the console starts it (no arguments).
#include "apppaths.h"
#include "fakeconsole.h"
#include "foldersnapshot.h"
#include "install.h"
#include "settings/settingsfile.h"
#include "scriptedhttpserver.h"
#include "testsigning.h"
#include "updaterecovery.h"
#include "zipmaker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using zelta::testing::fakeConsoleRecord;
using zelta::testing::fakeConsoleScript;
using zelta::testing::installFakeConsole;
using zelta::testing::ScriptedHttpServer;
using zelta::testing::signDetached;
using zelta::testing::zipBytes;
using zelta::testing::ZipEntry;
namespace updater = zelta::updater;

namespace {

// How long a test waits for what must come: generous, for a loaded machine.
constexpr int Patience = 30000;

} // namespace

class TestUpdaterProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void updatesTheFolder();
    void failedDownloadKeepsTheConsole();
    void startGivesTheConsoleBack_data();
    void startGivesTheConsoleBack();
    void exporterGivesTheConsoleBack();
    void exporterUndoesAHalfDoneUpdate();
    void oneUpdaterAtATime_data();
    void oneUpdaterAtATime();

private:
    void startUpdater();
    QByteArray read(const QString &name) const;
    QString consolePath() const { return zelta::programPath(m_dir->path(), zelta::ConsoleProgram); }
    // A console backup of the day `date` in the application folder.
    QString backupPath(const QDate &date) const { return QDir(m_dir->path()).filePath(updater::backupFileName(date)); }
    // The names of the console backups in the application folder, whatever their day.
    QStringList consoleBackups() const;
    // The programs' log in the application folder.
    QByteArray log() const { return read(QDir(m_dir->path()).filePath("zelta.log")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<QProcess> m_updater;
    bool m_setAsideAtRequest = false;
    zelta::testing::TestKey m_key = zelta::testing::makeTestKey();
};

void TestUpdaterProcess::init()
{
#ifndef Q_OS_UNIX
    QSKIP("the stand-in console is a shell script");
#endif
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<ScriptedHttpServer>();
    m_setAsideAtRequest = false;
    // The updater works in the folder it runs from.
    QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::UpdaterProgram),
                        zelta::programPath(m_dir->path(), zelta::UpdaterProgram)));
    QVERIFY(installFakeConsole(m_dir->path(), "old console"));
    const QString settings = zelta::settingsFilePath(m_dir->path());
    QVERIFY(zelta::settings::writeValue("ayar", "guncellemeadresi", m_server->url(""), settings));
    QString why;
    if (!zelta::testing::trustAsInstalled(m_dir->path(), m_key, &why))
        QSKIP(qPrintable(why));
}

void TestUpdaterProcess::cleanup()
{
    if (m_updater) {
        m_updater->kill();
        m_updater->waitForFinished();
        m_updater.reset();
    }
}

void TestUpdaterProcess::startUpdater()
{
    m_updater = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    m_updater->setProcessEnvironment(env);
    m_updater->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_updater->setWorkingDirectory(QDir::tempPath()); // not the application folder
    m_updater->start(zelta::programPath(m_dir->path(), zelta::UpdaterProgram), {});
    QVERIFY(m_updater->waitForStarted());
}

QStringList TestUpdaterProcess::consoleBackups() const
{
    QStringList backups;
    for (const QString &name : QDir(m_dir->path()).entryList(QDir::Files)) {
        if (zelta::consoleBackupDate(name))
            backups << name;
    }
    return backups;
}

QByteArray TestUpdaterProcess::read(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestUpdaterProcess::updatesTheFolder()
{
    const QByteArray archive =
        zipBytes({ZipEntry{"paket/Zelta_POS_Paycell", fakeConsoleScript("new console"), ZipEntry::File, 0755},
                  ZipEntry{"paket/yeni.txt", "yeni"}});
    ScriptedHttpServer::Answer answer = ScriptedHttpServer::inPieces(
        ScriptedHttpServer::head("200 OK", "Content-Length: " + QByteArray::number(archive.size()) + "\r\n") + archive,
        4096, 5);
    answer.onRequest = [this](const QByteArray &) {
        m_setAsideAtRequest = !QFile::exists(consolePath()) || !consoleBackups().isEmpty();
    };
    const QByteArray signature = signDetached(archive, m_key);
    m_server->enqueue(
        ScriptedHttpServer::Answer({ScriptedHttpServer::Piece{ScriptedHttpServer::head("200 OK") + signature}}));
    m_server->enqueue(answer);
    const QDate firstDay = QDate::currentDate();
    startUpdater();

    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 2, Patience);
    QVERIFY(!m_setAsideAtRequest); // the console stays in place while downloading
    QVERIFY(m_server->requests().first().startsWith("GET /bayi/zelta-pos-paycell/guncel.zip.sig HTTP/1.0\r\n"));
    QVERIFY(m_server->requests().last().startsWith("GET /bayi/zelta-pos-paycell/guncel.zip HTTP/1.0\r\n"));
    // The install has ended once the log says so (its last step keeps the backup).
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("güncelleme kuruldu"), Patience);
    const QDate lastDay = QDate::currentDate();
    QCOMPARE(read(QDir(m_dir->path()).filePath("yeni.txt")), QByteArray("yeni"));
    QCOMPARE(read(consolePath()), fakeConsoleScript("new console"));
    // The backup is named by the updater's day, which may have turned
    // meanwhile.
    const QStringList backups = consoleBackups();
    QCOMPARE(backups.size(), 1);
    const QDate backupDay = *zelta::consoleBackupDate(backups.first());
    QVERIFY2(backupDay >= firstDay && backupDay <= lastDay, qPrintable(backups.first()));
    QCOMPARE(read(backupPath(backupDay)), fakeConsoleScript("old console"));
    QCOMPARE(read(QDir(m_dir->path()).filePath("guncel.zip")), archive);
    // It waits for the done button; the console has not been started.
    QCOMPARE(m_updater->state(), QProcess::Running);
    QVERIFY(fakeConsoleRecord(m_dir->path()).isEmpty());
}

void TestUpdaterProcess::failedDownloadKeepsTheConsole()
{
    ScriptedHttpServer::Answer answer({ScriptedHttpServer::Piece{ScriptedHttpServer::head("404 Not Found")}});
    answer.onRequest = [this](const QByteArray &) {
        m_setAsideAtRequest = !QFile::exists(consolePath()) || !consoleBackups().isEmpty();
    };
    m_server->enqueue(ScriptedHttpServer::Answer(
        {ScriptedHttpServer::Piece{ScriptedHttpServer::head("200 OK") + QByteArray(64, 's')}}));
    m_server->enqueue(answer);
    startUpdater();

    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 2, Patience);
    QVERIFY(!m_setAsideAtRequest);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("güncelleme yapılamadı: sunucuda güncelleme dosyası yok (404)"), Patience);
    QVERIFY(!QFile::exists(QDir(m_dir->path()).filePath("guncel.zip")));
    QCOMPARE(read(consolePath()), fakeConsoleScript("old console"));
    QVERIFY(consoleBackups().isEmpty());
    QCOMPARE(m_updater->state(), QProcess::Running); // the window stays open with its message
}

void TestUpdaterProcess::startGivesTheConsoleBack_data()
{
    QTest::addColumn<QStringList>("backups"); // dates (dd-MM-yyyy) of backups left beside a missing console
    QTest::addColumn<QString>("restored");    // the one that is the console again; empty: none

    // The newest by the date in its name, whatever day it is today.
    QTest::newRow("backup of an earlier day") << QStringList{"05-03-2025"} << "05-03-2025";
    QTest::newRow("newest of several") << QStringList{"31-12-2024", "05-03-2025", "28-02-2025"} << "05-03-2025";
    QTest::newRow("newest across years") << QStringList{"01-01-2026", "31-12-2025"} << "01-01-2026";
    QTest::newRow("no backup") << QStringList{} << QString();
}

void TestUpdaterProcess::startGivesTheConsoleBack()
{
    QFETCH(QStringList, backups);
    QFETCH(QString, restored);
    const QByteArray console = read(consolePath());
    QVERIFY(QFile::remove(consolePath()));
    for (const QString &date : backups) {
        QFile f(QDir(m_dir->path()).filePath(updater::backupFileName(QDate::fromString(date, "dd-MM-yyyy"))));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(console + "# " + date.toUtf8() + "\n");
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
    }
    // Nothing answers: this updater fails at once, after its start.
    m_server.reset();
    startUpdater();
    // The console is given back, if at all, before the update starts.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("güncelleme başladı: "), Patience);
    if (restored.isEmpty()) {
        QVERIFY(!QFile::exists(consolePath()));
        QVERIFY2(log().contains(" yok ve yedeği de yok"), log().constData());
        return;
    }
    QVERIFY(QFile::exists(consolePath()));
    QVERIFY(read(consolePath()).endsWith("# " + restored.toUtf8() + "\n"));
    QCOMPARE(QDir(m_dir->path()).entryList({"Zelta_POS_Paycell-*"}).size(), backups.size() - 1);
    // It runs.
    QProcess started;
    started.start(consolePath(), {"gonder"});
    QVERIFY(started.waitForFinished(Patience));
    QVERIFY(fakeConsoleRecord(m_dir->path()).startsWith("old console\n1:gonder\n"));
}

void TestUpdaterProcess::exporterGivesTheConsoleBack()
{
    // The exporter is what the till starts most: at its start the newest
    // backup becomes the console again, and the log says so.
    const QString folder = m_dir->path();
    QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::ExporterProgram),
                        zelta::programPath(folder, zelta::ExporterProgram)));
    const QString newest = backupPath(QDate(2025, 3, 5));
    const QString older = backupPath(QDate(2025, 2, 1));
    QVERIFY(QFile::rename(consolePath(), newest));
    QVERIFY(QFile::copy(newest, older));
    const QString settings = zelta::settingsFilePath(folder);
    QVERIFY(zelta::settings::writeValue("ayar", "adisyondosyasi", QDir(folder).filePath("yok/adisyon.txt"), settings));
    QVERIFY(
        zelta::settings::writeValue("ayar", "restoranayardosyasi", QDir(folder).filePath("yok/ayar.txt"), settings));
    // The ticket file is not there: no notice of it at this till (the
    // exporter would start the console to show one).
    QVERIFY(zelta::settings::writeValue("ayar", "uyarisuresi", "0", settings));
    QProcess exporter;
    exporter.setProcessChannelMode(QProcess::MergedChannels);
    exporter.start(zelta::programPath(folder, zelta::ExporterProgram), {});
    QVERIFY(exporter.waitForFinished(30000));
    QCOMPARE(read(consolePath()), fakeConsoleScript("old console"));
    QVERIFY(!QFile::exists(newest));
    QVERIFY(QFile::exists(older));
    QVERIFY2(read(QDir(folder).filePath("zelta.log")).contains(" yoktu; ")
                 && read(QDir(folder).filePath("zelta.log")).contains(" yedeğinden geri yüklendi"),
             qPrintable(read(QDir(folder).filePath("zelta.log"))));
}

void TestUpdaterProcess::exporterUndoesAHalfDoneUpdate()
{
    // An update killed in the middle of moving its files into place (after
    // yeni.txt came and the console was kept aside, before the new one took
    // its place, the old one still there): the exporter's start takes it
    // back, and the folder is wholly old again.
    const QString folder = m_dir->path();
    QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::ExporterProgram),
                        zelta::programPath(folder, zelta::ExporterProgram)));
    const QString settings = zelta::settingsFilePath(folder);
    QVERIFY(zelta::settings::writeValue("ayar", "adisyondosyasi", QDir(folder).filePath("yok/adisyon.txt"), settings));
    QVERIFY(
        zelta::settings::writeValue("ayar", "restoranayardosyasi", QDir(folder).filePath("yok/ayar.txt"), settings));
    // The ticket file is not there: no notice of it at this till (the
    // exporter would start the console to show one).
    QVERIFY(zelta::settings::writeValue("ayar", "uyarisuresi", "0", settings));
    {
        QFile archive(QDir(folder).filePath("guncel.zip"));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.write(
            zipBytes({ZipEntry{"Zelta_POS_Paycell", fakeConsoleScript("new console")}, ZipEntry{"yeni.txt", "yeni"}}));
    }
    const zelta::testing::FolderSnapshot before = zelta::testing::snapshotFolder(folder, {"guncel.zip"});
    QProcess step;
    step.start(QDir(ZELTA_TEST_BIN_DIR).filePath("install-step"), {folder, "4"});
    QVERIFY(step.waitForFinished(30000));
    QCOMPARE(step.exitCode(), 9);
    QVERIFY(QFile::exists(QDir(folder).filePath("guncelleme-gunlugu.txt")));
    QCOMPARE(read(consolePath()), before.value("Zelta_POS_Paycell"));
    QCOMPARE(read(QDir(folder).filePath("yeni.txt")), QByteArray("yeni"));

    QProcess exporter;
    exporter.setProcessChannelMode(QProcess::MergedChannels);
    exporter.start(zelta::programPath(folder, zelta::ExporterProgram), {});
    QVERIFY(exporter.waitForFinished(30000));
    const zelta::testing::FolderSnapshot after = zelta::testing::snapshotFolder(folder, {"guncel.zip"});
    QVERIFY2(after == before, qPrintable(zelta::testing::snapshotDifferences(before, after)));
    QVERIFY2(read(QDir(folder).filePath("zelta.log")).contains("yarım kalan güncelleme geri alındı"),
             qPrintable(read(QDir(folder).filePath("zelta.log"))));
}

void TestUpdaterProcess::oneUpdaterAtATime_data()
{
    QTest::addColumn<bool>("replacedItself");
    QTest::newRow("the first one runs from its file") << false;
    // As after an archive that brought a new updater: the running one's file
    // was set aside and deleted, and a new file has the updater's name.
    QTest::newRow("the first one replaced its own file") << true;
}

void TestUpdaterProcess::oneUpdaterAtATime()
{
    QFETCH(bool, replacedItself);
    // The first updater waits for a server that never answers, holding its lock.
    ScriptedHttpServer::Answer silent;
    silent.close = false;
    m_server->enqueue(silent);
    startUpdater();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, Patience);
    const QString updaterFile = zelta::programPath(m_dir->path(), zelta::UpdaterProgram);
    if (replacedItself) {
        QVERIFY(QFile::rename(updaterFile, updaterFile + ".eski"));
        QVERIFY(QFile::copy(updaterFile + ".eski", updaterFile));
        QVERIFY(QFile::remove(updaterFile + ".eski"));
    }
    // Meanwhile a missing console is left to it, and a second updater ends.
    const QString backup = backupPath(QDate(2025, 3, 5));
    QVERIFY(QFile::rename(consolePath(), backup));
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(zelta::programPath(m_dir->path(), zelta::UpdaterProgram), {});
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("başka bir güncelleme sürüyor; bu güncelleyici kapanıyor"), Patience);
    // Its message box waits for a click: it is ended here.
    QCOMPARE(second.state(), QProcess::Running);
    second.kill();
    second.waitForFinished();
    QVERIFY(!QFile::exists(consolePath()));
    QVERIFY2(!log().contains("yedeğinden geri yüklendi"), log().constData());
    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY(QFile::rename(backup, consolePath()));
}

QTEST_GUILESS_MAIN(TestUpdaterProcess)
#include "tst_updaterprocess.moc"
