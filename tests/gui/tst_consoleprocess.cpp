// The console as a whole program, started the way the exporter starts it.
#include "apppaths.h"
#include "consolecopy.h"
#include "receiptfixture.h"
#include "sandboxprocess.h"
#include "settings/settingsfile.h"
#include "smalldisk.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using zelta::testing::ReceiptFixture;

// Appends an unsent receipt without lines to the store of `folder`.
bool appendReceipt(const QString &folder, double total, double cash, double card)
{
    auto store = zelta::store::Store::open(folder);
    if (!store)
        return false;
    return bool(ReceiptFixture().total(total).cash(cash).card(card).appendTo(*store));
}

// The send state of the first receipt in the store of `folder`, read the way
// a person would check it ("" when there is none).
QString firstSendState(const QString &folder)
{
    QString state;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(zelta::storeFilePath(folder));
        QSqlQuery q(db);
        if (db.open() && q.exec("SELECT gonderildimi FROM fis ORDER BY id") && q.next())
            state = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase("check");
    return state;
}

class TestConsoleProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void gonderSendsAndEnds();
    void gonderWithoutReceiptStaysOpen();
    void gonderWithoutDeviceEnds();
    void gonderExitStatus_data();
    void gonderExitStatus();
    void noticeOfTheExporter();
    void twoConsolesSendEachReceiptOnce();
    void windowLibraryRefused_data();
    void windowLibraryRefused();

private:
    void prepareFolder(const QString &folder, bool withWindowLibrary = true);
    void startConsole(const QStringList &arguments,
                      QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder; // the till's folder when not m_dir
    std::unique_ptr<zelta::testing::SandboxProcess> m_sandbox;
    QProcess m_console;
};

void TestConsoleProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sandbox = std::make_unique<zelta::testing::SandboxProcess>();
    QVERIFY(m_sandbox->started());
    prepareFolder(m_dir->path());
}

// The console, its settings and its store in `folder`, as at a till.
void TestConsoleProcess::prepareFolder(const QString &folder, bool withWindowLibrary)
{
    // The console finds its settings and store beside its executable.
    QVERIFY(zelta::testing::copyConsoleInto(folder, withWindowLibrary));
    const QString settings = zelta::settingsFilePath(folder);
    for (const auto &[key, value] : std::initializer_list<std::pair<const char *, QString>>{
             {"Paycell_apiadresi", m_sandbox->baseAddress()},
             {"Paycell_api_key", zelta::testing::SandboxProcess::ApiKey},
             {"Paycell_secret_key", zelta::testing::SandboxProcess::SecretKey},
             {"Paycell_merchant_id", zelta::testing::SandboxProcess::MerchantId},
             {"Paycell_serinosu", "PC2024A000001"},
             {"Paycell_cihazno", "001.01.A000001"},
             {"Paycell_tokenkulanmatarihi", "2000-01-01"}})
        QVERIFY(zelta::settings::writeValue("ayar", key, value, settings));
}

void TestConsoleProcess::startConsole(const QStringList &arguments, QProcess::ProcessChannelMode channels)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    m_console.setProcessEnvironment(env);
    m_console.setProcessChannelMode(channels);
    m_console.start(zelta::programPath(m_folder.isEmpty() ? m_dir->path() : m_folder, zelta::ConsoleProgram),
                    arguments);
    QVERIFY(m_console.waitForStarted());
}

void TestConsoleProcess::gonderSendsAndEnds()
{
    QVERIFY(appendReceipt(m_dir->path(), 100.0, 40.0, 60.0));
    startConsole({"gonder"});
    QVERIFY(m_console.waitForFinished(60000));
    QCOMPARE(m_console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console.exitCode(), 0);

    // It authenticated (the stored token had expired), sent the order and
    // started both parts of the payment.
    QCOMPARE(m_sandbox->recorded("POST", "/v1/auth").size(), 1);
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), 1);
    QCOMPARE(m_sandbox->recorded("POST", "/v1/payment/").size(), 2);
    QCOMPARE(firstSendState(m_dir->path()), QStringLiteral("1"));

    // On one connection, and the device's status only after the payment
    // starts: nothing stands before the order but the token.
    QStringList order;
    QSet<int> connections;
    for (const QJsonObject &r : m_sandbox->recorded()) {
        order << r.value("method").toString() + ' ' + r.value("path").toString();
        connections << r.value("connection").toInt();
    }
    const QStringList expected{"POST /v1/auth", "POST /v1/orders", "POST /v1/payment/", "POST /v1/payment/",
                               "GET /v1/pos/status/"};
    QCOMPARE(order.size(), expected.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        QVERIFY2(order.at(i).startsWith(expected.at(i)), qPrintable(order.join(" | ")));
    QCOMPARE(connections.size(), 1);
    // The settings file holds what the steps one by one left: the new token
    // and the order's exchange as the last one (the status is recorded
    // where it was asked before).
    const QString settings = zelta::settingsFilePath(m_dir->path());
    QVERIFY(!zelta::settings::readValue("ayar", "Paycell_token", settings).isEmpty());
    QVERIFY(zelta::settings::readValue("ayar", "Paycell_sonurl", settings).endsWith("/v1/orders"));
    QCOMPARE(zelta::settings::readValue("ayar", "Paycell_sonstatus", settings), QStringLiteral("200"));
}

void TestConsoleProcess::gonderWithoutReceiptStaysOpen()
{
    startConsole({"gonder"});
    QVERIFY(!m_console.waitForFinished(3000));
    QCOMPARE(m_console.state(), QProcess::Running);
    m_console.kill();
    m_console.waitForFinished();
}

// Nobody is at a console the exporter started: without a device it says so in
// one line on standard error and in a notice at the till (no box waits for
// an answer), sends nothing and ends when the notice has gone.
void TestConsoleProcess::gonderWithoutDeviceEnds()
{
    const QString settings = zelta::settingsFilePath(m_dir->path());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_serinosu", "", settings));
    QVERIFY(zelta::settings::writeValue("ayar", "uyarisuresi", "2", settings));
    QVERIFY(appendReceipt(m_dir->path(), 100.0, 100.0, 0.0));
    startConsole({"gonder"}, QProcess::ForwardedOutputChannel);
    QVERIFY(!m_console.waitForFinished(1000)); // the notice stays its time
    QVERIFY(m_console.waitForFinished(60000));
    QCOMPARE(m_console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console.exitCode(), 1); // not handed over
    // (Qt may write lines of its own.)
    const QStringList ours = QString::fromUtf8(m_console.readAllStandardError())
                                 .split(QLatin1Char('\n'))
                                 .filter(QRegularExpression(QStringLiteral("^Zelta_POS_Paycell: ")));
    QCOMPARE(ours, QStringList{QStringLiteral("Zelta_POS_Paycell: CİHAZ SEÇİNİZ")});
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), 0);
    QCOMPARE(firstSendState(m_dir->path()), QStringLiteral("0"));
}

void TestConsoleProcess::gonderExitStatus_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logged"); // in zelta.log, or on standard error when the log cannot take it

    QTest::newRow("handed over") << QString() << 0 << QStringLiteral("1 olarak işaretlendi");
    QTest::newRow("order refused") << QStringLiteral("refused") << 1 << QStringLiteral("hata olarak işaretlendi");
    QTest::newRow("store cannot be opened") << QStringLiteral("store") << 2 << QStringLiteral("SATIŞ GÖNDERİLEMEDİ");
    QTest::newRow("settings file of garbage")
        << QStringLiteral("garbage") << 2 << QStringLiteral("AYAR DOSYASI OKUNAMADI");
    QTest::newRow("full disk") << QStringLiteral("fulldisk") << 2 << QStringLiteral("SATIŞ GÖNDERİLEMEDİ");
}

// What became of the sale is in the exit status, for the exporter and for a
// technician's script: 0 only when it reached the device; and in one line of
// the log (on standard error when the log cannot be written).
void TestConsoleProcess::gonderExitStatus()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, logged);

    std::unique_ptr<zelta::testing::SmallDisk> disk;
    if (fault == "fulldisk") {
        QString whyNot;
        // Room for the program of a sanitizer build (over 70 MB); the disk is
        // filled below whatever its size.
        disk = zelta::testing::SmallDisk::make(m_dir->filePath("disk"), 192 << 20, &whyNot);
        if (!disk)
            QSKIP(qPrintable(whyNot));
        m_folder = disk->path();
        // The program alone: its notice is not to be shown (uyarisuresi 0,
        // below), so the run must not need the window library.
        prepareFolder(m_folder, false);
    }
    const QString folder = m_folder.isEmpty() ? m_dir->path() : m_folder;
    const auto cleanup = qScopeGuard([this] { m_folder.clear(); });
    const QString settings = zelta::settingsFilePath(folder);
    QVERIFY(zelta::settings::writeValue("ayar", "uyarisuresi", "0", settings)); // no notice waits
    QVERIFY(appendReceipt(folder, 100.0, 100.0, 0.0));

    if (fault == "refused") {
        m_sandbox = std::make_unique<zelta::testing::SandboxProcess>(QStringList{"--fail", "POST /v1/orders=400"});
        QVERIFY(m_sandbox->started());
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_sandbox->baseAddress(), settings));
    } else if (fault == "store") {
        QVERIFY(QFile::remove(zelta::storeFilePath(folder)));
        QVERIFY(QDir(folder).mkdir(QFileInfo(zelta::storeFilePath(folder)).fileName()));
    } else if (fault == "garbage") {
        // (It cannot say uyarisuresi either: its notice stays the usual
        // minute.)
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int i = 0; i < 300; ++i)
            file.putChar(char((i * 131 + 7) % 256));
    } else if (fault == "fulldisk") {
        disk->fill(0);
    }

    startConsole({"gonder"}, QProcess::SeparateChannels);
    // Every fault ends the run: nothing waits for ever.
    QVERIFY(m_console.waitForFinished(120000));
    const QString standardError = QString::fromLocal8Bit(m_console.readAllStandardError());
    if (disk)
        disk->empty();
    QCOMPARE(m_console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console.exitCode(), exitCode);
    QFile log(QDir(folder).filePath("zelta.log"));
    const QString logText = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    QVERIFY2((logText + standardError).contains(logged), qPrintable(logText + "\n---\n" + standardError));
    // Every exit "cannot run" says why on standard error, for a script.
    if (exitCode == 2)
        QVERIFY2(standardError.contains("Zelta_POS_Paycell: ") && standardError.contains(logged),
                 qPrintable(standardError));
    if (fault == "fulldisk") {
        QVERIFY2(standardError.contains("Zelta_POS_Paycell: "), qPrintable(standardError));
        QVERIFY2(!(logText + standardError).contains("Pencere kitaplığı"), qPrintable(logText + standardError));
        QCOMPARE(firstSendState(folder), QStringLiteral("0")); // left for the next run
    }
    if (exitCode != 0)
        QCOMPARE(m_sandbox->recorded("POST", "/v1/payment/").size(), 0);
}

// Run mode "uyari": the exporter's notice of a ticket not handed on stays its
// time at the till and is logged; nothing is sent.
void TestConsoleProcess::noticeOfTheExporter()
{
    QVERIFY(zelta::settings::writeValue("ayar", "uyarisuresi", "1", zelta::settingsFilePath(m_dir->path())));
    QVERIFY(appendReceipt(m_dir->path(), 100.0, 100.0, 0.0));
    startConsole({"uyari", "SATIŞ KAYDEDİLEMEDİ", "fiş 7: disk dolu"});
    QVERIFY(m_console.waitForFinished(60000));
    QCOMPARE(m_console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console.exitCode(), 0);
    QFile log(QDir(m_dir->path()).filePath("zelta.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains("UYARI SATIŞ KAYDEDİLEMEDİ (-): fiş 7: disk dolu; kasada uyarı gösterildi"),
             qPrintable(logged));
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), 0);
    QCOMPARE(firstSendState(m_dir->path()), QStringLiteral("0"));
}

void TestConsoleProcess::twoConsolesSendEachReceiptOnce()
{
    // The exporter starts a console per ticket; a second one may start while
    // the first is still sending. Each receipt goes out exactly once.
    m_sandbox = std::make_unique<zelta::testing::SandboxProcess>(QStringList{"--delay", "POST /v1/orders=700"});
    QVERIFY(m_sandbox->started());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_sandbox->baseAddress(),
                                        zelta::settingsFilePath(m_dir->path()))
                .ok());
    {
        auto store = zelta::store::Store::open(m_dir->path());
        QVERIFY2(store, qPrintable(store.error()));
        for (int i = 0; i < 2; ++i)
            QVERIFY(ReceiptFixture().cash(10.0 + i).card(0.0).discountTotal(QVariant()).appendTo(*store));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess consoles[2];
    for (QProcess &console : consoles) {
        console.setProcessEnvironment(env);
        console.start(zelta::programPath(m_dir->path(), zelta::ConsoleProgram), {"gonder"});
        QVERIFY(console.waitForStarted());
    }
    for (QProcess &console : consoles) {
        QVERIFY(console.waitForFinished(60000));
        QCOMPARE(console.exitCode(), 0);
    }
    QStringList orderCodes;
    // (Both consoles renew the expired token at start: an order sent with the
    // one the other replaced is refused 401 and sent again. Orders taken
    // count.)
    for (const QJsonObject &order : m_sandbox->recorded("POST", "/v1/orders")) {
        if (order.value("status").toInt() != 200)
            continue;
        orderCodes
            << QJsonDocument::fromJson(order.value("body").toString().toUtf8()).object().value("order_code").toString();
    }
    QCOMPARE(orderCodes.size(), 2);
    QVERIFY(orderCodes.at(0) != orderCodes.at(1));
    QStringList payments;
    for (const QJsonObject &start : m_sandbox->recorded("POST", "/v1/payment/"))
        payments << start.value("path").toString();
    payments.sort();
    QCOMPARE(payments.size(), 2);
    QVERIFY(payments.at(0) != payments.at(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check2");
        db.setDatabaseName(zelta::storeFilePath(m_dir->path()));
        QVERIFY(db.open());
        QSqlQuery q("SELECT COUNT(*) FROM fis WHERE gonderildimi = '1'", db);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }
    QSqlDatabase::removeDatabase("check2");
}

void TestConsoleProcess::windowLibraryRefused_data()
{
    QTest::addColumn<QString>("library"); // what lies where the window library belongs
    QTest::addColumn<QString>("logged");
    QTest::newRow("missing") << QString() << "bulunamadı; program penceresini açamıyor";
    QTest::newRow("not a library") << "bozuk"
                                   << "açılamadı; program penceresini açamıyor";
    QTest::newRow("another version") << QDir(ZELTA_TEST_BIN_DIR).filePath("other-window-library.so")
                                     << "sürüm 0.0.1, program sürüm";
}

// A window library that is missing, broken or of another version: the
// console says why in the log and ends with "cannot run" instead of crashing
// or waiting; the hand-over of "gonder" needs no window and still runs.
void TestConsoleProcess::windowLibraryRefused()
{
    QFETCH(QString, library);
    QFETCH(QString, logged);
    const QString path = zelta::windowLibraryPath(m_dir->path());
    QVERIFY(QFile::remove(path));
    if (library == "bozuk") {
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("bozuk") == 5);
    } else if (!library.isEmpty()) {
        QVERIFY(QFile::copy(library, path));
    }

    startConsole({});
    QVERIFY(m_console.waitForFinished(60000));
    QCOMPARE(m_console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console.exitCode(), 2); // cannot run
    QFile log(QDir(m_dir->path()).filePath("zelta.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY2(text.contains("HATA Pencere kitaplığı " + path) && text.contains(logged), qPrintable(text));

    QVERIFY(appendReceipt(m_dir->path(), 100.0, 40.0, 60.0));
    startConsole({"gonder"});
    QVERIFY(m_console.waitForFinished(60000));
    QCOMPARE(m_console.exitCode(), 0);
    QCOMPARE(firstSendState(m_dir->path()), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestConsoleProcess)
#include "tst_consoleprocess.moc"
