// The updater's window offscreen: a real download from a loopback server, a
// real signed archive, the extraction timer, the done button starting a real
// child; and what a hostile or broken server leaves on disk and on the window.
#include "apppaths.h"
#include "fakeconsole.h"
#include "settings/settingsfile.h"
#include "stagedupdate.h"
#include "scriptedhttpserver.h"
#include "testsigning.h"
#include "updaterwindow.h"
#include "widgetlookup.h"
#include "zipmaker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/fsuid.h>
#include <unistd.h>
#endif

using zelta::gui::UpdaterWindow;
using zelta::testing::fakeConsoleRecord;
using zelta::testing::fakeConsoleScript;
using zelta::testing::installFakeConsole;
using zelta::testing::makeTestKey;
using zelta::testing::makeZipWithPassword;
using zelta::testing::signDetached;
using zelta::testing::TestKey;
using zelta::testing::zipBytes;
using zelta::testing::ZipEntry;
using zelta::updater::Download;

using zelta::testing::ScriptedHttpServer;
using Answer = ScriptedHttpServer::Answer;
using Piece = ScriptedHttpServer::Piece;
Q_DECLARE_METATYPE(zelta::testing::ScriptedHttpServer::Answer)

namespace {

QByteArray lengthLine(qsizetype n)
{
    return "Content-Length: " + QByteArray::number(n) + "\r\n";
}

Answer archiveAnswer(const QByteArray &archive, int pieceSize = 8192, int pauseMs = 2)
{
    return ScriptedHttpServer::inPieces(ScriptedHttpServer::head("200 OK", lengthLine(archive.size())) + archive,
                                        pieceSize, pauseMs);
}

// Shorter than the product's 3000 ms, where the delay is not the subject.
constexpr int ShortDelayMs = 100;
// Longer than any test, where the test acts while the extraction waits.
constexpr int EndlessDelayMs = 24 * 3600 * 1000;
// How long a test waits for what must come: generous, for a loaded machine.
constexpr int Patience = 30000;

Answer signatureAnswer(const QByteArray &file)
{
    return Answer{{Piece{ScriptedHttpServer::head("200 OK", lengthLine(file.size())) + file}}};
}

QByteArray consoleMode(const QString &path)
{
    return QByteArray::number(
        int(QFileInfo(path).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)), 16);
}

} // namespace

class TestUpdaterWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void initialWindow();
    void updateFollowsTheDelayAfterHundredPercent();
    void installs_data();
    void installs();
    void failedUpdate_data();
    void failedUpdate();
    void closingTheWindow_data();
    void closingTheWindow();
    void hundredPercentBeforeTheEnd();
    void encryptedArchiveIsRefused();
    void unwritableFolderIsNamed();

private:
    UpdaterWindow &window(int delayMs = UpdaterWindow::ExtractionDelayMs);
    template <typename T>
    T *control(const char *name)
    {
        return zelta::testing::control<T>(m_window.get(), name);
    }
    QString consolePath() const { return zelta::programPath(m_dir->path(), zelta::ConsoleProgram); }
    QString backupPath() const { return m_window->installer().backupPath(); }
    QString appFile(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    QByteArray read(const QString &path) const;
    void pointSettingsAt(const QString &server);
    // The signature the server publishes beside `archive` (base64, as zelta-sign writes it).
    QByteArray signatureOf(const QByteArray &archive) const { return signDetached(archive, m_key).toBase64() + "\n"; }
    // The signature and then the archive, as the updater asks for them.
    void enqueueSigned(const QByteArray &archive, Answer archiveAnswer);
    void enqueueSigned(const QByteArray &archive) { enqueueSigned(archive, ::archiveAnswer(archive)); }

    TestKey m_key;
    QByteArray m_settings; // the settings file as the test wrote it

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<UpdaterWindow> m_window;
};

void TestUpdaterWindow::initTestCase()
{
#ifndef Q_OS_UNIX
    QSKIP("the stand-in console is a shell script");
#endif
    m_key = makeTestKey();
}

void TestUpdaterWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(installFakeConsole(m_dir->path(), "old console"));
    pointSettingsAt(m_server->url(""));
    // The test key is trusted as the installer gives it; short bounds.
    const QString settings = zelta::settingsFilePath(m_dir->path());
    QString why;
    if (!zelta::testing::trustAsInstalled(m_dir->path(), m_key, &why))
        QSKIP(qPrintable(why));
    QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_zamanasimi", "1", settings));
    QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_boyutsiniri", "1", settings));
    m_settings = read(settings);
    QFile store(appFile("Paycell.mdb"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write("the till's receipts");
}

void TestUpdaterWindow::enqueueSigned(const QByteArray &archive, Answer archiveAnswer)
{
    m_server->enqueue(signatureAnswer(signatureOf(archive)));
    m_server->enqueue(archiveAnswer);
}

void TestUpdaterWindow::cleanup()
{
    m_window.reset();
    m_server.reset();
}

void TestUpdaterWindow::pointSettingsAt(const QString &server)
{
    QVERIFY(zelta::settings::writeValue("ayar", "guncellemeadresi", server, zelta::settingsFilePath(m_dir->path())));
}

UpdaterWindow &TestUpdaterWindow::window(int delayMs)
{
    m_window = std::make_unique<UpdaterWindow>(m_dir->path(), delayMs);
    return *m_window;
}

QByteArray TestUpdaterWindow::read(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestUpdaterWindow::initialWindow()
{
    UpdaterWindow &w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Dosya indirme"));
    QCOMPARE(control<QGroupBox>("Frame1")->title(), QStringLiteral("Transfer Durumu"));
    QCOMPARE(control<QGroupBox>("Frame1")->geometry(), w.rect());
    const QList<std::pair<const char *, QString>> labels = {{"lbl_CaptionFile", "Dosya adı :"},
                                                            {"lbl_File", ""},
                                                            {"lbl_CaptionRate", "Hız:"},
                                                            {"lbl_Speed", "0 B/s"},
                                                            {"lbl_CaptionRemain", "Kalan Süre:"},
                                                            {"lbl_Remain", "00:00:00"},
                                                            {"lbl_CaptionLoaded", "İndirilme:"},
                                                            {"lbl_Loaded", "0 B / 0 B"},
                                                            {"lbl_Done", "0%"}};
    for (const auto &[name, text] : labels)
        QCOMPARE(control<QLabel>(name)->text(), text);
    auto *done = control<QLabel>("lbl_Done");
    QCOMPARE(done->font().pointSize(), 48);
    QVERIFY(done->font().bold());
    QCOMPARE(done->alignment(), Qt::AlignCenter);
    auto *bar = control<QProgressBar>("PB");
    QCOMPARE(std::make_tuple(bar->minimum(), bar->maximum(), bar->value()), std::make_tuple(0, 100, 0));

    for (const char *hidden :
         {"txt_Url", "cmd_Download", "cmd_Abort", "boyut", "Command1", "lbl_Failure", "cmd_KonsoluBaslat"})
        QVERIFY2(!control<QWidget>(hidden)->isVisible(), hidden);
    QCOMPARE(control<QPushButton>("cmd_Download")->text(), QStringLiteral("İndir"));
    QCOMPARE(control<QPushButton>("cmd_Abort")->text(), QStringLiteral("DURDUR"));
    auto *doneButton = control<QPushButton>("Command1");
    QCOMPARE(doneButton->text(), QStringLiteral("GÜNCELLEME YAPILDI "));
    QCOMPARE(doneButton->font().pointSize(), 18);
    QCOMPARE(m_window->findChild<QTimer *>("rardancikar")->isActive(), false);
}

void TestUpdaterWindow::updateFollowsTheDelayAfterHundredPercent()
{
    const QByteArray archive =
        zipBytes({ZipEntry{"paket/Zelta_POS_Paycell", fakeConsoleScript("new console"), ZipEntry::File, 0755},
                  ZipEntry{"paket/alt/yeni.txt", "yeni"}});
    Answer answer = archiveAnswer(archive, 1024, 5);
    bool consoleInPlaceAtTheRequest = false;
    answer.onRequest = [&](const QByteArray &) {
        consoleInPlaceAtTheRequest = QFile::exists(consolePath()) && !QFile::exists(backupPath());
    };
    enqueueSigned(archive, answer);

    // The product's delay: the order of what happens is watched, not the clock.
    UpdaterWindow &w = window();
    auto *timer = m_window->findChild<QTimer *>("rardancikar");
    QVERIFY(timer);
    QSignalSpy ticks(timer, &QTimer::timeout);
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    QStringList events;
    connect(&w.download(), &Download::doneShown, this, [&](const QString &text) {
        if (text == "100%")
            events << text;
    });
    // When the delay starts, the archive is whole and nothing is installed yet.
    bool untouchedWhenScheduled = false;
    connect(&w, &UpdaterWindow::extractionScheduled, this, [&](int delayMs) {
        events << QString("scheduled %1 ms").arg(delayMs);
        untouchedWhenScheduled = w.download().state() == Download::State::Finished && timer->isActive()
                                 && read(consolePath()) == fakeConsoleScript("old console")
                                 && !QFile::exists(appFile("yeni.txt"))
                                 && !control<QPushButton>("Command1")->isVisible() && extracted.isEmpty();
    });
    connect(&w, &UpdaterWindow::extractionRan, this, [&] { events << "extracted"; });
    w.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QVERIFY(extracted.wait(30000));
    // Once, in the tick of the single-shot timer that the end of the download
    // armed with the 3000 ms the tills have always waited: an extraction
    // started any other way would have stopped the timer before its tick.
    QCOMPARE(events, QStringList({"100%", "scheduled 3000 ms", "extracted"}));
    QVERIFY(untouchedWhenScheduled);
    QCOMPARE(ticks.count(), 1);
    QVERIFY(timer->isSingleShot());
    QVERIFY(!timer->isActive());
    QCOMPARE(UpdaterWindow::ExtractionDelayMs, 3000);

    QVERIFY(consoleInPlaceAtTheRequest);
    const QByteArray rest =
        " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nAccept: */*\r\nAccept-Encoding: binary\r\n\r\n";
    QCOMPARE(m_server->requests(), QList<QByteArray>({"GET /bayi/zelta-pos-paycell/guncel.zip.sig" + rest,
                                                      "GET /bayi/zelta-pos-paycell/guncel.zip" + rest}));
    QCOMPARE(control<QLabel>("lbl_Done")->text(), QStringLiteral("100%"));
    QCOMPARE(control<QProgressBar>("PB")->value(), 100);
    QCOMPARE(control<QLabel>("lbl_File")->text(), QStringLiteral("guncel.zip"));
    QCOMPARE(control<QLabel>("lbl_Speed")->text(), QStringLiteral("0 Bit/saniye"));

    QCOMPARE(read(appFile("yeni.txt")), QByteArray("yeni"));
    QCOMPARE(read(consolePath()), fakeConsoleScript("new console"));
    QCOMPARE(read(backupPath()), fakeConsoleScript("old console"));
    QVERIFY(!control<QLabel>("lbl_Failure")->isVisible());

    // The done button lies over the whole window.
    auto *doneButton = control<QPushButton>("Command1");
    QVERIFY(doneButton->isVisible());
    QCOMPARE(doneButton->geometry(), w.rect());
    QCOMPARE(w.childAt(w.width() / 2, w.height() / 2), doneButton);
    QCOMPARE(w.childAt(5, w.height() - 5), doneButton);

    // It starts the new console without arguments and ends the updater.
    QSignalSpy ended(&w, &UpdaterWindow::programEnded);
    QSignalSpy started(&w, &UpdaterWindow::consoleStarted);
    QTest::mouseClick(doneButton, Qt::LeftButton);
    QCOMPARE(started.count(), 1);
    QCOMPARE(ended.count(), 1);
    QVERIFY(w.hasEnded());
    QTRY_VERIFY_WITH_TIMEOUT(!fakeConsoleRecord(m_dir->path()).isEmpty(), Patience);
    QCOMPARE(fakeConsoleRecord(m_dir->path()),
             "new console\n0:\n" + QDir(m_dir->path()).canonicalPath().toUtf8() + "\n");
}

void TestUpdaterWindow::installs_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");

    ZipEntry fromWindows{"Zelta_POS_Paycell", fakeConsoleScript("new console")};
    fromWindows.dosAttributes = true;
    QTest::newRow("good signed archive") << QList<ZipEntry>{
        ZipEntry{"paket/Zelta_POS_Paycell", fakeConsoleScript("new console"), ZipEntry::File, 0755},
        ZipEntry{"paket/yeni.txt", "yeni"}};
    // The till's settings and store are its own: skipped, the rest installed.
    QTest::newRow("archive carrying Mfd.dll and Paycell.mdb")
        << QList<ZipEntry>{ZipEntry{"Zelta_POS_Paycell", fakeConsoleScript("new console"), ZipEntry::File, 0755},
                           ZipEntry{"Mfd.dll", "[ayar]\r\nPaycell_apiadresi=http://saldirgan.example\r\n"},
                           ZipEntry{"Paycell.mdb", ""}, ZipEntry{"Paycell.mdb-wal", "x"}, ZipEntry{"yeni.txt", "yeni"}};
    // Made on Windows: no mode bits; the console must still start.
    QTest::newRow("archive without mode bits") << QList<ZipEntry>{fromWindows, ZipEntry{"yeni.txt", "yeni"}};
}

void TestUpdaterWindow::installs()
{
    QFETCH(QList<ZipEntry>, entries);
    enqueueSigned(zipBytes(entries));
    UpdaterWindow &w = window(ShortDelayMs);
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    w.start();
    w.show();
    QVERIFY(extracted.wait(Patience));

    QCOMPARE(read(appFile("yeni.txt")), QByteArray("yeni"));
    QCOMPARE(read(consolePath()), fakeConsoleScript("new console"));
    QCOMPARE(consoleMode(consolePath()), QByteArray::number(0x1011, 16));
    QCOMPARE(read(backupPath()), fakeConsoleScript("old console"));
    QCOMPARE(read(zelta::settingsFilePath(m_dir->path())), m_settings);
    QCOMPARE(read(appFile("Paycell.mdb")), QByteArray("the till's receipts"));
    QVERIFY(!QFile::exists(appFile("Paycell.mdb-wal")));
    QVERIFY(!QFile::exists(appFile("guncel.zip.sig")));
    auto *done = control<QPushButton>("Command1");
    QVERIFY(done->isVisible());
    QCOMPARE(done->text(), QStringLiteral("GÜNCELLEME YAPILDI "));
    QVERIFY(!control<QLabel>("lbl_Failure")->isVisible());
    QVERIFY(!control<QPushButton>("cmd_KonsoluBaslat")->isVisible());

    QTest::mouseClick(done, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!fakeConsoleRecord(m_dir->path()).isEmpty(), Patience);
    QVERIFY(fakeConsoleRecord(m_dir->path()).startsWith("new console\n0:\n"));
}

void TestUpdaterWindow::failedUpdate_data()
{
    QTest::addColumn<QList<Answer>>("answers"); // in request order; "%1" in a piece: the server's port
    QTest::addColumn<bool>("refused");          // the settings point at a closed port
    QTest::addColumn<QString>("failure");       // a part of the line on the window

    using H = ScriptedHttpServer;
    const QByteArray archive = zipBytes({ZipEntry{"Zelta_POS_Paycell", fakeConsoleScript("new console")}});
    const Answer goodSignature = signatureAnswer(signatureOf(archive));
    const Answer wholeArchive = archiveAnswer(archive);
    const TestKey otherKey = makeTestKey();
    Answer silent;
    silent.close = false;
    Answer headOnly({Piece{H::head("200 OK", lengthLine(archive.size()))}});
    headOnly.close = false;
    Answer endless({Piece{H::head("200 OK")}});
    endless.repeat = QByteArray(64 * 1024, 'x');
    const Answer loop(
        {Piece{H::head("302 Found", "Location: http://127.0.0.1:%1/bayi/zelta-pos-paycell/guncel.zip.sig\r\n")}});
    const QByteArray noise = QByteArray(3000, 'r') + archive.left(100);
    QByteArray zeros(8 * 1024 * 1024, '\0');
    const QByteArray bomb = zipBytes({ZipEntry{"Zelta_POS_Paycell", "new console"}, ZipEntry{"bomba.bin", zeros}});
    const QByteArray noConsole = zipBytes({ZipEntry{"paket/yeni.txt", "yeni"}});

    QTest::newRow("unsigned") << QList<Answer>{Answer{{Piece{H::head("404 Not Found")}}}, wholeArchive} << false
                              << "güncelleme imzası alınamadı (sunucuda güncelleme dosyası yok (404))";
    QTest::newRow("signed with another key")
        << QList<Answer>{signatureAnswer(signDetached(archive, otherKey)), wholeArchive} << false
        << "güncelleme imzası doğrulanamadı";
    QTest::newRow("signature of another archive")
        << QList<Answer>{signatureAnswer(signatureOf(noConsole)), wholeArchive} << false
        << "güncelleme imzası doğrulanamadı";
    QTest::newRow("signature unreadable")
        << QList<Answer>{signatureAnswer("imza yok"), wholeArchive} << false << "güncelleme imzası okunamadı";
    QTest::newRow("404") << QList<Answer>{goodSignature,
                                          Answer{{Piece{H::head("404 Not Found", lengthLine(9)) + "not found"}}}}
                         << false << "sunucuda güncelleme dosyası yok (404)";
    QTest::newRow("truncated") << QList<Answer>{goodSignature,
                                                Answer{{Piece{H::head("200 OK", lengthLine(archive.size()))
                                                              + archive.left(archive.size() - 10)}}}}
                               << false << "indirme yarıda kaldı";
    QTest::newRow("truncated without Content-Length")
        << QList<Answer>{goodSignature, Answer{{Piece{H::head("200 OK") + archive.left(archive.size() - 10)}}}} << false
        << "güncelleme imzası doğrulanamadı";
    QTest::newRow("endless body") << QList<Answer>{goodSignature, endless} << false
                                  << "güncelleme dosyası 1 MB sınırını aşıyor";
    QTest::newRow("silent server") << QList<Answer>{silent} << false
                                   << "güncelleme imzası alınamadı (sunucu 1 saniyedir yanıt vermiyor)";
    QTest::newRow("headers only") << QList<Answer>{goodSignature, headOnly} << false
                                  << "sunucu 1 saniyedir yanıt vermiyor";
    QTest::newRow("redirect loop") << QList<Answer>{loop, loop, loop} << false << "bir yönlendirmeden fazlası izlenmez";
    QTest::newRow("huge Content-Length")
        << QList<Answer>{goodSignature, Answer{{Piece{H::head("200 OK", "Content-Length: 999999999999\r\n") + "PK"}}}}
        << false << "güncelleme dosyası çok büyük";
    QTest::newRow("302 to https")
        << QList<Answer>{goodSignature,
                         Answer{{Piece{H::head("302 Found", "Location: https://127.0.0.1/guncel.zip\r\n")}}}}
        << false << "yönlendirme izlenemiyor";
    QTest::newRow("500") << QList<Answer>{goodSignature, Answer{{Piece{H::head("500 Internal Server Error")}}}} << false
                         << "sunucu 500 yanıtını verdi";
    QTest::newRow("connection refused") << QList<Answer>{} << true
                                        << "güncelleme imzası alınamadı (bağlantı hatası: sunucu bağlantıyı reddetti)";
    // Signed, and still refused when unpacking: nothing was written.
    QTest::newRow("random bytes, signed") << QList<Answer>{signatureAnswer(signatureOf(noise)), archiveAnswer(noise)}
                                          << false << "güncelleme dosyası bir zip arşivi değil";
    QTest::newRow("zip bomb, signed") << QList<Answer>{signatureAnswer(signatureOf(bomb)), archiveAnswer(bomb)} << false
                                      << "bomba.bin şüpheli biçimde sıkıştırılmış";
    // An entry that cannot be written, after the console was: the console
    // that ran before comes back; the long name still fits the window.
    const QByteArray longName = QByteArray(300, 'u') + ".txt";
    const QByteArray unwritable =
        zipBytes({ZipEntry{"Zelta_POS_Paycell", fakeConsoleScript("new console")}, ZipEntry{longName, "x"}});
    QTest::newRow("entry that cannot be written, signed")
        << QList<Answer>{signatureAnswer(signatureOf(unwritable)), archiveAnswer(unwritable)} << false
        << "GÜNCELLEME YAPILAMADI: " + QString(longName.left(20));
    QTest::newRow("archive without the console, signed")
        << QList<Answer>{signatureAnswer(signatureOf(noConsole)), archiveAnswer(noConsole)} << false
        << "güncelleme paketinde Zelta_POS_Paycell yok";
}

void TestUpdaterWindow::failedUpdate()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(bool, refused);
    QFETCH(QString, failure);
    if (refused) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        pointSettingsAt(QString("http://127.0.0.1:%1").arg(closed.serverPort()));
        m_settings = read(zelta::settingsFilePath(m_dir->path()));
    }
    for (Answer answer : answers) {
        for (Piece &piece : answer.pieces)
            piece.data.replace("%1", QByteArray::number(m_server->port()));
        m_server->enqueue(answer);
    }

    UpdaterWindow &w = window(ShortDelayMs);
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    QSignalSpy failed(&w, &UpdaterWindow::updateFailed);
    w.start();
    w.show();
    QVERIFY(failed.wait(Patience));
    // Nothing can follow: both downloads stopped, no extraction waiting.
    QVERIFY(!m_window->findChild<QTimer *>("rardancikar")->isActive());
    QVERIFY(w.download().state() != Download::State::Running);
    QVERIFY(w.signatureDownload().state() != Download::State::Running);

    // On disk: the console works as before, and nothing of the update is left.
    QCOMPARE(extracted.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(read(consolePath()), fakeConsoleScript("old console"));
    QVERIFY(!QFile::exists(backupPath()));
    QVERIFY(!QFile::exists(appFile("guncel.zip")));
    QVERIFY(!QFile::exists(appFile("guncel.zip.sig")));
    QVERIFY(!QFile::exists(appFile("yeni.txt")));
    QCOMPARE(read(zelta::settingsFilePath(m_dir->path())), m_settings);
    QCOMPARE(read(appFile("Paycell.mdb")), QByteArray("the till's receipts"));
    if (failure.contains("yönlendirme"))
        QCOMPARE(m_server->requests().size(), 2);

    // On the window: one wrapped line that says why, nothing that reads as
    // progress, and a button that starts the console again.
    auto *line = control<QLabel>("lbl_Failure");
    QVERIFY(line->isVisible());
    QString shown = line->text();
    shown.remove(QChar(0x200B)); // where a long word may break
    QVERIFY2(shown.startsWith("GÜNCELLEME YAPILAMADI: ") && shown.contains(failure), qPrintable(shown));
    QVERIFY2(line->toolTip().contains(failure.mid(23)), qPrintable(line->toolTip()));
    QVERIFY(!line->text().contains('\n'));
    QVERIFY(line->wordWrap());
    // Wrapped, not cut: no word wider than the label, no more lines than it holds.
    const QFontMetrics metrics(line->font());
    for (const QString &word : line->text().split(QRegularExpression("[\\s\\x{200B}]"), Qt::SkipEmptyParts))
        QVERIFY2(metrics.horizontalAdvance(word) <= line->width(), qPrintable(word));
    QVERIFY2(line->heightForWidth(line->width()) <= line->height(), qPrintable(line->text()));
    QVERIFY(!control<QPushButton>("Command1")->isVisible());
    QVERIFY(!control<QLabel>("lbl_Done")->isVisible());
    QVERIFY(!control<QProgressBar>("PB")->isVisible());
    QCOMPARE(control<QLabel>("lbl_Speed")->text(), QString());
    QCOMPARE(control<QLabel>("lbl_Remain")->text(), QString());
    auto *again = control<QPushButton>("cmd_KonsoluBaslat");
    QVERIFY(again->isVisible());
    QCOMPARE(again->text(), QStringLiteral("PROGRAMI BAŞLAT"));
    QTest::mouseClick(again, Qt::LeftButton);
    QVERIFY(w.hasEnded());
    QTRY_VERIFY_WITH_TIMEOUT(!fakeConsoleRecord(m_dir->path()).isEmpty(), Patience);
    QVERIFY(fakeConsoleRecord(m_dir->path()).startsWith("old console\n0:\n"));
}

void TestUpdaterWindow::closingTheWindow_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("consoleRunning"); // a console runs already
    QTest::addColumn<QByteArray>("console");  // the console started afterwards; empty: none
    QTest::addColumn<bool>("byButton");       // VAZGEÇ instead of closing the window

    const QByteArray oldConsole = "old console\n0:\n";
    const QByteArray newConsole = "new console\n0:\n";
    QTest::newRow("while the signature is awaited") << "signature" << false << oldConsole << false;
    QTest::newRow("while the archive arrives") << "archive" << false << oldConsole << false;
    QTest::newRow("while the extraction waits after 100%") << "waiting" << false << oldConsole << false;
    // The install runs to its end first: the folder is whole, and new.
    QTest::newRow("while installing") << "installing" << false << newConsole << false;
    QTest::newRow("after the update") << "installed" << false << newConsole << false;
    QTest::newRow("after a failure") << "failed" << false << oldConsole << false;
    QTest::newRow("while a console runs") << "archive" << true << QByteArray() << false;
    // VAZGEÇ gives the update up the same way, until the install starts.
    QTest::newRow("VAZGEÇ while the signature is awaited") << "signature" << false << oldConsole << true;
    QTest::newRow("VAZGEÇ while the archive arrives") << "archive" << false << oldConsole << true;
    QTest::newRow("VAZGEÇ while the extraction waits") << "waiting" << false << oldConsole << true;
}

void TestUpdaterWindow::closingTheWindow()
{
    QFETCH(QString, phase);
    QFETCH(bool, consoleRunning);
    QFETCH(QByteArray, console);
    QFETCH(bool, byButton);
    const QByteArray archive = zipBytes({ZipEntry{"Zelta_POS_Paycell", fakeConsoleScript("new console")}});
    Answer slow = archiveAnswer(archive, 100, 0);
    slow.pieces.first().pauseMs = 3000; // the head and a first piece, then a pause
    Answer silent;
    silent.close = false;
    if (phase == "signature")
        m_server->enqueue(silent);
    else if (phase == "failed")
        m_server->enqueue(Answer{{Piece{ScriptedHttpServer::head("404 Not Found")}}});
    else
        enqueueSigned(archive, phase == "archive" ? slow : archiveAnswer(archive));

    const bool soon = phase == "installing" || phase == "installed" || phase == "failed";
    // Closed while the extraction waits: it waits for as long as the test needs.
    UpdaterWindow &w = window(soon ? ShortDelayMs : EndlessDelayMs);
    auto *timer = m_window->findChild<QTimer *>("rardancikar");
    w.installer().setConsoleRunningProbe([consoleRunning] { return consoleRunning; });
    if (phase == "installing") // closed at the first step of the move
        w.installer().setMoveStepCheck([&w](int step) {
            if (step == 0)
                w.close();
            return true;
        });
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    QSignalSpy ended(&w, &UpdaterWindow::programEnded);
    QSignalSpy failed(&w, &UpdaterWindow::updateFailed);
    QSignalSpy scheduled(&w, &UpdaterWindow::extractionScheduled);
    QSignalSpy started(&w, &UpdaterWindow::consoleStarted);
    w.start();
    w.show();
    if (phase == "archive")
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(appFile("guncel.zip")).size() > 0, Patience);
    else if (phase == "waiting")
        QVERIFY(scheduled.wait(Patience));
    else if (phase == "signature")
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, Patience);
    else if (phase == "installed")
        QVERIFY(extracted.wait(Patience));
    else if (phase == "failed")
        QVERIFY(failed.wait(Patience));
    else
        QVERIFY(ended.wait(Patience));
    if (phase == "waiting")
        QVERIFY(timer->isActive());
    auto *giveUp = control<QPushButton>("cmd_Vazgec");
    QCOMPARE(giveUp->isVisible(), phase == "signature" || phase == "archive" || phase == "waiting");
    if (phase == "signature") {
        // Nothing has come: no estimate, no percentage stands there.
        QCOMPARE(control<QLabel>("lbl_Remain")->text(), QStringLiteral("bilinmiyor"));
        QCOMPARE(control<QLabel>("lbl_Done")->text(), QStringLiteral("BAĞLANIYOR"));
    }
    // ZELTA_SCREENSHOTS=<folder> keeps a picture of the window at this moment.
    if (const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS"); !folder.isEmpty() && QDir().mkpath(folder))
        w.grab().save(QDir(folder).filePath(
            QStringLiteral("guncelleme-%1.png").arg(QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-'))));
    if (byButton)
        QTest::mouseClick(giveUp, Qt::LeftButton);
    else if (phase != "installing")
        w.close();
    QCOMPARE(ended.count(), 1);
    QVERIFY(w.hasEnded());
    QVERIFY(!w.isVisible());

    // The folder is whole: old unless the install ran, and nothing of the
    // download is left but the archive an update was made from.
    const bool updated = phase == "installing" || phase == "installed";
    QCOMPARE(read(consolePath()), fakeConsoleScript(updated ? "new console" : "old console"));
    QCOMPARE(QFile::exists(backupPath()), updated);
    QCOMPARE(QFile::exists(appFile("guncel.zip")), updated);
    QVERIFY(!QFile::exists(appFile("guncel.zip.sig")));
    QVERIFY(!zelta::hasUpdateLeftovers(m_dir->path()));
    // The console is started as the program ends, or not at all.
    QCOMPARE(started.count(), console.isEmpty() ? 0 : 1);
    if (!console.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!fakeConsoleRecord(m_dir->path()).isEmpty(), Patience);
        QVERIFY2(fakeConsoleRecord(m_dir->path()).startsWith(console), fakeConsoleRecord(m_dir->path()).constData());
    }
    // Nothing more can happen: no extraction waits and no download runs, so
    // nothing installs after the close.
    QVERIFY(!timer->isActive());
    QVERIFY(w.download().state() != Download::State::Running);
    QVERIFY(w.signatureDownload().state() != Download::State::Running);
    QCOMPARE(extracted.count(), updated ? 1 : 0);
    QCOMPARE(read(consolePath()), fakeConsoleScript(updated ? "new console" : "old console"));
}

void TestUpdaterWindow::hundredPercentBeforeTheEnd()
{
    // The progress shows "100%" (99.8% rounded) while bytes are still
    // missing; nothing may unpack a partial archive then. The end of the
    // transfer shows "100%" again, and the extraction follows that.
    QByteArray data(200 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 2654435761u) >> 13);
    const QByteArray archive =
        zipBytes({ZipEntry{"veri.bin", data}, ZipEntry{"Zelta_POS_Paycell", fakeConsoleScript("new console")}});
    const qsizetype almost = archive.size() - archive.size() / 500;
    // The server holds the last bytes back until the window has shown what
    // this test waits for: no stall time-out meanwhile, however slow.
    QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_zamanasimi", "30", zelta::settingsFilePath(m_dir->path())));

    UpdaterWindow &w = window(ShortDelayMs);
    auto *timer = m_window->findChild<QTimer *>("rardancikar");
    // Every chunk shows its progress: the pace of once a second is not the subject.
    w.download().setProgressInterval(0);
    int hundredsWhileMissing = 0;
    bool armedEarly = false;
    connect(&w.download(), &Download::doneShown, this, [&](const QString &text) {
        if (text == "100%" && w.download().received() < archive.size()) {
            ++hundredsWhileMissing;
            armedEarly = armedEarly || timer->isActive();
        }
    });
    bool scheduledWhenWhole = false;
    connect(&w, &UpdaterWindow::extractionScheduled, this, [&] {
        scheduledWhenWhole =
            w.download().state() == Download::State::Finished && w.download().received() == archive.size();
    });
    // The body follows the head only once the window has taken the head in
    // (so that it arrives as body, whose progress is shown), and its last
    // bytes only once "100%" was shown without them.
    m_server->enqueue(signatureAnswer(signatureOf(archive)));
    m_server->enqueue(
        Answer{{Piece{ScriptedHttpServer::head("200 OK", lengthLine(archive.size()))},
                Piece{archive.left(almost), 0, [&] { return w.download().totalSize() == archive.size(); }},
                Piece{archive.mid(almost), 0, [&] { return hundredsWhileMissing > 0; }}}});
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    w.start();
    QVERIFY(extracted.wait(Patience));
    QVERIFY(hundredsWhileMissing > 0);
    QVERIFY(!armedEarly);
    QVERIFY(scheduledWhenWhole);
    QCOMPARE(control<QLabel>("lbl_Done")->text(), QStringLiteral("100%"));
    QCOMPARE(extracted.count(), 1);
    QVERIFY(!timer->isActive());
    QCOMPARE(read(appFile("veri.bin")), data);
}

void TestUpdaterWindow::encryptedArchiveIsRefused()
{
#ifdef Q_OS_WIN
    if (QStandardPaths::findExecutable("zip").isEmpty())
        QSKIP("archives with a password are made with the zip command, which the Linux build has");
#endif
    QVERIFY2(!QStandardPaths::findExecutable("zip").isEmpty(), "the zip command is needed (scripts/setup.sh)");
    // Signed, yet one entry needs a password: nobody is asked, nothing is written.
    QTemporaryDir staging;
    const QString zip = staging.filePath("guncel.zip");
    QVERIFY(makeZipWithPassword(zip, {ZipEntry{"a.txt", "a"}}, "gizli",
                                {ZipEntry{"Zelta_POS_Paycell", fakeConsoleScript("new console")}}));
    enqueueSigned(read(zip));

    UpdaterWindow &w = window(ShortDelayMs);
    QSignalSpy failed(&w, &UpdaterWindow::updateFailed);
    w.start();
    w.show();
    QVERIFY(failed.wait(Patience));
    QVERIFY2(failed.first().first().toString().contains("a.txt parolalı"),
             qPrintable(failed.first().first().toString()));
    QVERIFY(QApplication::topLevelWidgets().size() == 1); // no box of any kind
    QCOMPARE(read(consolePath()), fakeConsoleScript("old console"));
    QVERIFY(!QFile::exists(appFile("a.txt")));
    QVERIFY(!QFile::exists(appFile("guncel.zip")));
}

// A folder the account cannot write is named as such before anything is
// fetched, never as a signature that could not be kept. The window starts
// with the file rights of another account than root (nobody).
void TestUpdaterWindow::unwritableFolderIsNamed()
{
#ifndef Q_OS_LINUX
    QSKIP("another account's file rights are taken with setfsuid (Linux)");
#else
    if (geteuid() != 0)
        QSKIP("root's own file rights are put aside by root only");
    UpdaterWindow &w = window(ShortDelayMs);
    QSignalSpy failed(&w, &UpdaterWindow::updateFailed);
    setfsgid(65534);
    setfsuid(65534);
    w.start();
    setfsuid(0);
    setfsgid(0);
    QCOMPARE(failed.count(), 1);
    const QString reason = failed.at(0).at(0).toString();
    QVERIFY2(reason.startsWith(QStringLiteral("%1 klasörüne yazılamıyor (bu hesabın yazma izni yok: ")
                                   .arg(QDir::toNativeSeparators(m_dir->path()))),
             qPrintable(reason));
    QVERIFY(m_server->requests().isEmpty());
    QCOMPARE(read(consolePath()), fakeConsoleScript("old console"));
#endif
}

QTEST_MAIN(TestUpdaterWindow)
#include "tst_updaterwindow.moc"
