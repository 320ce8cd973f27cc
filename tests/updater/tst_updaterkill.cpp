// guncelle-zelta killed at random moments of an update (bounded trials): the
// next program start must leave the folder wholly old or wholly new, with a
// console that runs, every time. Half of the
// kills land anywhere in the run, half in the moment of unpacking (3 s after
// the archive is complete), where the console is under its backup name.
//   UPDATER_KILL_TRIALS=40 UPDATER_KILL_SEED=7 ctest -R tst_updaterkill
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

QProcess *startUpdater(const QString &folder, QObject *parent)
{
    auto *p = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p->setProcessEnvironment(env);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(zelta::programPath(folder, zelta::UpdaterProgram), {});
    return p;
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
    entries << ZipEntry{"Zelta_POS_Paycell", fakeConsoleScript("new console"), ZipEntry::File, 0755};
    const QByteArray archive = zelta::testing::zipBytes(entries);
    const zelta::testing::TestKey key = zelta::testing::makeTestKey();
    const QByteArray signature = zelta::testing::signDetached(archive, key).toBase64();

    int missingAfterKill = 0;
    int newConsole = 0;
    for (int trial = 0; trial < trials; ++trial) {
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString console = zelta::programPath(folder, zelta::ConsoleProgram);
        const QString settings = zelta::settingsFilePath(folder);
        QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::UpdaterProgram),
                            zelta::programPath(folder, zelta::UpdaterProgram)));
        QVERIFY(installFakeConsole(folder, "old console"));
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
        QProcess *updater = startUpdater(folder, this);
        QVERIFY(updater->waitForStarted());
        qint64 killAt = 0;
        if (trial % 2 == 0) {
            killAt = random.bounded(5500);
            QTest::qWait(int(killAt));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QDir(folder).filePath("guncel.zip")).size() == archive.size(), 30000);
            const int after = 2950 + int(random.bounded(300));
            QTest::qWait(after);
            killAt = clock.elapsed();
        }
        updater->kill();
        updater->waitForFinished();
        delete updater;
        const bool missing = !QFile::exists(console);
        missingAfterKill += missing ? 1 : 0;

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
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(console), qPrintable(where), 30000);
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
    qInfo("%d trials (seed %u): console missing right after the kill in %d, the new console in place in %d", trials,
          seed, missingAfterKill, newConsole);
}

QTEST_GUILESS_MAIN(TestUpdaterKill)
#include "tst_updaterkill.moc"
