// guncelle-zelta killed at random moments of an update (bounded trials), its
// renames and links made slow (UPDATER_KILL_SLOW_MS each, 40 by default): right
// after the kill every program of the folder starts (the restaurant program
// may start the exporter at any moment), and the next program start leaves
// the folder wholly old or wholly new, with a console that runs, every time.
// A quarter of the kills land anywhere in the run, a quarter in the moment of
// unpacking (3 s after the archive is complete), a quarter anywhere in the
// move of the new files into place, a quarter right after the exporter's or
// the console's old file went aside.
//   UPDATER_KILL_TRIALS=40 UPDATER_KILL_SEED=7 ctest -R tst_updaterkill
#include "apppaths.h"
#include "fakeconsole.h"
#include "foldersnapshot.h"
#include "install.h"
#include "settings/settingsfile.h"
#include "stagedupdate.h"
#include "scriptedhttpserver.h"
#include "testsigning.h"
#include "updaterecovery.h"
#include "zipmaker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using zelta::testing::fakeConsoleRecord;
using zelta::testing::fakeConsoleScript;
using zelta::testing::installFakeConsole;
using zelta::testing::ScriptedHttpServer;
using zelta::testing::ZipEntry;

class TestUpdaterKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedAtRandomMoments();
};

namespace {

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The name a console backup has in programFiles(), whatever day the updater
// named it after (the day may turn during a trial).
constexpr char ConsoleBackup[] = "<console backup>";

// The folder's files that an update may touch: without the settings file
// (rewritten between the runs), what a download leaves, lock files and the
// stand-in console's record.
zelta::testing::FolderSnapshot programFiles(const QString &folder)
{
    zelta::testing::FolderSnapshot files =
        zelta::testing::snapshotFolder(folder, {"Mfd.dll", "guncel.zip", "guncel.zip.sig", "console-started.txt"});
    files.removeIf([](const auto &file) { return file.key().endsWith(".lock"); });
    const QStringList names = files.keys();
    for (const QString &name : names) {
        if (zelta::consoleBackupDate(name))
            files.insert(ConsoleBackup, files.take(name));
    }
    return files;
}

QProcess *startUpdater(const QString &folder, QObject *parent, int slowRenameMs = 0)
{
    auto *p = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (slowRenameMs > 0) {
        env.insert("LD_PRELOAD", QDir(ZELTA_TEST_BIN_DIR).filePath("libslowrename.so"));
        env.insert("SLOW_RENAME_MS", QString::number(slowRenameMs));
    }
    p->setProcessEnvironment(env);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(zelta::programPath(folder, zelta::UpdaterProgram), {});
    return p;
}

// Runs the program at `path` (a stand-in script that records its start) and
// tells what it recorded; empty when it did not start or failed.
QByteArray startedAs(const QString &folder, const QString &path)
{
    QFile::remove(zelta::testing::fakeConsoleRecordPath(folder));
    QProcess run;
    run.start(path, {"gonder"});
    if (!run.waitForFinished(30000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return {};
    return fakeConsoleRecord(folder).split('\n').value(0);
}

bool installFakeProgram(const QString &folder, const char *program, const QByteArray &mark)
{
    QFile f(zelta::programPath(folder, program));
    if (!f.open(QIODevice::WriteOnly) || f.write(fakeConsoleScript(mark)) < 0)
        return false;
    f.close();
    return f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

} // namespace

void TestUpdaterKill::killedAtRandomMoments()
{
#ifndef Q_OS_UNIX
    QSKIP("the stand-in console is a shell script");
#endif
    const int trials =
        qEnvironmentVariableIsSet("UPDATER_KILL_TRIALS") ? qEnvironmentVariableIntValue("UPDATER_KILL_TRIALS") : 20;
    const quint32 seed = qEnvironmentVariableIsSet("UPDATER_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("UPDATER_KILL_SEED"))
                             : 15;
    const int slowMs =
        qEnvironmentVariableIsSet("UPDATER_KILL_SLOW_MS") ? qEnvironmentVariableIntValue("UPDATER_KILL_SLOW_MS") : 40;
    QVERIFY(QFile::exists(QDir(ZELTA_TEST_BIN_DIR).filePath("libslowrename.so")));
    QRandomGenerator random(seed);

    // 32 MB that take a while to unpack, and the console last: while they are
    // written, the console is under its backup name.
    QList<ZipEntry> entries;
    for (int i = 0; i < 32; ++i) {
        QByteArray data(1024 * 1024, Qt::Uninitialized);
        for (qsizetype j = 0; j < data.size(); ++j)
            data[j] = char(random.generate());
        entries << ZipEntry{"veri" + QByteArray::number(i) + ".bin", data};
    }
    entries << ZipEntry{"yazarkasa", fakeConsoleScript("new exporter"), ZipEntry::File, 0755};
    entries << ZipEntry{"Zelta_POS_Paycell", fakeConsoleScript("new console"), ZipEntry::File, 0755};
    const QByteArray archive = zelta::testing::zipBytes(entries);
    const zelta::testing::TestKey key = zelta::testing::makeTestKey();
    const QByteArray signature = zelta::testing::signDetached(archive, key).toBase64();

    int missingAfterKill = 0;
    int newConsole = 0;
    int killedInMove = 0;
    for (int trial = 0; trial < trials; ++trial) {
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString console = zelta::programPath(folder, zelta::ConsoleProgram);
        const QString settings = zelta::settingsFilePath(folder);
        QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::UpdaterProgram),
                            zelta::programPath(folder, zelta::UpdaterProgram)));
        QVERIFY(installFakeConsole(folder, "old console"));
        QVERIFY(installFakeProgram(folder, zelta::ExporterProgram, "old exporter"));
        const QString exporter = zelta::programPath(folder, zelta::ExporterProgram);
        const QString updaterFile = zelta::programPath(folder, zelta::UpdaterProgram);
        {
            QFile store(zelta::storeFilePath(folder));
            QVERIFY(store.open(QIODevice::WriteOnly));
            store.write("receipts");
        }
        ScriptedHttpServer server;
        QVERIFY(zelta::settings::writeValue("ayar", "guncellemeadresi", server.url(""), settings));
        QString why;
        if (!zelta::testing::trustAsInstalled(folder, key, &why))
            QSKIP(qPrintable(why));
        server.enqueue(
            ScriptedHttpServer::Answer({ScriptedHttpServer::Piece{ScriptedHttpServer::head("200 OK") + signature}}));
        server.enqueue(ScriptedHttpServer::inPieces(
            ScriptedHttpServer::head("200 OK", "Content-Length: " + QByteArray::number(archive.size()) + "\r\n")
                + archive,
            256 * 1024, 20));

        const zelta::testing::FolderSnapshot old = programFiles(folder);
        zelta::testing::FolderSnapshot updated = old;
        for (const ZipEntry &entry : std::as_const(entries))
            updated.insert(QString::fromUtf8(entry.name), entry.data);
        updated.insert(ConsoleBackup, old.value("Zelta_POS_Paycell"));

        QElapsedTimer clock;
        clock.start();
        QProcess *updater = startUpdater(folder, this, slowMs);
        QVERIFY(updater->waitForStarted());
        qint64 killAt = 0;
        if (trial % 4 == 0) {
            killAt = random.bounded(5500);
            QTest::qWait(int(killAt));
        } else if (trial % 4 == 1) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QDir(folder).filePath("guncel.zip")).size() == archive.size(), 30000);
            const int after = 2950 + int(random.bounded(300));
            QTest::qWait(after);
            killAt = clock.elapsed();
        } else {
            // Inside the move: from its journal on, for about as long as its
            // renames take.
            const QString journal = zelta::updateJournalPath(folder);
            QElapsedTimer waited;
            waited.start();
            // (The stand-in server answers from this thread's event loop.)
            while (!QFile::exists(journal) && updater->state() == QProcess::Running && waited.elapsed() < 60000)
                QTest::qWait(1);
            QVERIFY2(QFile::exists(journal),
                     qPrintable("the move never started: " + read(QDir(folder).filePath("zelta.log")).right(2000)));
            ++killedInMove;
            if (trial % 4 == 2) {
                QTest::qWait(int(random.bounded(unsigned(slowMs * (int(entries.size()) + 4)))));
            } else {
                // Right after a program's old file went aside: the moment
                // in which its name could be missing.
                const QDir aside(zelta::updateAsidePath(folder));
                const QString name = trial % 8 == 3 ? "yazarkasa" : "Zelta_POS_Paycell";
                while (!aside.exists(name) && updater->state() == QProcess::Running && waited.elapsed() < 60000)
                    QTest::qWait(1);
                QTest::qWait(int(random.bounded(unsigned(2 * slowMs))));
            }
            killAt = clock.elapsed();
        }
        updater->kill();
        updater->waitForFinished();
        delete updater;
        const bool missing = !QFile::exists(console);
        missingAfterKill += missing ? 1 : 0;

        // Right after the kill, before any program put the folder right,
        // every program of the folder starts, old or new.
        const QString killed = QString("trial %1, killed after %2 ms").arg(trial).arg(killAt);
        const QByteArray exporterRan = startedAs(folder, exporter);
        QVERIFY2(exporterRan == "old exporter" || exporterRan == "new exporter",
                 qPrintable(killed + ": the exporter did not start"));
        const QByteArray consoleRan = startedAs(folder, console);
        QVERIFY2(consoleRan == "old console" || consoleRan == "new console",
                 qPrintable(killed + ": the console did not start"));
        QVERIFY2(QFileInfo(updaterFile).isExecutable(), qPrintable(killed + ": the updater is missing"));

        // The next program start: an updater whose server is gone (it gives
        // the console back at once and then fails its download).
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        QVERIFY(zelta::settings::writeValue("ayar", "guncellemeadresi",
                                            QString("http://127.0.0.1:%1").arg(closed.serverPort()), settings));
        closed.close();
        QProcess *next = startUpdater(folder, this);
        QVERIFY(next->waitForStarted());
        const QString where =
            QString("trial %1, killed after %2 ms%3").arg(trial).arg(killAt).arg(missing ? ", console missing" : "");
        // The console is there all the time now: what tells that the start
        // has put the folder right is that nothing of the update is left.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(console) && !zelta::hasUpdateLeftovers(folder), qPrintable(where),
                                  30000);
        QTest::qWait(300);
        next->kill();
        next->waitForFinished();
        delete next;

        const zelta::testing::FolderSnapshot after = programFiles(folder);
        QVERIFY2(after == old || after == updated,
                 qPrintable(where + ", neither old nor new:\n"
                            + zelta::testing::snapshotDifferences(after.size() > old.size() ? updated : old, after)));

        // A console that runs, and the till's store as it was.
        QVERIFY2(QFileInfo(console).isExecutable(), qPrintable(where));
        QProcess run;
        run.start(console, {"gonder"});
        QVERIFY2(run.waitForFinished(30000) && run.exitCode() == 0, qPrintable(where));
        const QByteArray record = fakeConsoleRecord(folder);
        QVERIFY2(record.startsWith("old console\n1:gonder\n") || record.startsWith("new console\n1:gonder\n"),
                 qPrintable(where + ": " + record));
        newConsole += record.startsWith("new console") ? 1 : 0;
        QCOMPARE(read(zelta::storeFilePath(folder)), QByteArray("receipts"));
    }
    qInfo("%d trials (seed %u, renames %d ms slower, %d killed inside the move): console missing right after the "
          "kill in %d, the new console in place in %d",
          trials, seed, slowMs, killedInMove, missingAfterKill, newConsole);
    QCOMPARE(missingAfterKill, 0);
}

QTEST_GUILESS_MAIN(TestUpdaterKill)
#include "tst_updaterkill.moc"
