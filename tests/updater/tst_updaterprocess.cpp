// guncelle-zelta as a whole program, started in an application folder of its
// own the way the console starts it (no arguments).
#include "apppaths.h"
#include "fakeconsole.h"
#include "install.h"
#include "settings/settingsfile.h"
#include "testhttpserver.h"
#include "zipmaker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using zelta::testing::fakeConsoleRecord;
using zelta::testing::fakeConsoleScript;
using zelta::testing::installFakeConsole;
using zelta::testing::TestHttpServer;
using zelta::testing::zipBytes;
using zelta::testing::ZipEntry;
namespace updater = zelta::updater;

class TestUpdaterProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void updatesTheFolder();
    void failedDownloadKeepsTheConsole();

private:
    void startUpdater();
    QByteArray read(const QString &name) const;
    QString consolePath() const { return zelta::programPath(m_dir->path(), zelta::ConsoleProgram); }
    QString backupPath() const { return QDir(m_dir->path()).filePath(updater::backupFileName(QDate::currentDate())); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QProcess> m_updater;
    bool m_setAsideAtRequest = false;
};

void TestUpdaterProcess::init()
{
#ifndef Q_OS_UNIX
    QSKIP("the stand-in console is a shell script");
#endif
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<TestHttpServer>();
    m_setAsideAtRequest = false;
    // The updater works in the folder it runs from.
    QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::UpdaterProgram),
                        zelta::programPath(m_dir->path(), zelta::UpdaterProgram)));
    QVERIFY(installFakeConsole(m_dir->path(), "old console"));
    QVERIFY(zelta::settings::writeValue("ayar", "guncellemeadresi", m_server->url(""),
                                        zelta::settingsFilePath(m_dir->path())));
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
    TestHttpServer::Answer answer = TestHttpServer::inPieces(
        TestHttpServer::head("200 OK", "Content-Length: " + QByteArray::number(archive.size()) + "\r\n") + archive,
        4096, 5);
    answer.onRequest = [this](const QByteArray &) {
        m_setAsideAtRequest = !QFile::exists(consolePath()) && QFile::exists(backupPath());
    };
    m_server->enqueue(answer);
    startUpdater();

    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 10000);
    QVERIFY(m_setAsideAtRequest);
    QVERIFY(m_server->requests().first().startsWith("GET /bayi/zelta-pos-paycell/guncel.zip HTTP/1.0\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(read(QDir(m_dir->path()).filePath("yeni.txt")), QByteArray("yeni"), 15000);
    QTRY_COMPARE(read(consolePath()), fakeConsoleScript("new console"));
    QCOMPARE(read(backupPath()), fakeConsoleScript("old console"));
    QCOMPARE(read(QDir(m_dir->path()).filePath("guncel.zip")), archive);
    // It waits for the done button; the console has not been started.
    QCOMPARE(m_updater->state(), QProcess::Running);
    QVERIFY(fakeConsoleRecord(m_dir->path()).isEmpty());
}

void TestUpdaterProcess::failedDownloadKeepsTheConsole()
{
    TestHttpServer::Answer answer({TestHttpServer::Piece{TestHttpServer::head("404 Not Found")}});
    answer.onRequest = [this](const QByteArray &) {
        m_setAsideAtRequest = !QFile::exists(consolePath()) && QFile::exists(backupPath());
    };
    m_server->enqueue(answer);
    startUpdater();

    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 10000);
    QVERIFY(m_setAsideAtRequest);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(consolePath()) && !QFile::exists(backupPath()), 5000);
    QCOMPARE(read(consolePath()), fakeConsoleScript("old console"));
    QCOMPARE(read(QDir(m_dir->path()).filePath("guncel.zip")), QByteArray());
    QCOMPARE(m_updater->state(), QProcess::Running); // the window stays open with its message
}

QTEST_GUILESS_MAIN(TestUpdaterProcess)
#include "tst_updaterprocess.moc"
