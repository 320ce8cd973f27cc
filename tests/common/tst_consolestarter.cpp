#include "apppaths.h"
#include "consolestarter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The console starter with a stand-in console, a shell script that writes
// down how it was started: its arguments, its working folder and where its
// standard channels lead.
class TestConsoleStarter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void started_data();
    void started();
    void missing_data();
    void missing();
};

namespace {

// The channels are read before any redirection of the script's own.
const QByteArray StandInConsole =
    "#!/bin/sh\n"
    "channels=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\"\n"
    "record=\"$(dirname \"$0\")/console-started.txt\"\n"
    "printf '%s:%s\\n%s\\n%s\\n' \"$#\" \"$*\" \"$(pwd)\" \"$channels\" > \"$record.tmp\"\n"
    "mv \"$record.tmp\" \"$record\"\n";

QByteArray recordIn(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("console-started.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestConsoleStarter::started_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("recordedArguments");

    QTest::newRow("no arguments (after an update)") << "kasa" << QStringList() << QByteArray("0:");
    QTest::newRow("gonder") << "kasa" << QStringList{"gonder"} << QByteArray("1:gonder");
    QTest::newRow("a notice with blanks and Turkish letters, folder with a blank")
        << "Zelta POS" << QStringList{"uyari", "SATIŞ KAYDEDİLEMEDİ", "fiş 7: disk dolu"}
        << QString("3:uyari SATIŞ KAYDEDİLEMEDİ fiş 7: disk dolu").toUtf8();
}

// Started with its arguments in the application folder, it keeps none of the
// starter's standard channels: a pipe the starter's own starter closes would
// otherwise end the console at its next write.
void TestConsoleStarter::started()
{
#ifndef Q_OS_LINUX
    QSKIP("the stand-in console reads its channels from /proc");
#else
    QFETCH(QString, folderName);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, recordedArguments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = QDir(dir.path()).filePath(folderName);
    QVERIFY(QDir().mkpath(folder));
    QFile console(zelta::programPath(folder, QLatin1String(zelta::ConsoleProgram)));
    QVERIFY(console.open(QIODevice::WriteOnly) && console.write(StandInConsole) == StandInConsole.size());
    console.close();
    QVERIFY(console.setPermissions(console.permissions() | QFile::ExeOwner));

    const zelta::Status started = zelta::startConsoleDetached(folder, arguments);
    QVERIFY2(started.ok(), qPrintable(started.error()));
    QTRY_VERIFY_WITH_TIMEOUT(!recordIn(folder).isEmpty(), 5000);
    QCOMPARE(recordIn(folder), recordedArguments + '\n' + QDir(folder).canonicalPath().toUtf8() + '\n'
                                   + "/dev/null\n/dev/null\n/dev/null\n");
#endif
}

void TestConsoleStarter::missing_data()
{
    QTest::addColumn<QString>("whenMissing");
    QTest::addColumn<QString>("after");

    QTest::newRow("nothing added") << QString() << "bulunamadı";
    QTest::newRow("what it comes to") << "kayıt yerel veritabanında bekliyor"
                                      << "bulunamadı; kayıt yerel veritabanında bekliyor";
}

// A missing console is named by its path as the system writes it.
void TestConsoleStarter::missing()
{
    QFETCH(QString, whenMissing);
    QFETCH(QString, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const zelta::Status started = zelta::startConsoleDetached(dir.path(), {QStringLiteral("gonder")}, whenMissing);
    QVERIFY(!started.ok());
    const QString console = QDir::toNativeSeparators(zelta::programPath(dir.path(), zelta::ConsoleProgram));
    QCOMPARE(started.error(), QStringLiteral("konsol %1 %2").arg(console, after));
}

QTEST_GUILESS_MAIN(TestConsoleStarter)
#include "tst_consolestarter.moc"
