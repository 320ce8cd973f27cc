#include "apppaths.h"
#include "lockfiles.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "smalldisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using zelta::settings::readValue;
using zelta::settings::writeValue;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// `text` as Notepad saves it as "Unicode": UTF-16 of the byte order, with
// its mark.
QByteArray utf16(const QString &text, QSysInfo::Endian order)
{
    QByteArray bytes;
    const auto put = [&bytes, order](char16_t unit) {
        const char high = char(unit >> 8), low = char(unit & 0xFF);
        bytes.append(order == QSysInfo::LittleEndian ? low : high).append(order == QSysInfo::LittleEndian ? high : low);
    };
    put(0xFEFF);
    for (const QChar c : text)
        put(c.unicode());
    return bytes;
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void missingReadsEmpty_data();
    void missingReadsEmpty();
    void firstWriteCreatesFileAndSection();
    void writeReplacesOrAddsAndKeepsTheRest_data();
    void writeReplacesOrAddsAndKeepsTheRest();
    void encodingsAsSaved_data();
    void encodingsAsSaved();
    void namesIgnoreLetterCase();
    void oneFileWhateverTheNameCase();
    void longValues_data();
    void longValues();
    void valuesReadBackUnchanged_data();
    void valuesReadBackUnchanged();
    void lineBreaksCannotAddKeys();
    void refusedWrites();
    void noTemporaryFilesLeft();
    void failedWritesLeaveTheFile_data();
    void failedWritesLeaveTheFile();
    void brokenFilesAreNamed_data();
    void brokenFilesAreNamed();
    void carriageReturnLineEnds();
    void snapshotReadsAsKeyByKey();
    void programsWritingAtOnceLoseNothing();
    void ownerlessLockFile_data();
    void ownerlessLockFile();
    void credentialsMakeTheFileTheOwners_data();
    void credentialsMakeTheFileTheOwners();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestSettingsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = zelta::settingsFilePath(m_dir->path());
}

void TestSettingsFile::missingReadsEmpty_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("present"); // what an installer must leave alone

    QTest::newRow("no file") << QByteArray() << "ayar"
                             << "Paycell_token" << false;
    QTest::newRow("no section") << QByteArray("[other]\r\nPaycell_token=x\r\n") << "ayar"
                                << "Paycell_token" << false;
    QTest::newRow("no key") << QByteArray("[ayar]\r\nmin=1\r\n") << "ayar"
                            << "Paycell_token" << false;
    QTest::newRow("key only in another section") << QByteArray("[ayar]\r\nmin=1\r\n[x]\r\nmax=2\r\n") << "ayar"
                                                 << "max" << false;
    QTest::newRow("key before any section") << QByteArray("max=2\r\n[ayar]\r\n") << "ayar"
                                            << "max" << false;
    QTest::newRow("empty value") << QByteArray("[ayar]\r\nmin=\r\n") << "ayar"
                                 << "min" << true;
}

void TestSettingsFile::missingReadsEmpty()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, present);
    if (!content.isEmpty())
        writeAll(m_file, content);
    QCOMPARE(readValue(section, key, m_file), QString());
    QCOMPARE(zelta::settings::hasKey(section, key, m_file), present);
}

void TestSettingsFile::firstWriteCreatesFileAndSection()
{
    QVERIFY(!QFile::exists(m_file));
    QVERIFY(writeValue("ayar", "Paycell_soncevap", "AYARLAR KAYIT EDİLDİ", m_file));
    QCOMPARE(readValue("ayar", "Paycell_soncevap", m_file), QStringLiteral("AYARLAR KAYIT EDİLDİ"));
    const QByteArray bytes = readAll(m_file);
    // A new file is text in the system's 8-bit encoding (Windows-1254 on a
    // Turkish Windows) with the system's line ends.
#ifdef Q_OS_WIN
    QVERIFY(bytes.startsWith("[ayar]\r\n"));
#else
    QVERIFY(bytes.startsWith("[ayar]\n"));
#endif
    QVERIFY(bytes.contains(QStringLiteral("Paycell_soncevap=AYARLAR KAYIT EDİLDİ").toLocal8Bit()));
#ifndef Q_OS_WIN
    // It holds the credentials: readable and writable by its owner only; a
    // later write makes a file given wider permissions the owner's again.
    QCOMPARE(QFile::permissions(m_file) & 0x0777, QFile::ReadUser | QFile::WriteUser);
    QVERIFY(QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(writeValue("ayar", "Paycell_api_key", "k", m_file));
    QCOMPARE(QFile::permissions(m_file) & 0x0777, QFile::ReadUser | QFile::WriteUser);
#endif
}

void TestSettingsFile::writeReplacesOrAddsAndKeepsTheRest_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    const QByteArray file = "; installed by the dealer\r\n"
                            "[ayar]\r\n"
                            "Paycell_api_key=abc\r\n"
                            "; keep me\r\n"
                            "min=1\r\n"
                            "\r\n"
                            "[other]\r\n"
                            "min=5\r\n";
    QTest::newRow("replace in place")
        << file << "min"
        << "12,5"
        << QByteArray("; installed by the dealer\r\n[ayar]\r\nPaycell_api_key=abc\r\n; keep me\r\nmin=12,5\r\n\r\n"
                      "[other]\r\nmin=5\r\n");
    QTest::newRow("add at the end of its section")
        << file << "max"
        << "10000"
        << QByteArray("; installed by the dealer\r\n[ayar]\r\nPaycell_api_key=abc\r\n; keep me\r\nmin=1\r\n"
                      "max=10000\r\n\r\n[other]\r\nmin=5\r\n");
    QTest::newRow("add a section to a file without it") << QByteArray("[other]\r\nmin=5\r\n") << "min"
                                                        << "1" << QByteArray("[other]\r\nmin=5\r\n[ayar]\r\nmin=1\r\n");
    QTest::newRow("unix line ends kept") << QByteArray("[ayar]\nmin=1\n") << "max"
                                         << "2" << QByteArray("[ayar]\nmin=1\nmax=2\n");
    QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF[ayar]\r\nmin=1\r\n") << "min"
                                          << "2" << QByteArray("\xEF\xBB\xBF[ayar]\r\nmin=2\r\n");
    QTest::newRow("bytes of another encoding kept") << QByteArray("[ayar]\r\nnot=\xDE\xFEK\xD0\r\nmin=1\r\n") << "min"
                                                    << "2" << QByteArray("[ayar]\r\nnot=\xDE\xFEK\xD0\r\nmin=2\r\n");
    QTest::newRow("first of a repeated key replaced") << QByteArray("[ayar]\r\nmin=1\r\nmin=2\r\n") << "min"
                                                      << "3" << QByteArray("[ayar]\r\nmin=3\r\nmin=2\r\n");
}

void TestSettingsFile::writeReplacesOrAddsAndKeepsTheRest()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    writeAll(m_file, before);
    QVERIFY(writeValue("ayar", key, value, m_file));
    QCOMPARE(readAll(m_file), after);
    QCOMPARE(readValue("ayar", key, m_file), value);
}

// Mfd.dll as a technician's editor saves it: Notepad writes UTF-8 (with a
// byte-order mark or without), older editors the ANSI code page; each is read
// as it was saved and written back so.
void TestSettingsFile::encodingsAsSaved_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("read");    // adisyondosyasi
    QTest::addColumn<QString>("written"); // to "not"
    QTest::addColumn<QByteArray>("after");

    // A file with nothing but ASCII is taken in the system's own encoding.
#ifdef Q_OS_WIN
    const QByteArray systemTurkish("\xDE"
                                   "ube \xD6"
                                   "deme");
#else
    const QByteArray systemTurkish("\xC5\x9E"
                                   "ube \xC3\x96"
                                   "deme");
#endif
    const QString ticket = QStringLiteral("C:\\Restoran Şube Ödeme\\yazarkasa.txt");
    const QByteArray cp1254Ticket("adisyondosyasi=C:\\Restoran \xDE"
                                  "ube \xD6"
                                  "deme\\yazarkasa.txt\r\n");
    const QByteArray utf8Ticket = ("adisyondosyasi=" + ticket + "\r\n").toUtf8();

    QTest::newRow("ASCII") << QByteArray("[ayar]\r\nadisyondosyasi=C:\\zorozuva\\yazarkasa.txt\r\n")
                           << "C:\\zorozuva\\yazarkasa.txt"
                           << "Şube Ödeme"
                           << "[ayar]\r\nadisyondosyasi=C:\\zorozuva\\yazarkasa.txt\r\nnot=" + systemTurkish + "\r\n";
    QTest::newRow("Windows-1254") << "[ayar]\r\n" + cp1254Ticket << ticket << "ığü İĞÜ"
                                  << "[ayar]\r\n" + cp1254Ticket + "not=\xFD\xF0\xFC \xDD\xD0\xDC\r\n";
    QTest::newRow("UTF-8 without a mark") << "[ayar]\r\n" + utf8Ticket << ticket << "ığü"
                                          << "[ayar]\r\n" + utf8Ticket + "not=\xC4\xB1\xC4\x9F\xC3\xBC\r\n";
    QTest::newRow("UTF-8 with a mark") << "\xEF\xBB\xBF[ayar]\r\n" + utf8Ticket << ticket << "ığü"
                                       << "\xEF\xBB\xBF[ayar]\r\n" + utf8Ticket + "not=\xC4\xB1\xC4\x9F\xC3\xBC\r\n";
    QTest::newRow("ASCII with a mark") << QByteArray("\xEF\xBB\xBF[ayar]\nadisyondosyasi=a.txt\n") << "a.txt"
                                       << "ş" << QByteArray("\xEF\xBB\xBF[ayar]\nadisyondosyasi=a.txt\nnot=\xC5\x9F\n");
    // A line added in one editor to a file saved by another: every byte is a
    // character of the code page, the code-page line reads right and the
    // other line keeps its bytes.
    QTest::newRow("mixed, read as the code page") << "[ayar]\r\n" + cp1254Ticket + "eski=\xC5\x9E\r\n"
                                                  << ticket << "ş"
                                                  << "[ayar]\r\n" + cp1254Ticket + "eski=\xC5\x9E\r\nnot=\xFE\r\n";
    // A character the code page lacks is not written as "?": the file turns
    // UTF-8, every line with it.
    QTest::newRow("code page given a character it lacks") << "[ayar]\r\n" + cp1254Ticket << ticket << "Ω"
                                                          << "[ayar]\r\n" + utf8Ticket + "not=\xCE\xA9\r\n";
    // Notepad's "Unicode" and "Unicode big endian": UTF-16 with its mark,
    // read and written back in the same byte order, every other byte as it
    // was; a character outside the Basic Multilingual Plane takes its pair.
    const QString unicodeBefore = "[ayar]\r\nadisyondosyasi=" + ticket + "\r\n";
    const QString unicodeAfter = unicodeBefore + "not=ığü 𝄞\r\n";
    QTest::newRow("UTF-16 little-endian") << utf16(unicodeBefore, QSysInfo::LittleEndian) << ticket << "ığü 𝄞"
                                          << utf16(unicodeAfter, QSysInfo::LittleEndian);
    QTest::newRow("UTF-16 big-endian") << utf16(unicodeBefore, QSysInfo::BigEndian) << ticket << "ığü 𝄞"
                                       << utf16(unicodeAfter, QSysInfo::BigEndian);
    QTest::newRow("UTF-16 with LF alone") << utf16("[ayar]\nadisyondosyasi=a.txt\n", QSysInfo::BigEndian) << "a.txt"
                                          << "ş" << utf16("[ayar]\nadisyondosyasi=a.txt\nnot=ş\n", QSysInfo::BigEndian);
}

void TestSettingsFile::encodingsAsSaved()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, read);
    QFETCH(QString, written);
    QFETCH(QByteArray, after);
    writeAll(m_file, before);
    QCOMPARE(readValue("ayar", "adisyondosyasi", m_file), read);
    QVERIFY(writeValue("ayar", "not", written, m_file));
    QCOMPARE(readAll(m_file), after);
    QCOMPARE(readValue("ayar", "not", m_file), written);
    QCOMPARE(readValue("ayar", "adisyondosyasi", m_file), read);
}

void TestSettingsFile::namesIgnoreLetterCase()
{
    writeAll(m_file, "[Ayar]\r\nPaycell_Token=old\r\n");
    QCOMPARE(readValue("AYAR", "paycell_token", m_file), QStringLiteral("old"));
    QVERIFY(writeValue("ayar", "Paycell_token", "new", m_file));
    QCOMPARE(readAll(m_file), QByteArray("[Ayar]\r\nPaycell_token=new\r\n"));
}

void TestSettingsFile::oneFileWhateverTheNameCase()
{
    const QString upper = QDir(m_dir->path()).filePath("MFD.dll");
    QVERIFY(writeValue("ayar", "a", "1", m_file));
    QVERIFY(writeValue("ayar", "b", "2", upper));
    QCOMPARE(readValue("ayar", "a", upper), QStringLiteral("1"));
    QCOMPARE(readValue("ayar", "b", m_file), QStringLiteral("2"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"Mfd.dll"});
}

void TestSettingsFile::longValues_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("readBack");
    QTest::newRow("1023 characters read back whole") << 1023 << 1023;
    QTest::newRow("1024 characters cut to 1023") << 1024 << 1023;
    QTest::newRow("5000 characters cut to 1023") << 5000 << 1023;
}

void TestSettingsFile::longValues()
{
    QFETCH(int, length);
    QFETCH(int, readBack);
    QString value;
    for (int i = 0; i < length; ++i)
        value += QChar(u'a' + i % 26);
    QVERIFY(writeValue("ayar", "Paycell_soncevap", value, m_file));
    QCOMPARE(readValue("ayar", "Paycell_soncevap", m_file), value.left(readBack));
    // The file itself holds the whole value.
    QVERIFY(readAll(m_file).contains(value.toUtf8()));
}

void TestSettingsFile::valuesReadBackUnchanged_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("token with a trailing blank") << "eyJhbGciOi.abc ";
    QTest::newRow("leading blank") << " 1";
    QTest::newRow("quotes") << "\"quoted\"";
    QTest::newRow("equals signs and brackets") << "a=b;[c]";
    QTest::newRow("turkish text") << "SATIŞLARINIZ YAZARKASAYA GÖNDERİLİYOR";
    QTest::newRow("empty") << "";
}

void TestSettingsFile::valuesReadBackUnchanged()
{
    QFETCH(QString, value);
    QVERIFY(writeValue("ayar", "Paycell_token", value, m_file));
    QCOMPARE(readValue("ayar", "Paycell_token", m_file), value);
}

void TestSettingsFile::lineBreaksCannotAddKeys()
{
    // A service answer spanning lines is stored on one line; a line of it
    // that looks like a setting never becomes one.
    QVERIFY(writeValue("ayar", "Paycell_token", "secret", m_file));
    QVERIFY(writeValue("ayar", "Paycell_soncevap", "{\r\n\"a\":1\r\n}\nPaycell_token=evil\r[x]", m_file));
    QCOMPARE(readValue("ayar", "Paycell_soncevap", m_file), QStringLiteral("{ \"a\":1 } Paycell_token=evil [x]"));
    QCOMPARE(readValue("ayar", "Paycell_token", m_file), QStringLiteral("secret"));
    QCOMPARE(readAll(m_file).count('\n'), 3);
}

void TestSettingsFile::refusedWrites()
{
    writeAll(m_file, "[ayar]\r\nmin=1\r\n");
    for (const QString &bad : {QString(), QStringLiteral("a=b"), QStringLiteral("a\nb"), QStringLiteral("[x")})
        QVERIFY2(!writeValue("ayar", bad, "1", m_file), qPrintable(bad));
    QVERIFY(!writeValue("ay]ar", "min", "1", m_file));
    QCOMPARE(readAll(m_file), QByteArray("[ayar]\r\nmin=1\r\n"));

    const QString noFolder = QDir(m_dir->path()).filePath("missing/Mfd.dll");
    QVERIFY(!writeValue("ayar", "min", "1", noFolder));
    QVERIFY(!QFile::exists(noFolder));
}

void TestSettingsFile::noTemporaryFilesLeft()
{
    for (int i = 0; i < 20; ++i)
        QVERIFY(writeValue("ayar", QStringLiteral("k%1").arg(i % 5), QString::number(i), m_file));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Mfd.dll"});
    QCOMPARE(readValue("ayar", "k4", m_file), QStringLiteral("19"));
}

enum class Fault { FullDisk, OnePageFree, ReadOnlyDisk, FileSizeLimit };
Q_DECLARE_METATYPE(Fault)

void TestSettingsFile::failedWritesLeaveTheFile_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("full disk") << Fault::FullDisk;
    QTest::newRow("one page free, the file larger") << Fault::OnePageFree;
    QTest::newRow("read-only disk") << Fault::ReadOnlyDisk;
    QTest::newRow("file size limit") << Fault::FileSizeLimit;
}

// A write that cannot be completed, whatever the step that fails, leaves the
// file byte for byte as it was, no file beside it, and says why; the lock
// file that cannot be made does not keep the write waiting.
void TestSettingsFile::failedWritesLeaveTheFile()
{
    QFETCH(Fault, fault);
    QString folder = m_dir->path();
    std::unique_ptr<zelta::testing::SmallDisk> disk;
    if (fault != Fault::FileSizeLimit) {
        QString whyNot;
        disk = zelta::testing::SmallDisk::make(QDir(m_dir->path()).filePath("disk"), 64 * 1024, &whyNot);
        if (!disk)
            QSKIP(qPrintable(whyNot));
        folder = disk->path();
    }
    const QString file = zelta::settingsFilePath(folder);
    // Larger than a page, with a credential in it: what the fault cost the
    // merchant in the field.
    QByteArray content = "[ayar]\r\nPaycell_api_key=anahtar\r\nPaycell_secret_key=gizli\r\n";
    for (int i = 0; content.size() < 6000; ++i)
        content += "Paycell_soncevap" + QByteArray::number(i) + "=" + QByteArray(60, 'x') + "\r\n";
    writeAll(file, content);
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    const auto undoFault = qScopeGuard([&] {
#ifdef Q_OS_UNIX
        if (fault == Fault::FileSizeLimit) {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
#endif
        if (disk) {
            disk->setReadOnly(false);
            disk->empty();
        }
    });
    switch (fault) {
    case Fault::FullDisk:
        disk->fill(0);
        break;
    case Fault::OnePageFree:
        disk->fill(4096);
        break;
    case Fault::ReadOnlyDisk:
        QVERIFY(disk->setReadOnly(true));
        break;
    case Fault::FileSizeLimit: {
#ifdef Q_OS_UNIX
        std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the program
        rlimit limit{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
        limit.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);
#else
        QSKIP("a file size limit is set on Unix");
#endif
        break;
    }
    }
    for (const char *key : {"Paycell_token", "Paycell_api_key"}) {
        const zelta::Status written = writeValue("ayar", key, QString(2000, QLatin1Char('t')), file);
        QVERIFY2(!written, key);
        QVERIFY2(written.error().contains(QStringLiteral("yazılamadı")), qPrintable(written.error()));
        QCOMPARE(readAll(file), content);
    }
    QStringList filesAfter = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    filesAfter.removeAll(QStringLiteral(".dolgu"));
    QCOMPARE(filesAfter, filesBefore);
}

void TestSettingsFile::brokenFilesAreNamed_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("problem");    // part of the reason; empty: readable

    QByteArray garbage;
    for (int i = 0; i < 512; ++i)
        garbage += char((i * 73 + 11) % 256);
    QTest::newRow("no file") << QByteArray() << QString();
    QTest::newRow("sound") << QByteArray("[ayar]\r\nPaycell_api_key=k\r\n") << QString();
    QTest::newRow("installer's keys only")
        << QByteArray("[ayar]\nadisyondosyasi=C:\\zorozuva\\yazarkasa.txt\n") << QString();
    QTest::newRow("CR-only line ends") << QByteArray("[ayar]\rPaycell_api_key=k\rmin=1\r") << QString();
    QTest::newRow("garbage bytes") << garbage << QStringLiteral("metin olmayan");
    QTest::newRow("UTF-16 little-endian")
        << utf16("[ayar]\r\nPaycell_api_key=k\r\n", QSysInfo::LittleEndian) << QString();
    QTest::newRow("UTF-16 big-endian") << utf16("[ayar]\r\nPaycell_api_key=k\r\n", QSysInfo::BigEndian) << QString();
    QTest::newRow("UTF-16 mark only") << utf16("", QSysInfo::LittleEndian) << QStringLiteral("boş");
    QTest::newRow("UTF-16 with a control character")
        << utf16("[ayar]\r\nPaycell_api_key=\x01\r\n", QSysInfo::LittleEndian) << QStringLiteral("metin olmayan");
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("boş");
    QTest::newRow("no [ayar] section") << QByteArray("Paycell_api_key=k\r\nmin=1\r\n") << QStringLiteral("[ayar]");
    QTest::newRow("another section only")
        << QByteArray("[genel]\r\nPaycell_api_key=k\r\n") << QStringLiteral("[ayar] bölümü yok");
    QTest::newRow("no key of the programs")
        << QByteArray("[ayar]\r\nrenk=mavi\r\n") << QStringLiteral("hiçbir ayarı yok");
}

void TestSettingsFile::brokenFilesAreNamed()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    if (!content.isNull())
        writeAll(m_file, content);
    const zelta::Status checked = zelta::settings::Settings(m_file).check();
    if (problem.isEmpty()) {
        QVERIFY2(checked, checked ? "" : qPrintable(checked.error()));
        return;
    }
    QVERIFY(!checked);
    QVERIFY2(checked.error().contains(problem), qPrintable(checked.error()));
}

// A file whose lines end in CR alone is read line by line, and a write keeps
// its line ends.
void TestSettingsFile::carriageReturnLineEnds()
{
    writeAll(m_file, "[ayar]\rPaycell_api_key=k\rmin=5\r");
    QCOMPARE(readValue("ayar", "min", m_file), QStringLiteral("5"));
    QCOMPARE(readValue("ayar", "Paycell_api_key", m_file), QStringLiteral("k"));
    QVERIFY(writeValue("ayar", "max", "9", m_file));
    QCOMPARE(readAll(m_file), QByteArray("[ayar]\rPaycell_api_key=k\rmin=5\rmax=9\r"));
}

// A snapshot (one read of the file) gives what reading key by key gives:
// letter case, the first of two lines, another section, the buffer's cut.
void TestSettingsFile::snapshotReadsAsKeyByKey()
{
    writeAll(m_file, "[genel]\r\nmin=7\r\n[AYAR]\r\nMIN=2\r\nmin=3\r\nPaycell_soncevap=" + QByteArray(1500, 'x')
                         + "\r\nmax= 9 \r\n");
    const zelta::settings::Settings settings(m_file);
    const zelta::settings::Settings snapshot = settings.snapshot();
    using zelta::settings::Key;
    for (const Key key : {Key::MinAmount, Key::MaxAmount, Key::LastAnswer, Key::ApiKey, Key::TimeoutSeconds})
        QCOMPARE(snapshot.get(key), settings.get(key));
    QCOMPARE(snapshot.stored(Key::MinAmount), QStringLiteral("2"));
    QCOMPARE(snapshot.stored(Key::LastAnswer).size(), 1023);
    // Later changes of the file are not in it.
    QVERIFY(settings.set(Key::MinAmount, "5"));
    QCOMPARE(snapshot.stored(Key::MinAmount), QStringLiteral("2"));
}

void TestSettingsFile::programsWritingAtOnceLoseNothing()
{
    // Consoles and the exporter use one settings file at the same time.
    QVERIFY(writeValue("ayar", "base", "keep", m_file));
    QList<QProcess *> writers;
    for (int i = 1; i <= 4; ++i) {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(ZELTA_TEST_BIN_DIR "/settings-writer"), {m_file, QStringLiteral("k%1").arg(i), "150"});
        writers << p;
    }
    for (QProcess *p : writers) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
    }
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(readValue("ayar", QStringLiteral("k%1").arg(i), m_file), QStringLiteral("150"));
    QCOMPARE(readValue("ayar", "base", m_file), QStringLiteral("keep"));
    qDeleteAll(writers);
}

// A program killed while it made the settings file's lock file leaves it
// empty. Left there, every later access would wait its whole ten seconds.
void TestSettingsFile::ownerlessLockFile_data()
{
    QTest::addColumn<QByteArray>("content"); // of the lock file; "held" = a live owner
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<bool>("removed");

    QTest::newRow("empty, left by a killed program") << QByteArray() << 5000 << true;
    QTest::newRow("not a lock file's content") << QByteArray("\x01\x02") << 5000 << true;
    QTest::newRow("empty, being made right now") << QByteArray() << 0 << false;
    QTest::newRow("held by a running program") << QByteArray("held") << 5000 << false;
}

void TestSettingsFile::ownerlessLockFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, ageMs);
    QFETCH(bool, removed);
    const QString lockPath = m_file + QStringLiteral(".lock");
    QLockFile held(lockPath);
    if (content == "held") {
        QVERIFY(held.tryLock(0));
    } else {
        QFile f(lockPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Windows keeps a held lock file open without sharing it for writing: its
    // age cannot be set from outside (and the owner named in it decides).
    const bool canAge = content != "held" || QSysInfo::productType() != QLatin1String("windows");
    if (ageMs > 0 && canAge) {
        QFile f(lockPath);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Older by the file system's clock, whatever this process's says.
        const QDateTime made = f.fileTime(QFileDevice::FileModificationTime);
        QVERIFY(f.setFileTime(made.addMSecs(-ageMs), QFileDevice::FileModificationTime));
    }
    QCOMPARE(zelta::removeOwnerlessLock(lockPath), removed);
    QCOMPARE(QFile::exists(lockPath), !removed);

    if (removed) {
        QFile f(lockPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Older by the file system's clock, whatever this process's says.
        const QDateTime made = f.fileTime(QFileDevice::FileModificationTime);
        QVERIFY(f.setFileTime(made.addMSecs(-ageMs), QFileDevice::FileModificationTime));
        f.close();
        // The settings file is written without waiting out the lock.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_cihazno", "1", m_file).ok());
        QCOMPARE(zelta::settings::readValue("ayar", "Paycell_cihazno", m_file), QStringLiteral("1"));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }
}

void TestSettingsFile::credentialsMakeTheFileTheOwners_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ownerOnly");
    using zelta::settings::Key;
    QTest::newRow("secret key") << int(Key::SecretKey) << true;
    QTest::newRow("token") << int(Key::Token) << true;
    QTest::newRow("api key") << int(Key::ApiKey) << true;
    QTest::newRow("last answer") << int(Key::LastAnswer) << false;
}

// A settings file an installer wrote by hand (readable by all) becomes its
// owner's alone at the first write, a credential or any other value (and
// at the first read: tst_owneronly).
void TestSettingsFile::credentialsMakeTheFileTheOwners()
{
#ifdef Q_OS_WIN
    QSKIP("Windows files have no such permissions");
#else
    QFETCH(int, key);
    QFETCH(bool, ownerOnly);
    writeAll(m_file, "[ayar]\r\nPaycell_apiadresi=http://127.0.0.1\r\n");
    const QFile::Permissions byHand =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(m_file, byHand));
    QVERIFY(zelta::settings::Settings(m_file).set(zelta::settings::Key(key), "gizli-değer"));
    Q_UNUSED(ownerOnly); // (a credential once made the file the owner's, other values kept its permissions)
    QCOMPARE(QFile::permissions(m_file) & 0x0777, QFile::ReadUser | QFile::WriteUser);
#endif
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
