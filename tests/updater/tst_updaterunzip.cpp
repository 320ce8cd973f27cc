// The unzipper on real archives (libzip, and the zip command for passwords).
#include "unzipper.h"
#include "zipmaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using zelta::testing::makeZip;
using zelta::testing::makeZipWithPassword;
using zelta::testing::ZipEntry;

using zelta::updater::Extraction;
using zelta::updater::Unzipper;
using zelta::updater::UnzipResult;
// QTest::addColumn and QFETCH need these types registered as metatypes.
Q_DECLARE_METATYPE(zelta::testing::ZipEntry::Kind)
Q_DECLARE_METATYPE(zelta::testing::ZipEntry::NameEncoding)
Q_DECLARE_METATYPE(zelta::updater::UnzipResult)
Q_DECLARE_METATYPE(QList<zelta::testing::ZipEntry>)

namespace {

// How an extraction ended, whether it ran through or failed.
UnzipResult outcome(const Extraction &extraction)
{
    // A successful Extraction holds Ok or Warning, while a failed one carries its kind(). Merging
    // them lets every row compare a single UnzipResult.
    return extraction ? *extraction : extraction.kind();
}

} // namespace

class TestUpdaterUnzip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void entryNames_data();
    void entryNames();
    void turkishLetters_data();
    void turkishLetters();
    void existingFileIsReplaced();
    void encryptedEntryIsRefused();
    void readFile();
    void damagedEntryKeepsTheOldFile();
    void unknownMethodIsRefused();
    void notAnArchive();
    void modesNeverFromTheArchive_data();
    void modesNeverFromTheArchive();
    void protectedFilesAreKept();
    void bounds_data();
    void bounds();
    void messagesFollowMessageLevel_data();
    void messagesFollowMessageLevel();

private:
    // The archive sits in the temporary root beside the app folder, so tests can check that
    // nothing lands next to or above the app folder.
    QString zipPath() const { return m_root->filePath("guncel.zip"); }
    QString appPath(const QString &name) const { return QDir(m_app).filePath(name); }
    // read returns "<missing>" when the file cannot be opened, so a missing file shows up
    // differently from an empty one.
    QByteArray read(const QString &name) const;
    void write(const QString &name, const QByteArray &data) const;
    // Changes the test archive's bytes in place.
    void patchArchive(const std::function<void(QByteArray &)> &change) const;
    // Unzips the test archive into the application folder the way the
    // installer does (folders dropped, files replaced, no messages).
    Extraction unzip(Unzipper &u) const { return u.extract(zipPath(), m_app); }
    QStringList appFiles() const
    {
        // Hidden files are listed too, so a dot-named entry or a leftover temporary file would
        // appear in the comparisons.
        return QDir(m_app).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The temporary root is replaced in init, which Qt runs before every test function and every
    // data row. Each row therefore starts with an empty app folder, and the previous folder is
    // deleted.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_app;
};

void TestUpdaterUnzip::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_app = m_root->filePath("app");
    QVERIFY(QDir().mkpath(m_app));
}

QByteArray TestUpdaterUnzip::read(const QString &name) const
{
    QFile f(appPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestUpdaterUnzip::write(const QString &name, const QByteArray &data) const
{
    QFile f(appPath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

void TestUpdaterUnzip::patchArchive(const std::function<void(QByteArray &)> &change) const
{
    // The change callbacks here only overwrite bytes in place, so writing the buffer back from
    // offset 0 keeps the archive the same length.
    QFile zip(zipPath());
    QVERIFY(zip.open(QIODevice::ReadWrite));
    QByteArray bytes = zip.readAll();
    change(bytes);
    QVERIFY(zip.seek(0));
    QCOMPARE(zip.write(bytes), bytes.size());
}

void TestUpdaterUnzip::entryNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<ZipEntry::Kind>("kind");
    QTest::addColumn<bool>("honorDirectories");
    QTest::addColumn<QString>("target"); // empty: skipped
    QTest::addColumn<UnzipResult>("result");

    // Ok means every entry was handled; Warning means at least one entry was skipped while the
    // rest of the extraction still ran.
    const UnzipResult ok = UnzipResult::Ok;
    const UnzipResult warn = UnzipResult::Warning;
    // As the installer unpacks: folder paths dropped.
    QTest::newRow("plain") << QByteArray("a.txt") << ZipEntry::File << false << "a.txt" << ok;
    QTest::newRow("in folders") << QByteArray("dir/sub/b.txt") << ZipEntry::File << false << "b.txt" << ok;
    // With folders dropped, "../" prefixes, backslash separators and a leading slash all
    // disappear, leaving the bare file name inside the app folder.
    QTest::newRow("../") << QByteArray("../c.txt") << ZipEntry::File << false << "c.txt" << ok;
    QTest::newRow("../../ deeper") << QByteArray("../../c.txt") << ZipEntry::File << false << "c.txt" << ok;
    QTest::newRow("..\\") << QByteArray("..\\d.txt") << ZipEntry::File << false << "d.txt" << ok;
    QTest::newRow("backslash folders") << QByteArray("dir\\sub\\e.txt") << ZipEntry::File << false << "e.txt" << ok;
    QTest::newRow("absolute") << QByteArray("/etc/f.txt") << ZipEntry::File << false << "f.txt" << ok;
    // Folder entries write nothing. A name ending in a backslash counts as a folder even when the
    // entry is stored as a file.
    QTest::newRow("folder") << QByteArray("dir/") << ZipEntry::Folder << false << "" << ok;
    QTest::newRow("folder with backslash") << QByteArray("dir\\") << ZipEntry::File << false << "" << ok;
    // When the last part of a name is "." or "..", nothing is left to name a file, so the entry is
    // skipped and the result is Warning.
    QTest::newRow("..") << QByteArray("..") << ZipEntry::File << false << "" << warn;
    QTest::newRow(".") << QByteArray(".") << ZipEntry::File << false << "" << warn;
    QTest::newRow("ends in ..") << QByteArray("x/..") << ZipEntry::File << false << "" << warn;
    QTest::newRow("ends in ..\\ ..") << QByteArray("x\\..") << ZipEntry::File << false << "" << warn;
    // A link entry writes nothing, yet the result stays Ok without a warning.
    QTest::newRow("link") << QByteArray("link") << ZipEntry::Link << false << "" << ok;
    // A drive-relative name is skipped with a warning, not stripped down to "g.txt".
    QTest::newRow("drive") << QByteArray("C:g.txt") << ZipEntry::File << false << "" << warn;
    // Names Windows cannot hold are skipped on every system.
    for (const char *unusable :
         {"a<b.txt", "a>b", "a\"b", "a|b", "soru?", "*.txt", "sekme\tadi", "satir\nsonu", "nokta.", "bosluk ", "CON",
          "con.txt", "Nul", "aux.log", "PRN.dll", "COM1", "lpt9.txt", "dir/NUL"})
        QTest::newRow(unusable) << QByteArray(unusable) << ZipEntry::File << false << "" << warn;
    // Names that only look like devices are files like any other.
    for (const char *usable : {"COM10", "CONSOLE.txt", "nulls.txt", "LPT.txt", ".gizli"})
        QTest::newRow(usable) << QByteArray(usable) << ZipEntry::File << false << usable << ok;
    // With folders kept, they stay below the extraction folder.
    QTest::newRow("folders kept") << QByteArray("dir/sub/b.txt") << ZipEntry::File << true << "dir/sub/b.txt" << ok;
    // With folders kept, ".." parts are dropped instead of climbing: "../x/../c.txt" loses both
    // ".." parts and becomes "x/c.txt", not "c.txt".
    QTest::newRow("folders kept, ../ dropped")
        << QByteArray("../x/../c.txt") << ZipEntry::File << true << "x/c.txt" << ok;
    QTest::newRow("folders kept, ..\\ dropped")
        << QByteArray("..\\..\\d.txt") << ZipEntry::File << true << "d.txt" << ok;
    // A leading slash is removed, so "/etc/f.txt" lands at "etc/f.txt" under the app folder.
    QTest::newRow("folders kept, absolute") << QByteArray("/etc/f.txt") << ZipEntry::File << true << "etc/f.txt" << ok;
    // An unusable name in any folder part causes the whole entry to be skipped, not just that
    // part.
    QTest::newRow("folders kept, a device folder")
        << QByteArray("dir/con/f.txt") << ZipEntry::File << true << "" << warn;
    QTest::newRow("folders kept, a folder ending in a dot")
        << QByteArray("dir./f.txt") << ZipEntry::File << true << "" << warn;
}

void TestUpdaterUnzip::entryNames()
{
    QFETCH(QByteArray, name);
    QFETCH(ZipEntry::Kind, kind);
    QFETCH(bool, honorDirectories);
    QFETCH(QString, target);
    QFETCH(UnzipResult, result);

    QString error;
    // The archive holds one entry with mode 0 and no stored time.
    QVERIFY2(makeZip(zipPath(), {ZipEntry{name, "content", kind, 0, {}}}, &error), qPrintable(error));
    Unzipper u;
    u.honorDirectories = honorDirectories;
    QCOMPARE(outcome(unzip(u)), result);

    // Nothing but the archive and the application folder beside it, nothing
    // above it.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"app", "guncel.zip"}));
    QVERIFY(!QFile::exists(QFileInfo(m_root->path()).dir().filePath("c.txt")));
    if (target.isEmpty()) {
        QCOMPARE(appFiles(), QStringList());
    } else {
        // Only the first path part appears at the top of the app folder, e.g. "dir/sub/b.txt"
        // lists "dir". The full relative path is then read back.
        QCOMPARE(appFiles(), QStringList{target.section('/', 0, 0)});
        QCOMPARE(read(target), QByteArray("content"));
    }
}

void TestUpdaterUnzip::turkishLetters_data()
{
    QTest::addColumn<QString>("folder");  // the application folder, below the test's root
    QTest::addColumn<QString>("archive"); // the archive, below the test's root
    QTest::addColumn<QByteArray>("name"); // the entry's name as stored
    QTest::addColumn<ZipEntry::NameEncoding>("encoding");
    QTest::addColumn<bool>("honorDirectories");
    QTest::addColumn<QString>("target");

    // Utf8 sets the entry's UTF-8 name mark; Legacy leaves it unset.
    const auto utf8 = ZipEntry::Utf8;
    const auto legacy = ZipEntry::Legacy;
    // A Windows opens these paths by their UTF-16 names only: in its ANSI code
    // page "Ö" is no UTF-8.
    QTest::newRow("application folder") << "Zelta/Ödeme"
                                        << "Zelta/Ödeme/guncel.zip" << QByteArray("a.txt") << utf8 << false << "a.txt";
    QTest::newRow("archive name") << "app"
                                  << "güncel-ŞİĞ.zip" << QByteArray("a.txt") << utf8 << false << "a.txt";
    // Entry names marked UTF-8.
    QTest::newRow("UTF-8 name") << "app"
                                << "guncel.zip" << QByteArray("ÇĞİÖŞÜ-çğıöşü.txt") << utf8 << false
                                << "ÇĞİÖŞÜ-çğıöşü.txt";
    QTest::newRow("UTF-8 folders dropped")
        << "app"
        << "guncel.zip" << QByteArray("Güncel/Ödeme/şifre.txt") << utf8 << false << "şifre.txt";
    QTest::newRow("UTF-8 folders kept") << "app"
                                        << "guncel.zip" << QByteArray("Güncel/Ödeme/şifre.txt") << utf8 << true
                                        << "Güncel/Ödeme/şifre.txt";
    // Names without the UTF-8 mark: UTF-8 when they read as UTF-8, else the
    // DOS code page of a Turkish Windows (857), which shares ç, ö and ü with
    // the ZIP format's default (437) and adds ğ, ı, İ and ş.
    QTest::newRow("unmarked UTF-8") << "app"
                                    << "guncel.zip" << QByteArray("güncel-ığş.txt") << legacy << false
                                    << "güncel-ığş.txt";
    // For these stored bytes, the target column is the name the unzipper must decode them to.
    QTest::newRow("DOS letters of 437") << "app"
                                        << "guncel.zip"
                                        << QByteArray("g\x81ncel-\x99"
                                                      "deme-\x87\x94\x80.txt")
                                        << legacy << false << "güncel-Ödeme-çöÇ.txt";
    QTest::newRow("DOS letters of 857") << "app"
                                        << "guncel.zip"
                                        << QByteArray("\x9f"
                                                      "ifre-\x8d\xa7\x98\x9e\xa6\x9a.txt")
                                        << legacy << false << "şifre-ığİŞĞÜ.txt";
    // This row combines non-ASCII letters in the app folder, the archive name and the entry name,
    // with folders dropped.
    QTest::newRow("everything at once") << "Zelta/Ödeme"
                                        << "Zelta/Ödeme/güncel.zip" << QByteArray("Paket/Zelta_Ödeme-ığüşöçİ.exe")
                                        << utf8 << false << "Zelta_Ödeme-ığüşöçİ.exe";
}

void TestUpdaterUnzip::turkishLetters()
{
    QFETCH(QString, folder);
    QFETCH(QString, archive);
    QFETCH(QByteArray, name);
    QFETCH(ZipEntry::NameEncoding, encoding);
    QFETCH(bool, honorDirectories);
    QFETCH(QString, target);

    // Both folders lie under the test root. Creating the archive's folder also creates the app
    // folder in rows where the archive is inside it; the other rows use "app", which init already
    // made.
    const QString app = m_root->filePath(folder);
    const QString zip = m_root->filePath(archive);
    QVERIFY(QDir().mkpath(QFileInfo(zip).path()));
    ZipEntry entry{name, "içerik"};
    entry.nameEncoding = encoding;
    QString error;
    QVERIFY2(makeZip(zip, {entry}, &error), qPrintable(error));

    Unzipper u;
    // Level 0 writes a line for each unpacked file, so lastMessage shows the decoded target name.
    u.messageLevel = 0;
    u.honorDirectories = honorDirectories;
    QCOMPARE(outcome(u.extract(zip, app)), UnzipResult::Ok);
    QVERIFY2(u.lastMessage().contains("açıldı: " + target), qPrintable(u.lastMessage()));
    QStringList files = QDir(app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // In some rows the archive sits inside the app folder, so it is removed before the listing is
    // compared.
    files.removeOne(QFileInfo(zip).fileName());
    QCOMPARE(files, QStringList{target.section('/', 0, 0)});
    QFile written(QDir(app).filePath(target));
    QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(written.errorString()));
    QCOMPARE(written.readAll(), QByteArray("içerik"));
}

void TestUpdaterUnzip::existingFileIsReplaced()
{
    // The file exists beforehand so the test can show that it is replaced, not kept and not
    // written under another name.
    write("Zelta_POS_Paycell", "old console");
    const QDateTime packed(QDate(2025, 1, 15), QTime(12, 30, 24));
    // The entry lies in "bin/", but with folders dropped it replaces the file at the top of the
    // app folder.
    QVERIFY(makeZip(zipPath(), {ZipEntry{"bin/Zelta_POS_Paycell", "new console", ZipEntry::File, 0, packed}}));
    Unzipper u;
    u.honorDirectories = false;
    QCOMPARE(outcome(unzip(u)), UnzipResult::Ok);
    QCOMPARE(read("Zelta_POS_Paycell"), QByteArray("new console"));
    QCOMPARE(appFiles(), QStringList{"Zelta_POS_Paycell"}); // no temporary file left
    // The file carries the entry's time, not the time of the extraction.
    QCOMPARE(QFileInfo(appPath("Zelta_POS_Paycell")).lastModified(), packed);
}

void TestUpdaterUnzip::encryptedEntryIsRefused()
{
#ifdef Q_OS_WIN
    if (QStandardPaths::findExecutable("zip").isEmpty())
        QSKIP("archives with a password are made with the zip command, which the Linux build has");
#endif
    // Outside Windows, a missing zip command fails the test instead of skipping it.
    QVERIFY2(!QStandardPaths::findExecutable("zip").isEmpty(), "the zip command is needed (scripts/setup.sh)");
    write("s1", "old");
    QString error;
    // The archive holds the encrypted entry "s1" alongside an unencrypted entry "plain".
    QVERIFY2(makeZipWithPassword(zipPath(), {ZipEntry{"s1", "secret"}}, "gizli", {ZipEntry{"plain", "open"}}, &error),
             qPrintable(error));
    // Refused before anything is written, whatever comes first in the archive.
    Unzipper u;
    // plan() uses the zipFileName and extractDir fields set directly here, and it already reports
    // the refusal without extracting anything.
    u.zipFileName = zipPath();
    u.extractDir = m_app;
    QCOMPARE(u.plan().kind(), UnzipResult::Refused);
    const Extraction refused = unzip(u);
    QCOMPARE(outcome(refused), UnzipResult::Refused);
    // The error names the encrypted entry. "plain" is not written, and s1 keeps its old content.
    QVERIFY2(refused.error().contains("s1 parolalı"), qPrintable(refused.error()));
    QCOMPARE(appFiles(), QStringList{"s1"});
    QCOMPARE(read("s1"), QByteArray("old"));
}

void TestUpdaterUnzip::readFile()
{
    // Two version files differ only in letter case and in folder, a folder entry carries the same
    // name, and a 10-byte file tests the size limit.
    QVERIFY(makeZip(zipPath(), {ZipEntry{"a/surum.txt", "1.0.0\n"}, ZipEntry{"b/SURUM.TXT", "1.0.1\n"},
                                ZipEntry{"surum.txt/", "", ZipEntry::Folder}, ZipEntry{"buyuk.txt", "0123456789"}}));
    Unzipper u;
    u.zipFileName = zipPath();
    u.honorDirectories = false;
    // The last entry that would write the name (in any letter case), as extract leaves it.
    const auto version = u.readFile("surum.txt", 64);
    QVERIFY2(version.ok(), qPrintable(version.error()));
    // A successful result holds an optional, which is empty when no entry matches.
    QCOMPARE(version->value_or("<none>"), QByteArray("1.0.1\n"));
    // A name that is not in the archive is a success with no value, not an error.
    QCOMPARE(u.readFile("yok.txt", 64)->value_or("<none>"), QByteArray("<none>"));
    // The limit includes its own value: 9 bytes is too small for the 10-byte file and gives an
    // error, while 10 is enough.
    QVERIFY(!u.readFile("buyuk.txt", 9).ok());
    QCOMPARE(u.readFile("buyuk.txt", 10)->value_or("<none>"), QByteArray("0123456789"));
    u.zipFileName = m_root->filePath("missing.zip");
    // A missing archive is an error, unlike a missing entry.
    QVERIFY(!u.readFile("surum.txt", 64).ok());
}

void TestUpdaterUnzip::damagedEntryKeepsTheOldFile()
{
    // The data is made by a fixed formula, so the damaged byte lands on the same spot every run.
    QByteArray data(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919) ^ (i >> 3));
    QVERIFY(makeZip(zipPath(), {ZipEntry{"big", data}, ZipEntry{"small", "fine"}}));
    patchArchive([](QByteArray &bytes) {
        const qsizetype at = bytes.indexOf("big") + 3 + 200; // inside the first entry's data
        // XOR with 0x55 changes four bits of that byte.
        bytes[at] = char(bytes[at] ^ 0x55);
    });
    write("big", "old big");

    Unzipper u;
    const Extraction damaged = unzip(u);
    // The extraction reports Error, but the damaged file keeps its old content and the entry after
    // it is still written.
    QCOMPARE(outcome(damaged), UnzipResult::Error);
    // The entries after it are still unpacked; the failure names the damaged one.
    QCOMPARE(damaged.error(), QStringLiteral("big bozuk"));
    QCOMPARE(read("big"), QByteArray("old big"));
    QCOMPARE(read("small"), QByteArray("fine"));
    QCOMPARE(appFiles(), QStringList({"big", "small"}));
}

void TestUpdaterUnzip::unknownMethodIsRefused()
{
    QVERIFY(makeZip(zipPath(), {ZipEntry{"odd", "packed oddly"}, ZipEntry{"small", "fine"}}));
    // The first entry claims method 97 (WavPack) in its local and its central header.
    patchArchive([](QByteArray &bytes) {
        // The first local header is found by its "PK\3\4" signature and the first central header
        // by "PK\1\2". Both belong to the first entry, "odd".
        const qsizetype local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
        const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(local >= 0 && central > local);
        // The compression method is a little-endian 16-bit field, at offset 8 in the local header
        // and offset 10 in the central header. Both are set so the two headers agree.
        bytes[local + 8] = char(97);
        bytes[local + 9] = 0;
        bytes[central + 10] = char(97);
        bytes[central + 11] = 0;
    });
    write("odd", "old odd");

    Unzipper u;
    const Extraction odd = unzip(u);
    // An unsupported method fails only that entry: its old file stays and "small" is still
    // unpacked.
    QCOMPARE(outcome(odd), UnzipResult::Error);
    QCOMPARE(odd.error(), QStringLiteral("odd açılamadı (desteklenmeyen sıkıştırma)"));
    QCOMPARE(read("odd"), QByteArray("old odd"));
    QCOMPARE(read("small"), QByteArray("fine"));
}

void TestUpdaterUnzip::notAnArchive()
{
    QFile f(zipPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html>not found</html>");
    f.close();
    Unzipper u;
    // An HTML file and a missing path both count as NoArchive, with the same message prefix.
    for (const QString &archive : {zipPath(), m_root->filePath("missing.zip")}) {
        const Extraction none = u.extract(archive, m_app);
        QCOMPARE(outcome(none), UnzipResult::NoArchive);
        QVERIFY2(none.error().startsWith("güncelleme dosyası bir zip arşivi değil ("), qPrintable(none.error()));
    }
    // Neither attempt wrote anything into the app folder.
    QCOMPARE(appFiles(), QStringList());
}

void TestUpdaterUnzip::modesNeverFromTheArchive_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<quint32>("archiveMode"); // 0: none stored
    QTest::addColumn<bool>("dos");            // made on Windows: no mode bits at all
    QTest::addColumn<int>("mode");            // on disk afterwards

    // A name listed in programNames always ends up 0755, whatever mode the archive asks for or
    // even if none is stored.
    QTest::newRow("program from Windows") << QByteArray("Zelta_POS_Paycell") << 0u << true << 0755;
    QTest::newRow("program asking 0700") << QByteArray("yazarkasa") << 0700u << false << 0755;
    QTest::newRow("program asking 0644") << QByteArray("guncelle-zelta") << 0644u << false << 0755;
    // Any other file ends up 0644; 0777 and the setuid bit from the archive are both ignored.
    QTest::newRow("data asking 0777") << QByteArray("notes.txt") << 0777u << false << 0644;
    QTest::newRow("data asking setuid 04755") << QByteArray("notes.txt") << 04755u << false << 0644;
    QTest::newRow("data from Windows") << QByteArray("libQt6Core.so.6") << 0u << true << 0644;
    QTest::newRow("data without mode") << QByteArray("notes.txt") << 0u << false << 0644;
}

void TestUpdaterUnzip::modesNeverFromTheArchive()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes are Unix's");
#endif
    QFETCH(QByteArray, name);
    QFETCH(quint32, archiveMode);
    QFETCH(bool, dos);
    QFETCH(int, mode);
    ZipEntry entry{name, "#!/bin/sh\n", ZipEntry::File, archiveMode};
    entry.dosAttributes = dos;
    QVERIFY(makeZip(zipPath(), {entry}));
    Unzipper u;
    // Only these names are treated as programs, and the rows use exactly these names for the 0755
    // cases.
    u.programNames = {"Zelta_POS_Paycell", "yazarkasa", "guncelle-zelta"};
    QCOMPARE(outcome(unzip(u)), UnzipResult::Ok);
    const QFile::Permissions p = QFileInfo(appPath(name)).permissions();
    // The octal mode is rebuilt from Qt's permission flags, nine bits over owner, group and
    // others.
    const int onDisk =
        (p & QFile::ReadOwner ? 0400 : 0) | (p & QFile::WriteOwner ? 0200 : 0) | (p & QFile::ExeOwner ? 0100 : 0)
        | (p & QFile::ReadGroup ? 040 : 0) | (p & QFile::WriteGroup ? 020 : 0) | (p & QFile::ExeGroup ? 010 : 0)
        | (p & QFile::ReadOther ? 04 : 0) | (p & QFile::WriteOther ? 02 : 0) | (p & QFile::ExeOther ? 01 : 0);
    // Comparing octal strings makes a mismatch print as, for example, "755" against "644".
    QCOMPARE(QString::number(onDisk, 8), QString::number(mode, 8));
}

void TestUpdaterUnzip::protectedFilesAreKept()
{
    // Every protected file exists beforehand with known content, so any overwrite would show.
    const QStringList kept = {"Mfd.dll", "Paycell.mdb", "Paycell.mdb-wal", "zelta.log", "zelta.log.1", "guncel.zip"};
    for (const QString &name : kept)
        write(name, "till's own");
    // Any letter case, any folder in the archive, whether or not the file is
    // there already; names with the dots and blanks at the end that Windows
    // drops ("Mfd.dll." would reach Mfd.dll there) are not usable at all.
    QVERIFY(makeZip(zipPath(),
                    {ZipEntry{"paket/MFD.DLL", "attacker"}, ZipEntry{"Paycell.mdb", "empty store"},
                     ZipEntry{"Mfd.dll.", "attacker"}, ZipEntry{"Paycell.mdb ", "attacker"},
                     ZipEntry{"Paycell.mdb-wal", "x"}, ZipEntry{"Paycell.mdb-shm", "x"}, ZipEntry{"zelta.log", "x"},
                     ZipEntry{"zelta.log.1", "x"}, ZipEntry{"guncel.zip", "x"}, ZipEntry{"yeni.txt", "yeni"}}));
    Unzipper u;
    u.honorDirectories = false;
    u.messageLevel = 1;
    // A trailing star matches by prefix, so "zelta.log*" covers both zelta.log and zelta.log.1.
    u.protectedNames = {"Mfd.dll", "Paycell.mdb", "Paycell.mdb-wal", "Paycell.mdb-shm", "zelta.log*", "guncel.zip"};
    // Skipped entries make the result Warning, not Error. The unprotected "yeni.txt" is still
    // written.
    QCOMPARE(outcome(u.extract(zipPath(), m_app)), UnzipResult::Warning);
    for (const QString &name : kept)
        QCOMPARE(read(name), QByteArray("till's own"));
    // A protected name is skipped even when no file of that name existed before.
    QVERIFY(!QFile::exists(appPath("Paycell.mdb-shm")));
    QCOMPARE(read("yeni.txt"), QByteArray("yeni"));
    // Six kept files plus yeni.txt; nothing else may appear.
    QCOMPARE(appFiles().size(), kept.size() + 1);
    // Protected names are listed as the entry's last part in archive order ("MFD.DLL", not
    // "paket/MFD.DLL"), separately from unusable names.
    QCOMPARE(u.skippedProtected(), QStringList({"MFD.DLL", "Paycell.mdb", "Paycell.mdb-wal", "Paycell.mdb-shm",
                                                "zelta.log", "zelta.log.1", "guncel.zip"}));
    QCOMPARE(u.skippedUnusable(), QStringList({"Mfd.dll.", "Paycell.mdb "}));
    // At level 1 the message gives the entry's full stored path.
    QVERIFY2(u.lastMessage().contains("atlandı: paket/MFD.DLL (güncelleme bu dosyayı değiştirmez)"),
             qPrintable(u.lastMessage()));
}

void TestUpdaterUnzip::bounds_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<qint64>("maxTotal");
    QTest::addColumn<qint64>("free"); // -1: unknown
    QTest::addColumn<UnzipResult>("result");
    QTest::addColumn<QString>("problem"); // a part of the failure; empty when none

    // 4 MiB of zeros compresses very well. The 2 MiB of formula-made bytes compresses poorly and
    // sets the size for the total and disk rows.
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    QByteArray noise(2 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    const qint64 big = Unzipper::DefaultMaxTotalSize;
    // "b" comes first in the refused rows, so refusal before writing is proven when the old "b"
    // survives.
    QTest::newRow("within the bounds") << QList<ZipEntry>{ZipEntry{"a", noise}, ZipEntry{"b", "b"}} << big << qint64(-1)
                                       << UnzipResult::Ok << QString();
    // 4 MB of zeros pack to a few kilobytes: far above the ratio.
    QTest::newRow("zip bomb entry") << QList<ZipEntry>{ZipEntry{"b", "b"}, ZipEntry{"bomba", zeros}} << big
                                    << qint64(-1) << UnzipResult::Refused << "bomba şüpheli biçimde sıkıştırılmış";
    // A 1 MiB total limit against 2 MiB of content is refused, and the message gives the limit in
    // bytes.
    QTest::newRow("total above the bound")
        << QList<ZipEntry>{ZipEntry{"b", "b"}, ZipEntry{"a", noise}} << qint64(1024 * 1024) << qint64(-1)
        << UnzipResult::Refused << "güncelleme açıldığında 1048576 baytı aşıyor";
    // Free space of 1 MiB is below the 2 MiB needed. The result is Refused, not an error during
    // writing.
    QTest::newRow("disk too small") << QList<ZipEntry>{ZipEntry{"b", "b"}, ZipEntry{"a", noise}} << big
                                    << qint64(1024 * 1024) << UnzipResult::Refused << "diskte yer yok";
    // A small file may pack very well: the ratio is for large entries only.
    QTest::newRow("small file packing well")
        << QList<ZipEntry>{ZipEntry{"b", "b"}, ZipEntry{"z", QByteArray(512 * 1024, 'z')}} << big << qint64(-1)
        << UnzipResult::Ok << QString();
}

void TestUpdaterUnzip::bounds()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(qint64, maxTotal);
    QFETCH(qint64, free);
    QFETCH(UnzipResult, result);
    QFETCH(QString, problem);
    QVERIFY(makeZip(zipPath(), entries));
    write("b", "old b");
    Unzipper u;
    u.maxTotalSize = maxTotal;
    // Free space comes from this callback instead of the real disk; -1 in the rows stands for
    // unknown.
    u.freeSpace = [free](const QString &) { return free; };
    const Extraction extraction = unzip(u);
    QCOMPARE(outcome(extraction), result);
    // For rows with no problem, an empty problem string is contained in any error text, so the
    // check passes.
    QVERIFY2(extraction.error().contains(problem), qPrintable(extraction.error()));
    // Refused: nothing was written.
    QCOMPARE(read("b"), result == UnzipResult::Ok ? QByteArray("b") : QByteArray("old b"));
    if (result != UnzipResult::Ok)
        QCOMPARE(appFiles(), QStringList{"b"});
}

void TestUpdaterUnzip::messagesFollowMessageLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("inflating");
    QTest::addColumn<bool>("skipping");
    QTest::newRow("0: everything") << 0 << true << true;
    QTest::newRow("1: problems") << 1 << false << true;
    QTest::newRow("2: nothing") << 2 << false << false;
}

void TestUpdaterUnzip::messagesFollowMessageLevel()
{
    QFETCH(int, level);
    QFETCH(bool, inflating);
    QFETCH(bool, skipping);
    // One good entry and one unusable entry give Warning at every level; only the messages change.
    QVERIFY(makeZip(zipPath(), {ZipEntry{"a", "x"}, ZipEntry{"x/..", "y"}}));
    Unzipper u;
    u.messageLevel = level;
    QCOMPARE(outcome(unzip(u)), UnzipResult::Warning);
    // Level 0 reports unpacked files, level 1 only skipped entries, and level 2 nothing.
    QCOMPARE(u.lastMessage().contains("açıldı: a"), inflating);
    QCOMPARE(u.lastMessage().contains("atlandı: x/.. (kullanılamaz ad)"), skipping);
}

QTEST_GUILESS_MAIN(TestUpdaterUnzip)
#include "tst_updaterunzip.moc"
