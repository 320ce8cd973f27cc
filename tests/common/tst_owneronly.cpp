// The till's own files are readable by their owner only, also when they were
// there before with wider permissions: each way a program opens one tightens
// it (POSIX).
#include "apppaths.h"
#include "log/log.h"
#include "settings/settingsfile.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Each row widens the permissions of files it makes, runs one way of opening them, then lists the
// files that must be left with the owner's permissions alone.
class TestOwnerOnly : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesMadeBeforeAreTightened_data();
    void filesMadeBeforeAreTightened();
};

namespace {

using Action = std::function<void(const QString &folder)>;

// Owner read and write, with group and others allowed to read; the checks mask out OwnerOnly and
// expect nothing left over.
constexpr QFile::Permissions Open0644 =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ReadUser | QFile::WriteUser;
constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

// A failing QVERIFY here only returns from this helper, so the caller carries on.
void makeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(QFile::setPermissions(path, Open0644));
}

} // namespace

void TestOwnerOnly::filesMadeBeforeAreTightened_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<Action>("action");

    const auto settings = [](const QString &folder) { return zelta::settingsFilePath(folder); };
    QTest::newRow("settings file read") << QStringList{"Mfd.dll"} << Action([settings](const QString &folder) {
        makeFile(settings(folder), "[ayar]\nPaycell_merchant_id=42\n");
        QCOMPARE(zelta::settings::readValue("ayar", "Paycell_merchant_id", settings(folder)), QString("42"));
    });
    // readSection's keys are looked up in lower case, though the file spells the key
    // Paycell_merchant_id.
    QTest::newRow("settings file section read") << QStringList{"Mfd.dll"} << Action([settings](const QString &folder) {
        makeFile(settings(folder), "[ayar]\nPaycell_merchant_id=42\n");
        QCOMPARE(zelta::settings::readSection("ayar", settings(folder)).value("paycell_merchant_id"), QString("42"));
    });
    // Writing a value that is no credential must tighten the file as well.
    QTest::newRow("settings file written without a credential")
        << QStringList{"Mfd.dll"} << Action([settings](const QString &folder) {
               makeFile(settings(folder), "[ayar]\nPaycell_merchant_id=42\n");
               QVERIFY(zelta::settings::writeValue("ayar", "uyarisuresi", "30", settings(folder)));
           });
    QTest::newRow("store and its side files") << QStringList{"Paycell.mdb"} << Action([](const QString &folder) {
        {
            // The first open, in its own scope, creates the store and closes it again, so the main
            // file exists before it and its side files are widened.
            auto made = zelta::store::Store::open(folder);
            QVERIFY(made);
        }
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            const QString path = zelta::storeFilePath(folder) + suffix;
            if (!QFile::exists(path))
                makeFile(path, QByteArray());
            QVERIFY(QFile::setPermissions(path, Open0644));
        }
        auto store = zelta::store::Store::open(folder);
        QVERIFY2(store, qPrintable(store.error()));
        // While it is open (SQLite removes what it no longer needs
        // when it closes).
        for (const char *suffix : {"-wal", "-shm", "-journal"}) {
            const QString path = zelta::storeFilePath(folder) + suffix;
            if (QFile::exists(path))
                QCOMPARE(QFile::permissions(path) & ~OwnerOnly, QFile::Permissions());
        }
        // The -wal file has to exist while the store is open, so the check above covered at least
        // that one.
        QVERIFY(QFile::exists(zelta::storeFilePath(folder) + "-wal"));
    });
    QTest::newRow("log and its kept files")
        << QStringList{"zelta.log", "zelta.log.1", "zelta.log.2"} << Action([](const QString &folder) {
               const QString log = QDir(folder).filePath("zelta.log");
               makeFile(log, "2026-12-13 06:40:01.123 yazarkasa BİLGİ önce\n");
               makeFile(log + ".1", "2026-12-12 06:40:01.123 yazarkasa BİLGİ daha önce\n");
               QVERIFY(zelta::log::appendLine(log, "bir satır"));
               QCOMPARE(QFile::permissions(log) & ~OwnerOnly, QFile::Permissions());
               // A rotation keeps the older files the owner's too.
               QVERIFY(QFile::setPermissions(log, Open0644));
               // A bound of 10 bytes, smaller than the lines already there, makes this append
               // rotate, producing the .2 file the row lists.
               QVERIFY(zelta::log::appendLine(log, "bir satır daha", 10));
           });
}

void TestOwnerOnly::filesMadeBeforeAreTightened()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX permissions");
#endif
    QFETCH(QStringList, files);
    QFETCH(Action, action);
    QTemporaryDir dir;
    action(dir.path());
    // A failed check inside the action only left the lambda; stopping here avoids reporting files
    // it never made.
    if (QTest::currentTestFailed())
        return;
    for (const QString &name : std::as_const(files)) {
        const QString path = QDir(dir.path()).filePath(name);
        QVERIFY2(QFile::exists(path), qPrintable(name));
        // Each named file must exist and have no permission bit beyond OwnerOnly.
        QCOMPARE(QFile::permissions(path) & ~OwnerOnly, QFile::Permissions());
    }
}

QTEST_GUILESS_MAIN(TestOwnerOnly)
#include "tst_owneronly.moc"
