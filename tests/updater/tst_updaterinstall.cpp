// The install steps: backup name, download address and bounds, versions, and
// the install of an archive into an application folder, which must leave the
// folder wholly old or wholly new whatever happens: a refused archive, a step
// of the move that fails, a kill at any step, a full disk, a file in use.
#include "apppaths.h"
#include "foldersnapshot.h"
#include "install.h"
#include "runningprograms.h"
#include "settings/settingsfile.h"
#include "stagedupdate.h"
#include "updaterecovery.h"
#include "version.h"
#include "zipmaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

using zelta::testing::FolderSnapshot;
using zelta::testing::makeZip;
using zelta::testing::snapshotDifferences;
using zelta::testing::snapshotFolder;
using zelta::testing::ZipEntry;
namespace updater = zelta::updater;
using zelta::Version;
Q_DECLARE_METATYPE(QList<zelta::testing::ZipEntry>)
Q_DECLARE_METATYPE(std::optional<zelta::Version>)

namespace {

QString exe(const QString &name)
{
#ifdef Q_OS_WIN
    return name + ".exe";
#else
    return name;
#endif
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

std::optional<Version> version(const char *text)
{
    return text ? zelta::parseVersion(text) : std::nullopt;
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
    void parseVersion_data();
    void parseVersion();
    void versionAllowed_data();
    void versionAllowed();

    void install_data();
    void install();
    void failureAtEveryStep();
    void killAtEveryStep();
    void fullDisk();
    void fileInUse();
    void leftoversOfAnEarlierUpdate();
    void programsReplacedWhileRunning();

private:
    QString folder() const { return m_dir->path(); }
    QString appFile(const QString &name) const { return QDir(folder()).filePath(name); }
    // The till before an update: its console, its settings and store, an
    // older file the archive replaces and one it does not bring.
    void makeTill(const QString &in) const;
    // The archive of the update that replaces the till of makeTill: a new
    // console, a.txt, a new yeni.txt and surum.txt (1.2.0).
    QList<ZipEntry> updateEntries() const;
    // What a till of makeTill holds after the update of updateEntries.
    FolderSnapshot updatedTill(const FolderSnapshot &before, const QDate &today) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUpdaterInstall::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestUpdaterInstall::makeTill(const QString &in) const
{
    QVERIFY(write(zelta::programPath(in, zelta::ConsoleProgram), "old console"));
    QVERIFY(write(QDir(in).filePath("a.txt"), "old a"));
    QVERIFY(write(QDir(in).filePath("kalan.txt"), "stays"));
    QVERIFY(write(QDir(in).filePath("surum.txt"), "1.1.0\n"));
    QVERIFY(write(zelta::settingsFilePath(in), "[ayar]\r\nPaycell_api_key=anahtar\r\n"));
    QVERIFY(write(zelta::storeFilePath(in), "receipts"));
}

QList<ZipEntry> TestUpdaterInstall::updateEntries() const
{
    return {ZipEntry{"paket/" + exe("Zelta_POS_Paycell").toUtf8(), "new console"}, ZipEntry{"paket/a.txt", "new a"},
            ZipEntry{"paket/yeni.txt", "yeni"}, ZipEntry{"paket/surum.txt", "1.2.0\r\n"}};
}

FolderSnapshot TestUpdaterInstall::updatedTill(const FolderSnapshot &before, const QDate &today) const
{
    FolderSnapshot after = before;
    after.insert(exe("Zelta_POS_Paycell"), "new console");
    after.insert(updater::backupFileName(today), before.value(exe("Zelta_POS_Paycell")));
    after.insert("a.txt", "new a");
    after.insert("yeni.txt", "yeni");
    after.insert("surum.txt", "1.2.0\r\n");
    after.remove("guncel.zip");
    return after;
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
    QCOMPARE(updater::Installer(folder(), date).backupPath(), QDir(folder()).filePath(name));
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
        QVERIFY(zelta::settings::writeValue("ayar", "guncellemeadresi", key, zelta::settingsFilePath(folder())));
    QCOMPARE(updater::downloadAddress(folder()), address);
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
    const QString file = zelta::settingsFilePath(folder());
    if (!seconds.isNull())
        QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_zamanasimi", seconds, file));
    if (!megabytes.isNull())
        QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_boyutsiniri", megabytes, file));
    const updater::DownloadBounds bounds = updater::downloadBounds(folder());
    QCOMPARE(bounds.stallTimeoutMs, stallMs);
    QCOMPARE(bounds.sizeLimit, sizeLimit);
}

void TestUpdaterInstall::parseVersion_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("version"); // empty: not a version

    QTest::newRow("as the build writes it") << QByteArray("1.0.0\n") << "1.0.0";
    QTest::newRow("Windows line end") << QByteArray("2.10.3\r\n") << "2.10.3";
    QTest::newRow("saved with a byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                                "1.2.3")
                                                  << "1.2.3";
    QTest::newRow("blanks around") << QByteArray("  1.2.3 \t") << "1.2.3";
    QTest::newRow("leading zeros") << QByteArray("01.002.3") << "1.2.3";
    for (const char *bad : {"", "1.2", "1.2.3.4", "1.2.x", "-1.2.3", "1..3", "1.2.3 4", "1.2.3\n1.2.4", "v1.2.3",
                            "1.2.3-beta", "1.2.9999999999", "+1.2.3"})
        QTest::newRow(qPrintable(QStringLiteral("not a version: '%1'").arg(QString(bad).replace('\n', "\\n"))))
            << QByteArray(bad) << QString();
}

void TestUpdaterInstall::parseVersion()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, version);
    const std::optional<Version> parsed = zelta::parseVersion(text);
    QCOMPARE(parsed ? parsed->toString() : QString(), version);
    QCOMPARE(zelta::parseVersion(zelta::productVersion().toString().toLatin1()), zelta::productVersion());
}

void TestUpdaterInstall::versionAllowed_data()
{
    QTest::addColumn<std::optional<Version>>("folder");
    QTest::addColumn<std::optional<Version>>("archive");
    QTest::addColumn<QString>("refusal"); // empty: allowed

    QTest::newRow("newer") << version("1.0.0") << version("1.0.1") << QString();
    QTest::newRow("the same again (a repair)") << version("1.0.1") << version("1.0.1") << QString();
    QTest::newRow("by numbers, not by text") << version("1.0.9") << version("1.0.10") << QString();
    QTest::newRow("a new major") << version("1.99.99") << version("2.0.0") << QString();
    QTest::newRow("folder without a version") << version(nullptr) << version("0.0.1") << QString();
    QTest::newRow("neither has one") << version(nullptr) << version(nullptr) << QString();
    QTest::newRow("older") << version("1.0.1") << version("1.0.0")
                           << "güncelleme paketinin sürümü 1.0.0, kurulu sürümden (1.0.1) eski";
    QTest::newRow("older by numbers") << version("1.0.10") << version("1.0.9")
                                      << "güncelleme paketinin sürümü 1.0.9, kurulu sürümden (1.0.10) eski";
    QTest::newRow("archive without a version")
        << version("1.0.0") << version(nullptr)
        << "güncelleme paketinde sürüm bilgisi (surum.txt) yok; kurulu sürüm 1.0.0";
}

void TestUpdaterInstall::versionAllowed()
{
    QFETCH(std::optional<Version>, folder);
    QFETCH(std::optional<Version>, archive);
    QFETCH(QString, refusal);
    const zelta::Status allowed = updater::versionAllowed(folder, archive);
    QCOMPARE(allowed.ok(), refusal.isEmpty());
    QVERIFY2(allowed.error().startsWith(refusal), qPrintable(allowed.error()));
}

void TestUpdaterInstall::install_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries"); // empty: the archive is not a zip
    QTest::addColumn<QString>("failure");         // the start of the failure's text; empty: success
    QTest::addColumn<QStringList>("unusable");    // entries skipped for their names

    const QByteArray console = exe("Zelta_POS_Paycell").toUtf8();
    const QList<ZipEntry> update = updateEntries();
    QTest::newRow("the update") << update << QString() << QStringList();
    // Skipped and logged; the rest is installed and the update is done.
    QTest::newRow("unusable names beside good files")
        << QList<ZipEntry>(update)
               + QList<ZipEntry>{ZipEntry{"x/..", "?"}, ZipEntry{"paket/CON", "?"}, ZipEntry{"a.txt.", "?"},
                                 ZipEntry{"soru?.txt", "?"}}
        << QString() << QStringList{"x/..", "paket/CON", "a.txt.", "soru?.txt"};
    // Checked before anything is touched: nothing changes.
    QTest::newRow("archive without the console")
        << QList<ZipEntry>{ZipEntry{"paket/a.txt", "new a"}, ZipEntry{"surum.txt", "1.2.0"}}
        << "güncelleme paketinde " + exe("Zelta_POS_Paycell") + " yok" << QStringList();
    QTest::newRow("not an archive") << QList<ZipEntry>{} << "güncelleme dosyası bir zip arşivi değil" << QStringList();
    QByteArray zeros(8 * 1024 * 1024, '\0');
    QTest::newRow("zip bomb") << QList<ZipEntry>(update) + QList<ZipEntry>{ZipEntry{"bomba.bin", zeros}}
                              << "bomba.bin şüpheli biçimde sıkıştırılmış" << QStringList();
    QTest::newRow("a folder of the till in the way")
        << QList<ZipEntry>(update) + QList<ZipEntry>{ZipEntry{"klasor", "x"}}
        << "klasor yazılamaz: kasada bu adda bir klasör var" << QStringList();
    QTest::newRow("older version") << QList<ZipEntry>{ZipEntry{console, "new console"}, ZipEntry{"surum.txt", "1.0.9"}}
                                   << "güncelleme paketinin sürümü 1.0.9, kurulu sürümden (1.1.0) eski"
                                   << QStringList();
    QTest::newRow("no version over a folder with one")
        << QList<ZipEntry>{ZipEntry{console, "new console"}, ZipEntry{"a.txt", "new a"}}
        << "güncelleme paketinde sürüm bilgisi (surum.txt) yok" << QStringList();
    QTest::newRow("a version that cannot be read")
        << QList<ZipEntry>{ZipEntry{console, "new console"}, ZipEntry{"surum.txt", "yeni sürüm"}}
        << "güncelleme paketindeki surum.txt okunamadı" << QStringList();
    // The same version again repairs a till.
    QTest::newRow("same version") << QList<ZipEntry>{ZipEntry{console, "new console"}, ZipEntry{"a.txt", "new a"},
                                                     ZipEntry{"yeni.txt", "yeni"}, ZipEntry{"surum.txt", "1.1.0"}}
                                  << QString() << QStringList();
}

void TestUpdaterInstall::install()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, failure);
    QFETCH(QStringList, unusable);

    makeTill(folder());
    QVERIFY(QDir(folder()).mkdir("klasor"));
    updater::Installer installer(folder(), QDate::currentDate());
    if (entries.isEmpty())
        QVERIFY(write(installer.archivePath(), "<html>not found</html>"));
    else
        QVERIFY(makeZip(installer.archivePath(), entries));
    const FolderSnapshot before = snapshotFolder(folder());

    const zelta::Status installed = installer.install();
    QVERIFY(QFile::exists(installer.archivePath())); // the window decides about the archive
    if (failure.isEmpty()) {
        QVERIFY2(installed.ok(), qPrintable(installed.error()));
        FolderSnapshot expected = before;
        expected.insert(exe("Zelta_POS_Paycell"), "new console");
        expected.insert(QFileInfo(installer.backupPath()).fileName(), "old console");
        for (const ZipEntry &e : entries) {
            const QString target = updater::Unzipper::targetName(QString::fromUtf8(e.name), false);
            if (!target.isEmpty())
                expected.insert(target, e.data);
        }
        const FolderSnapshot after = snapshotFolder(folder());
        QVERIFY2(after == expected, qPrintable(snapshotDifferences(expected, after)));
        QCOMPARE(installer.skippedUnusable(), unusable);
        for (const QString &name : unusable)
            QVERIFY2(installer.unpackMessages().contains("atlandı: " + name + " (kullanılamaz ad)"),
                     qPrintable(installer.unpackMessages()));
    } else {
        QVERIFY(!installed.ok());
        QVERIFY2(installed.error().startsWith(failure), qPrintable(installed.error()));
        QVERIFY(!installed.error().contains('\n'));
        const FolderSnapshot after = snapshotFolder(folder());
        QVERIFY2(after == before, qPrintable(snapshotDifferences(before, after)));
    }
}

void TestUpdaterInstall::failureAtEveryStep()
{
    // A step of the move that the system refuses (a file in use, a full
    // disk): every step before it is taken back.
    makeTill(folder());
    const QDate today = QDate::currentDate();
    int failures = 0;
    for (int step = 0;; ++step) {
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        makeTill(folder());
        updater::Installer installer(folder(), today);
        QVERIFY(makeZip(installer.archivePath(), updateEntries()));
        const FolderSnapshot before = snapshotFolder(folder());
        installer.setMoveStepCheck([step](int at) { return at != step; });
        const zelta::Status installed = installer.install();
        const FolderSnapshot after = snapshotFolder(folder(), {"guncel.zip"});
        const QString where = QStringLiteral("step %1").arg(step);
        if (installed) {
            // Past the last step: the update is done.
            const FolderSnapshot expected = updatedTill(before, today);
            QVERIFY2(after == expected, qPrintable(where + ": " + snapshotDifferences(expected, after)));
            break;
        }
        ++failures;
        QVERIFY2(installed.error().contains("sistem izin vermedi"), qPrintable(installed.error()));
        FolderSnapshot expected = before;
        expected.remove("guncel.zip");
        QVERIFY2(after == expected, qPrintable(where + ": " + snapshotDifferences(expected, after)));
    }
    // The journal, two steps for each of the four files, the end.
    QCOMPARE(failures, 1 + 2 * 4 + 1);
}

void TestUpdaterInstall::killAtEveryStep()
{
    // The install ends on the spot at each step in turn, as a kill or a power
    // cut would; the next start of a program puts the folder right.
    const QString installStep = QDir(QCoreApplication::applicationDirPath()).filePath(exe("install-step"));
    QVERIFY2(QFile::exists(installStep), qPrintable(installStep));
    const QDate today = QDate::currentDate();
    int kills = 0;
    for (int step = 0;; ++step) {
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        makeTill(folder());
        QVERIFY(makeZip(QDir(folder()).filePath("guncel.zip"), updateEntries()));
        const FolderSnapshot before = snapshotFolder(folder(), {"guncel.zip"});

        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(installStep, {folder(), QString::number(step), today.toString(Qt::ISODate)});
        QVERIFY(process.waitForFinished(30000));
        const QString where = QStringLiteral("killed before step %1").arg(step);
        if (process.exitCode() == 0) {
            const FolderSnapshot after = snapshotFolder(folder(), {"guncel.zip"});
            const FolderSnapshot expected = updatedTill(before, today);
            QVERIFY2(after == expected, qPrintable(where + ": " + snapshotDifferences(expected, after)));
            break;
        }
        QCOMPARE(process.exitCode(), 9);
        ++kills;
        // Before the journal was written nothing had moved; after it, the
        // journal says what to take back.
        QCOMPARE(QFile::exists(zelta::updateJournalPath(folder())), step > 0);
        // Before anything puts it right, every file of the folder is there,
        // old or new: a program started now (the exporter, by the restaurant
        // program) finds its file.
        const FolderSnapshot killed = snapshotFolder(folder(), {"guncel.zip"});
        const FolderSnapshot updated = updatedTill(before, today);
        for (auto file = before.cbegin(); file != before.cend(); ++file) {
            const QByteArray now = killed.value(file.key(), "<missing>");
            QVERIFY2(now == file.value() || now == updated.value(file.key()),
                     qPrintable(where + ": " + file.key() + " is " + now));
        }
        const zelta::Status recovered = zelta::recoverFromInterruptedUpdate(folder());
        QVERIFY2(recovered.ok(), qPrintable(recovered.error()));
        const FolderSnapshot after = snapshotFolder(folder(), {"guncel.zip"});
        QVERIFY2(after == before, qPrintable(where + ": " + snapshotDifferences(before, after)));
    }
    QCOMPARE(kills, 1 + 2 * 4 + 1);

    // Killed after the end, while the work folders were being deleted: what is
    // left goes at the next start, and the folder stays new.
    QVERIFY(QDir(folder()).mkpath(QString(zelta::UpdateAsideFolderName) + "/x"));
    const FolderSnapshot updated =
        snapshotFolder(folder(), {zelta::UpdateAsideFolderName, QString(zelta::UpdateAsideFolderName) + "/x"});
    QVERIFY(zelta::recoverFromInterruptedUpdate(folder()).ok());
    QCOMPARE(snapshotFolder(folder()), updated);
}

void TestUpdaterInstall::fullDisk()
{
#ifndef Q_OS_LINUX
    QSKIP("a small file system of its own is made on Linux");
#else
    // A file system of 2 MB of its own (tmpfs, in a mount namespace of this
    // test program alone), holding the till.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("no mount namespace of its own (not root)");
    const QString disk = folder() + "/disk";
    QVERIFY(QDir().mkpath(disk));
    QVERIFY2(mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=2m") == 0, "cannot mount a tmpfs");
    const auto unmount = qScopeGuard([&disk] { umount(QFile::encodeName(disk).constData()); });
    const QString till = disk + "/app";
    QVERIFY(QDir().mkpath(till));
    makeTill(till);
    // Random bytes, which do not pack: the archive holds them in full.
    QList<quint32> random(384 * 1024);
    QRandomGenerator::global()->fillRange(random.data(), random.size());
    const QByteArray noise(reinterpret_cast<const char *>(random.constData()), random.size() * 4);

    // 1. The disk fills while the archive is unpacked into the staging folder
    //    (the free space is not asked, so that the unpacking meets it).
    {
        updater::Installer installer(till, QDate::currentDate());
        QVERIFY(makeZip(installer.archivePath(), updateEntries() + QList<ZipEntry>{ZipEntry{"buyuk.bin", noise}}));
        installer.setUnzipperAdjustment([](updater::Unzipper &u) { u.freeSpace = [](const QString &) { return -1; }; });
        const FolderSnapshot before = snapshotFolder(till);
        const zelta::Status installed = installer.install();
        QVERIFY(!installed.ok());
        QVERIFY2(installed.error().contains("yazılamadı"), qPrintable(installed.error()));
        const FolderSnapshot after = snapshotFolder(till);
        QVERIFY2(after == before, qPrintable(snapshotDifferences(before, after)));
    }
    // 2. The disk is full when the journal is written: nothing moves.
    {
        QFile::remove(QDir(till).filePath("guncel.zip"));
        updater::Installer installer(till, QDate::currentDate());
        QVERIFY(makeZip(installer.archivePath(), updateEntries()));
        const FolderSnapshot before = snapshotFolder(till);
        installer.setMoveStepCheck([&](int step) {
            if (step == 0) { // fill the disk
                QFile filler(disk + "/dolgu");
                if (filler.open(QIODevice::WriteOnly)) {
                    const QByteArray block(4096, 'x');
                    while (filler.write(block) == block.size() && filler.flush()) {
                    }
                }
            }
            return true;
        });
        const zelta::Status installed = installer.install();
        QFile::remove(disk + "/dolgu");
        QVERIFY(!installed.ok());
        QVERIFY2(installed.error().startsWith("güncelleme günlüğü yazılamadı"), qPrintable(installed.error()));
        const FolderSnapshot after = snapshotFolder(till);
        QVERIFY2(after == before, qPrintable(snapshotDifferences(before, after)));
    }
#endif
}

void TestUpdaterInstall::fileInUse()
{
#ifndef Q_OS_WIN
    QSKIP("only Windows keeps a file that is open from being moved");
#else
    // Another program holds a.txt open (without letting it be deleted, as
    // most do): the move cannot set it aside, and takes back what it did.
    makeTill(folder());
    updater::Installer installer(folder(), QDate::currentDate());
    QVERIFY(makeZip(installer.archivePath(), updateEntries()));
    const FolderSnapshot before = snapshotFolder(folder());
    QFile held(appFile("a.txt"));
    QVERIFY(held.open(QIODevice::ReadOnly));
    const zelta::Status installed = installer.install();
    held.close();
    QVERIFY(!installed.ok());
    QVERIFY2(installed.error().contains("a.txt taşınamadı"), qPrintable(installed.error()));
    const FolderSnapshot after = snapshotFolder(folder());
    QVERIFY2(after == before, qPrintable(snapshotDifferences(before, after)));
#endif
}

void TestUpdaterInstall::leftoversOfAnEarlierUpdate()
{
    // A staging folder and an aside folder of an update whose work folders
    // could not be deleted (a file still in use): the next install deletes
    // them first and goes ahead.
    makeTill(folder());
    QVERIFY(QDir(folder()).mkpath(QString(zelta::UpdateStagingFolderName)));
    QVERIFY(QDir(folder()).mkpath(QString(zelta::UpdateAsideFolderName)));
    QVERIFY(write(QDir(zelta::updateAsidePath(folder())).filePath("a.txt"), "older a"));
    QVERIFY(write(QDir(zelta::updateStagingPath(folder())).filePath("b.txt"), "half b"));
    QVERIFY(write(zelta::programPath(folder(), zelta::UpdaterProgram) + ".eski", "old updater"));
    const QDate today = QDate::currentDate();
    updater::Installer installer(folder(), today);
    QVERIFY(makeZip(installer.archivePath(), updateEntries()));
    const FolderSnapshot before =
        snapshotFolder(folder(), {zelta::UpdateStagingFolderName, zelta::UpdateAsideFolderName,
                                  QString(zelta::UpdateStagingFolderName) + "/b.txt",
                                  QString(zelta::UpdateAsideFolderName) + "/a.txt", exe("guncelle-zelta") + ".eski"});
    const zelta::Status installed = installer.install();
    QVERIFY2(installed.ok(), qPrintable(installed.error()));
    const FolderSnapshot after = snapshotFolder(folder(), {"guncel.zip"});
    const FolderSnapshot expected = updatedTill(before, today);
    QVERIFY2(after == expected, qPrintable(snapshotDifferences(expected, after)));

    // A journal that could not be undone yet: no install over it.
    QVERIFY(write(zelta::updateJournalPath(folder()), "zelta-guncelleme 1\n"));
    QVERIFY(!installer.install().ok());
}

void TestUpdaterInstall::programsReplacedWhileRunning()
{
    // The console and the updater of the folder run (stand-ins that wait).
    makeTill(folder());
    updater::Installer installer(folder(), QDate::currentDate());
    const QString updaterPath = zelta::programPath(folder(), zelta::UpdaterProgram);
    const QString standIn = QDir(QCoreApplication::applicationDirPath()).filePath(exe("running-program"));
    const QByteArray program = read(standIn);
    QVERIFY2(program != "<missing>", qPrintable(standIn));
    QProcess console;
    QProcess updaterProcess;
    QFile::remove(installer.consolePath());
    for (auto [process, path] :
         {std::pair{&console, installer.consolePath()}, std::pair{&updaterProcess, updaterPath}}) {
        QVERIFY(QFile::copy(standIn, path));
        process->start(path, {"60"});
        QVERIFY2(process->waitForStarted(), qPrintable(process->errorString()));
    }
    QVERIFY(updater::programRunning(installer.consolePath()));
    QVERIFY(!updater::programRunning(appFile("a.txt")));
#ifdef Q_OS_WIN
    // What the moves are for: Windows refuses to write over the file of a
    // running program.
    QFile running(updaterPath);
    QVERIFY(!running.open(QIODevice::WriteOnly | QIODevice::Append));
#endif

    // The archive spells the updater in capitals: on Windows the same file.
    QVERIFY(makeZip(installer.archivePath(), {ZipEntry{"paket/" + exe("Zelta_POS_Paycell").toUtf8(), "new console"},
                                              ZipEntry{"paket/" + exe("GUNCELLE-ZELTA").toUtf8(), "new updater"},
                                              ZipEntry{"surum.txt", "1.2.0"}}));
    const zelta::Status installed = installer.install();
    QVERIFY2(installed.ok(), qPrintable(installed.error()));
    QCOMPARE(read(installer.consolePath()), QByteArray("new console"));
    QCOMPARE(read(installer.backupPath()), program);
    QCOMPARE(console.state(), QProcess::Running);
    QCOMPARE(updaterProcess.state(), QProcess::Running);
#ifdef Q_OS_WIN
    QCOMPARE(read(updaterPath), QByteArray("new updater"));
    // The old updater stays aside while it runs from it: Windows refuses to
    // delete it. The next start deletes it.
    QVERIFY(zelta::hasUpdateLeftovers(folder()));
    QVERIFY(!zelta::removeUpdateLeftovers(folder()).ok());
#else
    QCOMPARE(read(updaterPath), program);
    QCOMPARE(read(appFile(exe("GUNCELLE-ZELTA"))), QByteArray("new updater"));
    QVERIFY(!zelta::hasUpdateLeftovers(folder()));
#endif
    updaterProcess.kill();
    QVERIFY(updaterProcess.waitForFinished());
    console.kill();
    QVERIFY(console.waitForFinished());
    QVERIFY(!updater::programRunning(installer.backupPath()));
    const zelta::Status removed = zelta::removeUpdateLeftovers(folder());
    QVERIFY2(removed.ok(), qPrintable(removed.error()));
    QVERIFY(!zelta::hasUpdateLeftovers(folder()));
}

QTEST_GUILESS_MAIN(TestUpdaterInstall)
#include "tst_updaterinstall.moc"
