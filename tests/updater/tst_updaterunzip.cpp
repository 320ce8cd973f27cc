// CGUnzipFiles on real archives (libzip, and the zip command for passwords).
#include "unzipfiles.h"
#include "zipmaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using zipmaker::Entry;
using Answer = CGUnzipFiles::ReplaceAnswer;
Q_DECLARE_METATYPE(Entry::Kind)
Q_DECLARE_METATYPE(CGUnzipFiles::ReplaceAnswer)

class TestUpdaterUnzip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void entryNames_data();
    void entryNames();
    void existingFileIsReplacedWithoutAQuestion();
    void replaceOptions_data();
    void replaceOptions();
    void newerOptions_data();
    void newerOptions();
    void spaceToUnderScore();
    void password_data();
    void password();
    void damagedEntryKeepsTheOldFile();
    void unknownMethodIsRefused();
    void notAnArchive();
    void executableModeIsKept();
    void messagesFollowMessageLevel_data();
    void messagesFollowMessageLevel();

private:
    QString zipPath() const { return m_root->filePath("guncel.zip"); }
    QString appPath(const QString &name) const { return QDir(m_app).filePath(name); }
    QByteArray read(const QString &name) const;
    void write(const QString &name, const QByteArray &data) const;
    // Changes the test archive's bytes in place.
    void patchArchive(const std::function<void(QByteArray &)> &change) const;
    // Unzips the test archive into the application folder the way the
    // installer does (folders dropped, files replaced, no messages).
    int unzip(CGUnzipFiles &u) const { return u.Unzip(zipPath(), m_app); }
    QStringList appFiles() const { return QDir(m_app).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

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
    QTest::addColumn<Entry::Kind>("kind");
    QTest::addColumn<bool>("honorDirectories");
    QTest::addColumn<QString>("target"); // empty: skipped
    QTest::addColumn<int>("result");

    const int ok = CGUnzipFiles::Ok;
    const int warn = CGUnzipFiles::Warning;
    // As the installer unpacks: folder paths dropped.
    QTest::newRow("plain") << QByteArray("a.txt") << Entry::File << false << "a.txt" << ok;
    QTest::newRow("in folders") << QByteArray("dir/sub/b.txt") << Entry::File << false << "b.txt" << ok;
    QTest::newRow("../") << QByteArray("../c.txt") << Entry::File << false << "c.txt" << ok;
    QTest::newRow("../../ deeper") << QByteArray("../../c.txt") << Entry::File << false << "c.txt" << ok;
    QTest::newRow("..\\") << QByteArray("..\\d.txt") << Entry::File << false << "d.txt" << ok;
    QTest::newRow("backslash folders") << QByteArray("dir\\sub\\e.txt") << Entry::File << false << "e.txt" << ok;
    QTest::newRow("absolute") << QByteArray("/etc/f.txt") << Entry::File << false << "f.txt" << ok;
    QTest::newRow("folder") << QByteArray("dir/") << Entry::Folder << false << "" << ok;
    QTest::newRow("folder with backslash") << QByteArray("dir\\") << Entry::File << false << "" << ok;
    QTest::newRow("..") << QByteArray("..") << Entry::File << false << "" << warn;
    QTest::newRow(".") << QByteArray(".") << Entry::File << false << "" << warn;
    QTest::newRow("ends in ..") << QByteArray("x/..") << Entry::File << false << "" << warn;
    QTest::newRow("ends in ..\\ ..") << QByteArray("x\\..") << Entry::File << false << "" << warn;
    QTest::newRow("link") << QByteArray("link") << Entry::Link << false << "" << ok;
    QTest::newRow("drive") << QByteArray("C:g.txt") << Entry::File << false << "" << warn;
    // With folders kept, they stay below the extraction folder.
    QTest::newRow("folders kept") << QByteArray("dir/sub/b.txt") << Entry::File << true << "dir/sub/b.txt" << ok;
    QTest::newRow("folders kept, ../ dropped") << QByteArray("../x/../c.txt") << Entry::File << true << "x/c.txt"
                                               << ok;
    QTest::newRow("folders kept, ..\\ dropped") << QByteArray("..\\..\\d.txt") << Entry::File << true << "d.txt"
                                                << ok;
    QTest::newRow("folders kept, absolute") << QByteArray("/etc/f.txt") << Entry::File << true << "etc/f.txt" << ok;
}

void TestUpdaterUnzip::entryNames()
{
    QFETCH(QByteArray, name);
    QFETCH(Entry::Kind, kind);
    QFETCH(bool, honorDirectories);
    QFETCH(QString, target);
    QFETCH(int, result);

    QString error;
    QVERIFY2(zipmaker::make(zipPath(), {Entry{name, "content", kind, 0, {}}}, &error), qPrintable(error));
    CGUnzipFiles u;
    u.HonorDirectories = honorDirectories;
    QCOMPARE(unzip(u), result);

    // Nothing but the archive and the application folder beside it, nothing
    // above it.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"app", "guncel.zip"}));
    QVERIFY(!QFile::exists(QFileInfo(m_root->path()).dir().filePath("c.txt")));
    if (target.isEmpty()) {
        QCOMPARE(appFiles(), QStringList());
    } else {
        QCOMPARE(appFiles(), QStringList{target.section('/', 0, 0)});
        QCOMPARE(read(target), QByteArray("content"));
    }
}

void TestUpdaterUnzip::existingFileIsReplacedWithoutAQuestion()
{
    write("Zelta_POS_Paycell", "old console");
    QVERIFY(zipmaker::make(zipPath(), {Entry{"bin/Zelta_POS_Paycell", "new console"}}));
    CGUnzipFiles u;
    u.HonorDirectories = false;
    int questions = 0;
    u.ReplaceQuestion = [&questions](const QString &) {
        ++questions;
        return Answer::Keep;
    };
    QCOMPARE(unzip(u), int(CGUnzipFiles::Ok));
    QCOMPARE(read("Zelta_POS_Paycell"), QByteArray("new console"));
    QCOMPARE(questions, 0);
    QCOMPARE(appFiles(), QStringList{"Zelta_POS_Paycell"}); // no temporary file left
}

void TestUpdaterUnzip::replaceOptions_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("questions");

    QTest::newRow("overwrite") << true << true << Answer::Keep << QByteArray("new a") << QByteArray("new b") << 0;
    QTest::newRow("keep without prompt") << false << false << Answer::Replace << QByteArray("old a")
                                         << QByteArray("old b") << 0;
    QTest::newRow("prompt, replace") << false << true << Answer::Replace << QByteArray("new a")
                                     << QByteArray("new b") << 2;
    QTest::newRow("prompt, keep") << false << true << Answer::Keep << QByteArray("old a") << QByteArray("old b")
                                  << 2;
    QTest::newRow("prompt, replace none") << false << true << Answer::ReplaceNone << QByteArray("old a")
                                          << QByteArray("old b") << 1;
}

void TestUpdaterUnzip::replaceOptions()
{
    QFETCH(bool, overwrite);
    QFETCH(bool, prompt);
    QFETCH(Answer, answer);
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, questions);

    write("a", "old a");
    write("b", "old b");
    QVERIFY(zipmaker::make(zipPath(), {Entry{"a", "new a"}, Entry{"b", "new b"}, Entry{"c", "new c"}}));
    CGUnzipFiles u;
    u.OverWriteFiles = overwrite;
    u.PromptOverwrite = prompt;
    int asked = 0;
    u.ReplaceQuestion = [&](const QString &path) {
        ++asked;
        return path.endsWith("/c") ? Answer::Keep : answer;
    };
    unzip(u);
    QCOMPARE(read("a"), a);
    QCOMPARE(read("b"), b);
    QCOMPARE(read("c"), QByteArray("new c")); // nothing to replace: no question
    QCOMPARE(asked, questions);
}

void TestUpdaterUnzip::newerOptions_data()
{
    QTest::addColumn<bool>("onlyNewer"); // ExtractOnlyNewer, else ExtractNewer
    QTest::addColumn<int>("fileAgeDays"); // 0: no file; the entry is 10 days old
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("newer: no file yet") << false << 0 << QByteArray("new");
    QTest::newRow("newer: older file") << false << 20 << QByteArray("new");
    QTest::newRow("newer: newer file") << false << 5 << QByteArray("old");
    QTest::newRow("only newer: no file yet") << true << 0 << QByteArray("<missing>");
    QTest::newRow("only newer: older file") << true << 20 << QByteArray("new");
    QTest::newRow("only newer: newer file") << true << 5 << QByteArray("old");
}

void TestUpdaterUnzip::newerOptions()
{
    QFETCH(bool, onlyNewer);
    QFETCH(int, fileAgeDays);
    QFETCH(QByteArray, content);

    const QDateTime now = QDateTime::currentDateTime();
    if (fileAgeDays) {
        write("x", "old");
        QFile f(appPath("x"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(now.addDays(-fileAgeDays), QFileDevice::FileModificationTime));
    }
    QVERIFY(zipmaker::make(zipPath(), {Entry{"x", "new", Entry::File, 0, now.addDays(-10)}}));
    CGUnzipFiles u;
    (onlyNewer ? u.ExtractOnlyNewer : u.ExtractNewer) = true;
    unzip(u);
    QCOMPARE(read("x"), content);
}

void TestUpdaterUnzip::spaceToUnderScore()
{
    QVERIFY(zipmaker::make(zipPath(), {Entry{"dir/a b c.txt", "x"}}));
    CGUnzipFiles u;
    u.HonorDirectories = false;
    u.SpaceToUnderScore = true;
    unzip(u);
    QCOMPARE(appFiles(), QStringList{"a_b_c.txt"});
}

void TestUpdaterUnzip::password_data()
{
    QTest::addColumn<QStringList>("answers"); // one per question; none: no question set
    QTest::addColumn<QByteArray>("secret");   // of both encrypted entries
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("questions");

    QTest::newRow("right password") << QStringList{"gizli"} << QByteArray("secret") << int(CGUnzipFiles::Ok) << 1;
    QTest::newRow("empty answer") << QStringList{""} << QByteArray("old") << int(CGUnzipFiles::Warning) << 1;
    QTest::newRow("no question to ask") << QStringList() << QByteArray("old") << int(CGUnzipFiles::Warning) << 0;
    QTest::newRow("wrong password") << QStringList{"yanlis"} << QByteArray("old") << int(CGUnzipFiles::Error) << 1;
}

void TestUpdaterUnzip::password()
{
    QFETCH(QStringList, answers);
    QFETCH(QByteArray, secret);
    QFETCH(int, result);
    QFETCH(int, questions);
    QVERIFY2(!QStandardPaths::findExecutable("zip").isEmpty(), "the zip command is needed (scripts/setup.sh)");

    write("s1", "old");
    write("s2", "old");
    QString error;
    QVERIFY2(zipmaker::makeWithPassword(zipPath(), {Entry{"s1", "secret"}, Entry{"s2", "secret"}}, "gizli",
                                        {Entry{"plain", "open"}}, &error),
             qPrintable(error));
    CGUnzipFiles u;
    u.HonorDirectories = false;
    int asked = 0;
    if (!answers.isEmpty())
        u.PasswordQuestion = [&] { return answers.value(asked++, "gizli"); };
    QCOMPARE(unzip(u), result);
    QCOMPARE(asked, questions); // once per extraction, however many entries need it
    QCOMPARE(read("s1"), secret);
    QCOMPARE(read("s2"), secret);
    QCOMPARE(read("plain"), QByteArray("open"));
    QCOMPARE(appFiles().size(), 3);
}

void TestUpdaterUnzip::damagedEntryKeepsTheOldFile()
{
    QByteArray data(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919) ^ (i >> 3));
    QVERIFY(zipmaker::make(zipPath(), {Entry{"big", data}, Entry{"small", "fine"}}));
    patchArchive([](QByteArray &bytes) {
        const qsizetype at = bytes.indexOf("big") + 3 + 200; // inside the first entry's data
        bytes[at] = char(bytes[at] ^ 0x55);
    });
    write("big", "old big");

    CGUnzipFiles u;
    u.TestZip = true;
    QCOMPARE(unzip(u), int(CGUnzipFiles::Error));
    QCOMPARE(read("big"), QByteArray("old big")); // testing writes nothing
    QCOMPARE(appFiles(), QStringList{"big"});

    CGUnzipFiles v;
    QCOMPARE(unzip(v), int(CGUnzipFiles::Error));
    QCOMPARE(read("big"), QByteArray("old big"));
    QCOMPARE(read("small"), QByteArray("fine"));
    QCOMPARE(appFiles(), QStringList({"big", "small"}));
}

void TestUpdaterUnzip::unknownMethodIsRefused()
{
    QVERIFY(zipmaker::make(zipPath(), {Entry{"odd", "packed oddly"}, Entry{"small", "fine"}}));
    // The first entry claims method 97 (WavPack) in its local and its central header.
    patchArchive([](QByteArray &bytes) {
        const qsizetype local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
        const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(local >= 0 && central > local);
        bytes[local + 8] = char(97);
        bytes[local + 9] = 0;
        bytes[central + 10] = char(97);
        bytes[central + 11] = 0;
    });
    write("odd", "old odd");

    CGUnzipFiles u;
    QCOMPARE(unzip(u), int(CGUnzipFiles::Error));
    QCOMPARE(read("odd"), QByteArray("old odd"));
    QCOMPARE(read("small"), QByteArray("fine"));
}

void TestUpdaterUnzip::notAnArchive()
{
    QFile f(zipPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html>not found</html>");
    f.close();
    CGUnzipFiles u;
    QCOMPARE(u.Unzip(zipPath(), m_app), int(CGUnzipFiles::NoArchive));
    QCOMPARE(u.Unzip(m_root->filePath("missing.zip"), m_app), int(CGUnzipFiles::NoArchive));
    QCOMPARE(appFiles(), QStringList());
}

void TestUpdaterUnzip::executableModeIsKept()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes are Unix's");
#endif
    QVERIFY(zipmaker::make(zipPath(), {Entry{"Zelta_POS_Paycell", "#!/bin/sh\n", Entry::File, 0755},
                                       Entry{"notes.txt", "x", Entry::File, 0644}}));
    CGUnzipFiles u;
    unzip(u);
    QVERIFY(QFileInfo(appPath("Zelta_POS_Paycell")).isExecutable());
    QVERIFY(!QFileInfo(appPath("notes.txt")).isExecutable());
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
    QVERIFY(zipmaker::make(zipPath(), {Entry{"a", "x"}, Entry{"x/..", "y"}}));
    CGUnzipFiles u;
    u.MessageLevel = level;
    unzip(u);
    QCOMPARE(u.GetLastMessage().contains("inflating: a"), inflating);
    QCOMPARE(u.GetLastMessage().contains("skipping: x/.."), skipping);
}

QTEST_GUILESS_MAIN(TestUpdaterUnzip)
#include "tst_updaterunzip.moc"
