// The application's log: its line form, the masking of secrets, rotation, and
// programs writing at once.
#include "log/log.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zelta::log;

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// of the same name before it runs.
class TestLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineForm();
    void outsideTextStaysOneHarmlessLine();
    void masking_data();
    void masking();
    void secretsReadThroughSettingsAreMasked();
    void qtMessagesAreWarnings();
    void rotationKeepsThreeFiles();
    void programsWritingAtOnceLoseNoLine();
    void failuresTheLogCannotTakeGoToStandardError();
};

// Reads the whole file as UTF-8 and splits it on line feeds, dropping empty pieces, so the final
// line break adds no entry; a file that cannot be opened reads as no lines rather than failing
// here.
static QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestLog::lineForm()
{
    const QDateTime at(QDate(2026, 12, 13), QTime(6, 40, 1, 123));
    // The line is date with milliseconds, program, level word, then the text; CR and LF inside the
    // text each become one space, so "fiş 12\r\nokunamadı" ends up with two spaces between "12"
    // and "okunamadı".
    QCOMPARE(formatLine(at, "yazarkasa", Level::Error, "fiş 12\r\nokunamadı"),
             QStringLiteral("2026-12-13 06:40:01.123 yazarkasa HATA fiş 12  okunamadı"));
    // The level words are the Turkish ones written into each line; Error's word HATA is already
    // checked through formatLine above.
    QCOMPARE(levelName(Level::Info), QStringLiteral("BİLGİ"));
    QCOMPARE(levelName(Level::Warning), QStringLiteral("UYARI"));
}

// Whatever a text holds, its line moves no terminal's cursor, rings no bell,
// turns nothing around and is cut at a bound (saying so): one line from a
// 10 MB ticket file or answer never defeats the rotation.
void TestLog::outsideTextStaysOneHarmlessLine()
{
    const QDateTime at(QDate(2026, 12, 13), QTime(6, 40, 1, 123));
    QCOMPARE(formatLine(at, "yazarkasa", Level::Error,
                        QStringLiteral("a\x1b[2Jb\x07"
                                       "c\u202Ed\u2028e\tf")),
             QStringLiteral("2026-12-13 06:40:01.123 yazarkasa HATA a\\x1b[2Jb\\x07c\\u202ed\\u2028e f"));
    // Ten million digits go in; the line must come out below 17 * 1024 = 17408 characters and end
    // with the marker that says it was cut.
    const QString huge(10 * 1024 * 1024, QLatin1Char('7'));
    const QString line = formatLine(at, "yazarkasa", Level::Error, "fiş " + huge);
    QVERIFY(line.size() < 17 * 1024);
    QVERIFY(line.endsWith(QStringLiteral(" … (satır kısaltıldı)")));

    // After start, error() writes to zelta.log in this folder; the terminal-title sequence placed
    // after the huge text must not add a second line, and the file stays under three times the
    // line bound.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("zelta.log");
    start("yazarkasa", dir.path());
    error("fiş " + huge + QStringLiteral(" \x1b]0;başlık\x07"));
    QVERIFY(QFileInfo(path).size() < 17 * 1024 * 3);
    QCOMPARE(linesOf(path).size(), 1);
}

// Each row pairs a text with what maskSecrets gives for it with the three registered values passed
// in masking(); Authorization headers, Bearer tokens, access_token values and api_key settings
// lines are masked by their form even when their value is not registered.
void TestLog::masking_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("registered value") << "key API-KEY-1234 and gizli-anahtar-99 used"
                                      << "key *** and *** used";
    QTest::newRow("authorization header") << "Authorization: Bearer abc.def\r\nHost: x"
                                          << "Authorization: ***\r\nHost: x";
    QTest::newRow("bearer alone") << "sent Bearer eyJhbGciOi.x-y_z to the service"
                                  << "sent Bearer *** to the service";
    QTest::newRow("token in an answer") << R"({"access_token":"eyJ0eXAi","expires_in":3600})"
                                        << R"({"access_token":"***","expires_in":3600})";
    QTest::newRow("settings line") << "Paycell_api_key=unregistered"
                                   << "Paycell_api_key=***";
    // Answers that echo the request's headers: the value goes, the document
    // around it stays readable.
    QTest::newRow("authorization echoed in JSON")
        << R"({"echo":{"Authorization":"Bearer abc.def","Proxy-Authorization":"Basic dXNlcg=="},"status":"OK"})"
        << R"({"echo":{"Authorization":"***","Proxy-Authorization":"***"},"status":"OK"})";
    QTest::newRow("header line inside a JSON string") << R"({"seen":"Authorization: Bearer abc","status":"OK"})"
                                                      << R"({"seen":"Authorization: ***","status":"OK"})";
    QTest::newRow("JSON inside a JSON string")
        << R"({"request":"{\"Authorization\":\"Basic dXNlcg==\",\"access_token\":\"eyJ0\"}"})"
        << R"({"request":"{\"Authorization\":\"***\",\"access_token\":\"***\"}"})";
    QTest::newRow("nothing secret") << "sipariş 20261213064001 gönderildi: 200"
                                    << "sipariş 20261213064001 gönderildi: 200";
    QTest::newRow("short values are not masked") << "key abc"
                                                 << "key abc";
}

void TestLog::masking()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    // "abc" is registered but the last row shows it left as it is, so a registered value this
    // short is not masked, while "Bearer abc.def" is still masked by its form.
    QCOMPARE(maskSecrets(text, {"API-KEY-1234", "gizli-anahtar-99", "abc"}), masked);
}

// The secret is stored through Settings and never handed to error(), yet the log line shows *** in
// its place; on POSIX the log file must also give group and others neither read nor write.
void TestLog::secretsReadThroughSettingsAreMasked()
{
    QTemporaryDir dir;
    const auto settings = zelta::settings::Settings::inFolder(dir.path());
    QVERIFY(settings.set(zelta::settings::Key::SecretKey, "S3CRET-VALUE"));
    start("Zelta_POS_Paycell", dir.path());
    error("the service refused the key S3CRET-VALUE");
    const QStringList lines = linesOf(QDir(dir.path()).filePath(FileName));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(" Zelta_POS_Paycell HATA the service refused the key ***"),
             qPrintable(lines.first()));
#ifndef Q_OS_WIN
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(QFileInfo(QDir(dir.path()).filePath(FileName)).permissions() & others, QFileDevice::Permissions());
#endif
}

// Qt's own texts (a window system's DPI or raise() it cannot do) are no
// faults of the program: UYARI, marked as Qt's, whatever level Qt gave them.
void TestLog::qtMessagesAreWarnings()
{
    QTemporaryDir dir;
    start("Zelta_POS_Paycell", dir.path());
    // After start, qWarning and qCritical each become one UYARI line marked "Qt uyarısı:", while
    // qDebug writes nothing, so exactly two lines are expected.
    qWarning("EnableNonClientDpiScaling() failed");
    qCritical("This plugin does not support raise()");
    qDebug("not logged");
    const QStringList lines = linesOf(QDir(dir.path()).filePath(FileName));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).endsWith(" Zelta_POS_Paycell UYARI Qt uyarısı: EnableNonClientDpiScaling() failed"),
             qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(" Zelta_POS_Paycell UYARI Qt uyarısı: This plugin does not support raise()"),
             qPrintable(lines.at(1)));
}

void TestLog::rotationKeepsThreeFiles()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(FileName);
    // Each append is given a bound of 1000 bytes, so a file takes ten of these 100-byte lines
    // before it rotates.
    const QString line(99, QLatin1Char('x')); // 100 bytes with its line break
    for (int i = 0; i < 45; ++i)
        QVERIFY(appendLine(path, line, 1000));
    // 10 lines per file: the newest 5 in zelta.log, 10 in each of .1 and .2,
    // the oldest dropped.
    QCOMPARE(linesOf(path).size(), 5);
    QCOMPARE(linesOf(path + ".1").size(), 10);
    QCOMPARE(linesOf(path + ".2").size(), 10);
    QVERIFY(!QFile::exists(path + ".3"));
    // appendLine leaves no lock file behind once it returns.
    QVERIFY(!QFile::exists(path + ".lock"));
}

// A log that cannot be written (here: a folder stands where the file would
// be) never swallows a failure: warnings and errors go to standard error;
// information does not.
void TestLog::failuresTheLogCannotTakeGoToStandardError()
{
    QTemporaryDir dir;
    // A folder named like the log file makes every open of the log fail.
    QVERIFY(QDir(dir.path()).mkdir(FileName));
    // The helper takes folder, program name and line count, plus "warning" to write its lines as
    // warnings; it must exit with 0 even though every log write fails.
    for (const bool warnings : {true, false}) {
        QProcess writer;
        QStringList arguments{dir.path(), QStringLiteral("yazarkasa"), QStringLiteral("2")};
        if (warnings)
            arguments << QStringLiteral("warning");
        writer.start(QStringLiteral(ZELTA_TEST_BIN_DIR "/log-writer"), arguments);
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitCode(), 0);
        // Carriage returns are removed so that Windows line ends compare equal; each failed
        // warning appears on standard error as "program: text".
        const QString standardError = QString::fromLocal8Bit(writer.readAllStandardError()).remove(QLatin1Char('\r'));
        QCOMPARE(standardError,
                 warnings ? QStringLiteral("yazarkasa: yazarkasa line 1\nyazarkasa: yazarkasa line 2\n") : QString());
    }
}

void TestLog::programsWritingAtOnceLoseNoLine()
{
    // Four helper processes write 200 lines each into one log at once; their standard error is
    // forwarded so any failure shows in the test output.
    QTemporaryDir dir;
    const int count = 200;
    QList<QProcess *> writers;
    for (int i = 1; i <= 4; ++i) {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(ZELTA_TEST_BIN_DIR "/log-writer"),
                 {dir.path(), QStringLiteral("p%1").arg(i), QString::number(count)});
        writers << p;
    }
    for (QProcess *p : writers) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
    }
    qDeleteAll(writers);
    const QStringList lines = linesOf(QDir(dir.path()).filePath(FileName));
    // 4 × 200 = 800 lines must be there: no line lost and none merged with another.
    QCOMPARE(lines.size(), 4 * count);
    for (int i = 1; i <= 4; ++i) {
        const QString program = QStringLiteral("p%1").arg(i);
        int next = 1;
        for (const QString &line : lines) {
            // The third space-separated field, after date and time, is the program's name.
            if (line.section(QLatin1Char(' '), 2, 2) != program)
                continue;
            QVERIFY2(line.endsWith(QStringLiteral(" BİLGİ %1 line %2").arg(program).arg(next)), qPrintable(line));
            ++next;
        }
        // Each program's lines must appear in its own order 1 to 200 with none missing, so next
        // ends at count + 1.
        QCOMPARE(next, count + 1);
    }
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
