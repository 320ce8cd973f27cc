// The updater's window offscreen: a real download from a loopback server, a
// real archive, the extraction timer, the done button starting a real child.
#include "apppaths.h"
#include "fakeconsole.h"
#include "settings/settingsfile.h"
#include "testhttpserver.h"
#include "updaterwindow.h"
#include "zipmaker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using zelta::gui::UpdaterWindow;
using zelta::testing::fakeConsoleRecord;
using zelta::testing::fakeConsoleScript;
using zelta::testing::installFakeConsole;
using zelta::testing::makeZipWithPassword;
using zelta::testing::TestHttpServer;
using zelta::testing::zipBytes;
using zelta::testing::ZipEntry;
using zelta::updater::Download;

using Answer = TestHttpServer::Answer;
using Piece = TestHttpServer::Piece;
Q_DECLARE_METATYPE(zelta::testing::TestHttpServer::Answer)

namespace {

QByteArray lengthLine(qsizetype n)
{
    return "Content-Length: " + QByteArray::number(n) + "\r\n";
}

Answer archiveAnswer(const QByteArray &archive, int pieceSize = 8192, int pauseMs = 2)
{
    return TestHttpServer::inPieces(TestHttpServer::head("200 OK", lengthLine(archive.size())) + archive, pieceSize,
                                    pauseMs);
}

// Shorter than the product's 3000 ms, where the delay is not the subject.
constexpr int ShortDelayMs = 100;

} // namespace

class TestUpdaterWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void initialWindow();
    void updateThreeSecondsAfterHundredPercent();
    void failedUpdate_data();
    void failedUpdate();
    void archiveWithoutTheConsole();
    void hundredPercentBeforeTheEnd();
    void passwordAskedOnce();

private:
    UpdaterWindow &window(int delayMs = UpdaterWindow::ExtractionDelayMs);
    template <typename T>
    T *control(const char *name)
    {
        T *w = m_window->findChild<T *>(QString::fromUtf8(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QString consolePath() const { return zelta::programPath(m_dir->path(), zelta::ConsoleProgram); }
    QString backupPath() const { return m_window->installer().backupPath(); }
    QString appFile(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    QByteArray read(const QString &path) const;
    void pointSettingsAt(const QString &server);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<UpdaterWindow> m_window;
};

void TestUpdaterWindow::initTestCase()
{
#ifndef Q_OS_UNIX
    QSKIP("the stand-in console is a shell script");
#endif
}

void TestUpdaterWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(installFakeConsole(m_dir->path(), "old console"));
    pointSettingsAt(m_server->url(""));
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

    for (const char *hidden : {"txt_Url", "cmd_Download", "cmd_Abort", "boyut", "Command1", "lbl_Failure"})
        QVERIFY2(!control<QWidget>(hidden)->isVisible(), hidden);
    QCOMPARE(control<QPushButton>("cmd_Download")->text(), QStringLiteral("İndir"));
    QCOMPARE(control<QPushButton>("cmd_Abort")->text(), QStringLiteral("DURDUR"));
    auto *doneButton = control<QPushButton>("Command1");
    QCOMPARE(doneButton->text(), QStringLiteral("GÜNCELLEME YAPILDI "));
    QCOMPARE(doneButton->font().pointSize(), 18);
    QCOMPARE(m_window->findChild<QTimer *>("rardancikar")->isActive(), false);
}

void TestUpdaterWindow::updateThreeSecondsAfterHundredPercent()
{
    const QByteArray archive =
        zipBytes({ZipEntry{"paket/Zelta_POS_Paycell", fakeConsoleScript("new console"), ZipEntry::File, 0755},
                  ZipEntry{"paket/alt/yeni.txt", "yeni"}});
    Answer answer = archiveAnswer(archive, 1024, 5);
    bool setAsideBeforeTheRequest = false;
    answer.onRequest = [&](const QByteArray &) {
        setAsideBeforeTheRequest = !QFile::exists(consolePath()) && QFile::exists(backupPath());
    };
    m_server->enqueue(answer);

    UpdaterWindow &w = window();
    QElapsedTimer sinceHundred;
    int hundreds = 0;
    connect(&w.download(), &Download::doneShown, this, [&](const QString &text) {
        if (text == "100%") {
            sinceHundred.start();
            ++hundreds;
        }
    });
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    qint64 extractedAfter = -1;
    connect(&w, &UpdaterWindow::extractionRan, this, [&] { extractedAfter = sinceHundred.elapsed(); });
    w.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTRY_COMPARE_WITH_TIMEOUT(w.download().state(), Download::State::Finished, 10000);
    QVERIFY(setAsideBeforeTheRequest);
    QCOMPARE(m_server->requests(),
             QList<QByteArray>{"GET /bayi/zelta-pos-paycell/guncel.zip HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                               "Connection: close\r\nAccept: */*\r\nAccept-Encoding: binary\r\n\r\n"});
    QCOMPARE(control<QLabel>("lbl_Done")->text(), QStringLiteral("100%"));
    QCOMPARE(control<QProgressBar>("PB")->value(), 100);
    QCOMPARE(control<QLabel>("lbl_File")->text(), QStringLiteral("guncel.zip"));
    QCOMPARE(control<QLabel>("lbl_Speed")->text(), QStringLiteral("0 Bit/saniye"));

    // Not before the 3000 ms are over …
    QTest::qWait(int(2500 - sinceHundred.elapsed()));
    QCOMPARE(extracted.count(), 0);
    QVERIFY(!QFile::exists(appFile("yeni.txt")));
    QVERIFY(!control<QPushButton>("Command1")->isVisible());

    // … then once.
    QVERIFY(extracted.wait(3000));
    QVERIFY2(extractedAfter >= 2990 && extractedAfter < 4000, qPrintable(QString::number(extractedAfter)));
    QTest::qWait(500);
    QCOMPARE(extracted.count(), 1);
    QCOMPARE(hundreds, 1);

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
    QTest::mouseClick(doneButton, Qt::LeftButton);
    QCOMPARE(ended.count(), 1);
    QVERIFY(w.hasEnded());
    QTRY_VERIFY_WITH_TIMEOUT(!fakeConsoleRecord(m_dir->path()).isEmpty(), 5000);
    QCOMPARE(fakeConsoleRecord(m_dir->path()),
             "new console\n0:\n" + QDir(m_dir->path()).canonicalPath().toUtf8() + "\n");
}

void TestUpdaterWindow::failedUpdate_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("refused");       // the settings point at a closed port
    QTest::addColumn<QByteArray>("archive"); // what the download left; null: not checked

    const QByteArray archive = zipBytes({ZipEntry{"Zelta_POS_Paycell", "new console"}});
    using H = TestHttpServer;
    QTest::newRow("404") << Answer{{Piece{H::head("404 Not Found", lengthLine(9)) + "not found"}}} << false
                         << QByteArray("");
    QTest::newRow("server closes early") << Answer{{Piece{H::head("200 OK", lengthLine(archive.size()))
                                                          + archive.left(archive.size() - 10)}}}
                                         << false << archive.left(archive.size() - 10);
    QTest::newRow("302 to https") << Answer{{Piece{H::head("302 Found", "Location: https://127.0.0.1/guncel.zip\r\n")}}}
                                  << false << QByteArray("");
    QTest::newRow("500") << Answer{{Piece{H::head("500 Internal Server Error")}}} << false << QByteArray("");
    QTest::newRow("connection refused") << Answer{} << true << QByteArray();
}

void TestUpdaterWindow::failedUpdate()
{
    QFETCH(Answer, answer);
    QFETCH(bool, refused);
    QFETCH(QByteArray, archive);
    if (refused) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        pointSettingsAt(QString("http://127.0.0.1:%1").arg(closed.serverPort()));
    } else {
        m_server->enqueue(answer);
    }

    UpdaterWindow &w = window(ShortDelayMs);
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    w.start();
    w.show();
    QTRY_COMPARE_WITH_TIMEOUT(w.download().state(), Download::State::Failed, 10000);
    QTest::qWait(ShortDelayMs * 4);

    QCOMPARE(extracted.count(), 0);
    QVERIFY(!control<QPushButton>("Command1")->isVisible());
    QVERIFY(control<QLabel>("lbl_Done")->text() != "100%");
    // The console works as before.
    QCOMPARE(read(consolePath()), fakeConsoleScript("old console"));
    QVERIFY(!QFile::exists(backupPath()));
    if (!archive.isNull())
        QCOMPARE(read(appFile("guncel.zip")), archive);
    // One line on the window says so.
    auto *failure = control<QLabel>("lbl_Failure");
    QVERIFY(failure->isVisible());
    QVERIFY2(failure->text().startsWith("GÜNCELLEME YAPILAMADI: "), qPrintable(failure->text()));
    QVERIFY(!failure->text().contains('\n'));
    QVERIFY(failure->text().size() > QStringLiteral("GÜNCELLEME YAPILAMADI: ").size());
}

void TestUpdaterWindow::archiveWithoutTheConsole()
{
    m_server->enqueue(archiveAnswer(zipBytes({ZipEntry{"paket/yeni.txt", "yeni"}})));
    UpdaterWindow &w = window(ShortDelayMs);
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    w.start();
    w.show();
    QVERIFY(!QFile::exists(consolePath()));
    QVERIFY(extracted.wait(10000));

    // The backup is the console again, and the done button starts it.
    QCOMPARE(read(appFile("yeni.txt")), QByteArray("yeni"));
    QCOMPARE(read(consolePath()), fakeConsoleScript("old console"));
    QVERIFY(!QFile::exists(backupPath()));
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    QVERIFY(w.hasEnded());
    QTRY_VERIFY_WITH_TIMEOUT(!fakeConsoleRecord(m_dir->path()).isEmpty(), 5000);
    QVERIFY(fakeConsoleRecord(m_dir->path()).startsWith("old console\n0:\n"));
}

void TestUpdaterWindow::hundredPercentBeforeTheEnd()
{
    // "100%" from the progress (99.8% rounded) arms the timer while bytes are
    // still missing; its tick must not unpack a partial archive. The end of
    // the transfer shows "100%" again, and the extraction follows that.
    QByteArray data(200 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 2654435761u) >> 13);
    const QByteArray archive = zipBytes({ZipEntry{"veri.bin", data}});
    const qsizetype almost = archive.size() - archive.size() / 500;
    m_server->enqueue(Answer{{Piece{TestHttpServer::head("200 OK", lengthLine(archive.size())), 50},
                              Piece{archive.left(archive.size() / 2), 1100},
                              Piece{archive.mid(archive.size() / 2, almost - archive.size() / 2), ShortDelayMs * 5},
                              Piece{archive.mid(almost)}}});
    UpdaterWindow &w = window(ShortDelayMs);
    QStringList done;
    connect(&w.download(), &Download::doneShown, this, [&](const QString &t) { done << t; });
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    w.start();
    QVERIFY(extracted.wait(10000));
    QCOMPARE(done, QStringList({"100%", "100%"}));
    QTest::qWait(ShortDelayMs * 3);
    QCOMPARE(extracted.count(), 1);
    QCOMPARE(read(appFile("veri.bin")), data);
}

void TestUpdaterWindow::passwordAskedOnce()
{
#ifdef Q_OS_WIN
    if (QStandardPaths::findExecutable("zip").isEmpty())
        QSKIP("archives with a password are made with the zip command, which the Linux build has");
#endif
    QVERIFY2(!QStandardPaths::findExecutable("zip").isEmpty(), "the zip command is needed (scripts/setup.sh)");
    QTemporaryDir staging;
    const QString zip = staging.filePath("guncel.zip");
    QVERIFY(makeZipWithPassword(zip, {ZipEntry{"a.txt", "a"}, ZipEntry{"b.txt", "b"}}, "gizli", {}));
    m_server->enqueue(archiveAnswer(read(zip)));

    UpdaterWindow &w = window(ShortDelayMs);
    int questions = 0;
    w.setPasswordQuestion([&questions] {
        ++questions;
        return QStringLiteral("gizli");
    });
    QSignalSpy extracted(&w, &UpdaterWindow::extractionRan);
    w.start();
    QVERIFY(extracted.wait(10000));
    QCOMPARE(questions, 1);
    QCOMPARE(read(appFile("a.txt")), QByteArray("a"));
    QCOMPARE(read(appFile("b.txt")), QByteArray("b"));
}

QTEST_MAIN(TestUpdaterWindow)
#include "tst_updaterwindow.moc"
