// The local store when its file or its disk lets it down: a full disk, a
// file that cannot be written, a file deleted between runs. Each gives a
// clear error and never leaves half a receipt.
#include "apppaths.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString Appender = QStringLiteral(ZELTA_TEST_BIN_DIR "/store-appender");

// Runs store-appender on `folder`; its exit code and what it wrote to
// standard error. `limitBytes` caps the size of any file it writes (a full
// disk, as far as it can tell); `asNobody` runs it as an unprivileged user.
std::pair<int, QString> append(const QString &folder, int count, const QString &tag, qint64 limitBytes = 0,
                               bool asNobody = false)
{
    QProcess p;
    if (limitBytes > 0) {
        p.setChildProcessModifier([limitBytes] {
            std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails instead of ending the process
            const rlimit limit{rlim_t(limitBytes), rlim_t(limitBytes)};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    const QStringList arguments{folder, QString::number(count), tag};
    if (asNobody)
        p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", Appender} + arguments);
    else
        p.start(Appender, arguments);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// Whether every receipt of the store has exactly its lines (store-appender
// gives receipt N N % 2 + 1 lines) and the file is sound; the number of
// receipts.
int checkWhole(const QString &folder)
{
    int receipts = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(zelta::storeFilePath(folder));
        if (!db.open())
            return -1;
        QSqlQuery q(db);
        q.exec("PRAGMA integrity_check");
        if (!q.next() || q.value(0).toString() != "ok")
            return -1;
        q.exec("SELECT f.yazilimid, (SELECT COUNT(*) FROM fisdetayi d WHERE d.order_code = f.order_code)"
               " FROM fis f");
        receipts = 0;
        while (q.next()) {
            const int n = q.value(0).toString().section('-', -1).toInt();
            if (q.value(1).toInt() != n % 2 + 1)
                receipts = -1000000;
            ++receipts;
        }
        q.exec(
            "SELECT COUNT(*) FROM fisdetayi d WHERE NOT EXISTS (SELECT 1 FROM fis f WHERE f.order_code = d.order_code)");
        if (!q.next() || q.value(0).toInt() != 0)
            receipts = -1000000;
    }
    QSqlDatabase::removeDatabase("check");
    return receipts;
}

} // namespace

class TestStoreFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullDisk();
    void fileCannotBeWritten();
    void deletedBetweenRuns();
};

void TestStoreFaults::fullDisk()
{
    QTemporaryDir dir;
    QCOMPARE(append(dir.path(), 5, "before").first, 0);
    const qint64 size = QFileInfo(zelta::storeFilePath(dir.path())).size();

    // Room for a few more pages only: the appender runs out of disk.
    const auto [code, errors] = append(dir.path(), 3000, "full", size + 48 * 1024);
    QCOMPARE(code, 1);
    QVERIFY2(errors.contains("not written") && (errors.contains("full") || errors.contains("I/O")),
             qPrintable(errors.left(500)));

    // What was written is whole; nothing is half-written.
    const int receipts = checkWhole(dir.path());
    QVERIFY2(receipts >= 5, qPrintable(QString::number(receipts)));
    QVERIFY(receipts < 3005);

    // With room again, the store goes on.
    QCOMPARE(append(dir.path(), 3, "after").first, 0);
    QCOMPARE(checkWhole(dir.path()), receipts + 3);
}

void TestStoreFaults::fileCannotBeWritten()
{
    QTemporaryDir dir;
    QCOMPARE(append(dir.path(), 4, "kept").first, 0);
    const QString store = zelta::storeFilePath(dir.path());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(store, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    // Root writes wherever it likes: the appender runs as an ordinary user.
    const bool asNobody = geteuid() == 0;
    const auto [code, errors] = append(dir.path(), 2, "refused", 0, asNobody);
    QCOMPARE(code, 1);
    QVERIFY2(errors.contains("readonly") || errors.contains("read-only") || errors.contains("cannot")
                 || errors.contains("unable to open"),
             qPrintable(errors));
    QVERIFY(!errors.isEmpty());

    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(checkWhole(dir.path()), 4);
}

void TestStoreFaults::deletedBetweenRuns()
{
    // A store deleted between runs (its write-ahead log left behind, from a
    // run that did not end cleanly) is made anew, empty: nothing of the old
    // log is taken for the new file's content.
    QTemporaryDir dir;
    const QString store = zelta::storeFilePath(dir.path());
    QByteArray staleLog;
    {
        QCOMPARE(append(dir.path(), 3, "old").first, 0);
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
        db.setDatabaseName(store);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA wal_autocheckpoint=0"));
        QVERIFY(q.exec("UPDATE fis SET note = 'in the log only'"));
        QFile wal(store + "-wal");
        QVERIFY(wal.open(QIODevice::ReadOnly));
        staleLog = wal.readAll();
        QVERIFY(!staleLog.isEmpty());
    }
    QSqlDatabase::removeDatabase("holder");
    for (const QString &name : QDir(dir.path()).entryList({"Paycell.mdb*"}, QDir::Files))
        QVERIFY(QFile::remove(dir.filePath(name)));
    {
        QFile wal(store + "-wal");
        QVERIFY(wal.open(QIODevice::WriteOnly));
        wal.write(staleLog);
    }

    {
        auto fresh = zelta::store::Store::open(dir.path());
        QVERIFY2(fresh, qPrintable(fresh.error()));
        const auto newest = fresh->newestUnsentReceipt();
        QVERIFY2(newest, qPrintable(newest.error()));
        QVERIFY(!newest->has_value());
    }
    QCOMPARE(checkWhole(dir.path()), 0);
    QCOMPARE(append(dir.path(), 2, "new").first, 0);
    QCOMPARE(checkWhole(dir.path()), 2);
}

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
