// The exporter yazarkasa as a whole program, against the stand-in restaurant
// program (restaurant-sandbox), in an application folder of its own.
//
// Every test starts from a restaurant that has already closed one ticket
// ("1": two Ayran at 25, paid 50 in cash), so that a read that ignores which
// ticket it asks for shows. In place of the console the application folder
// holds a small script of the console's name that records how it was started;
// the one test of the whole road runs the real console against the stand-in
// payment service instead.
#include "apppaths.h"
#include "consolecopy.h"
#include "sandboxprocess.h"
#include "settings/settingsfile.h"
#include "sqlhelpers.h"
#include "store/store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using zelta::testing::execSql;

namespace {

// The first bytes of a database file of another kind kept under the store's name.
const char ForeignStore[] = "\x00\x01\x00\x00Standard Jet DB\x00";

const QString Serial = QStringLiteral("PC2024A000001");
// A token that has run out, which the console replaces.
const QString OldToken = QStringLiteral("eski-token-7f3a9c");

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestExporterProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void exportsTicket_data();
    void exportsTicket();
    void failures_data();
    void failures();
    void severalFailures();
    void startedTwice();
    void notHandedOnIsSeenAtTheTill();
    void overlongTicketLine_data();
    void overlongTicketLine();
    void installerValueTheFileCannotHold();
    void unwritableFolderIsNamed();
    void wholeRoad();
    void pastFileSizeLimit_data();
    void pastFileSizeLimit();

private:
    QString appFolder() const { return m_dir->filePath(QStringLiteral("app")); }
    QString restaurantFolder() const { return m_dir->filePath(QStringLiteral("restaurant")); }
    QString settingsFile() const { return zelta::settingsFilePath(appFolder()); }
    QString consoleRecord() const { return QDir(appFolder()).filePath(QStringLiteral("console-started")); }
    QString logText() const { return readAll(QDir(appFolder()).filePath(QStringLiteral("zelta.log"))); }

    // Runs restaurant-sandbox on the stand-in's folder; its "key=value" lines.
    QMap<QString, QString> restaurant(const QStringList &arguments);
    bool setting(const QString &key, const QString &value);
    // Runs yazarkasa and waits for it to end, and for the stand-in console it
    // starts (when there is one) to have recorded how it was started; what
    // yazarkasa wrote to standard error. Checks its exit code.
    QString runExporter(int exitCode = 0);
    // The receipt headers in Paycell.mdb and the lines of the newest, as text.
    QStringList receipts();
    QStringList receiptLines();
    // Ends any process still running the console copied into the test's
    // application folder (the exporter starts it detached), or, with
    // `kill` false, waits for them to end.
    void endConsoles(bool kill = true);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ticketFile;
    bool m_consoleStandIn = false;
    QString m_consoleStarted; // what the stand-in console recorded
};

QMap<QString, QString> TestExporterProcess::restaurant(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(zelta::programPath(ZELTA_APP_DIR, QStringLiteral("restaurant-sandbox")),
                  QStringList{QStringLiteral("--folder"), restaurantFolder()} + arguments);
    QMap<QString, QString> output;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "restaurant-sandbox failed:" << arguments;
        process.kill();
        process.waitForFinished();
        return output;
    }
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            output.insert(line.left(equals), line.mid(equals + 1));
    }
    return output;
}

bool TestExporterProcess::setting(const QString &key, const QString &value)
{
    return zelta::settings::writeValue(QStringLiteral("ayar"), key, value, settingsFile()).ok();
}

void TestExporterProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(appFolder()));

    // The exporter finds its settings, its store and the console beside its
    // own executable.
    QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::ExporterProgram),
                        zelta::programPath(appFolder(), zelta::ExporterProgram)));
    const QString console = zelta::programPath(appFolder(), zelta::ConsoleProgram);
    QVERIFY(writeAll(console, "#!/bin/sh\necho \"$(pwd -P)|$*\" >> \"$(dirname \"$0\")/console-started\"\n"));
    QVERIFY(QFile::setPermissions(console, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_consoleStandIn = true;
    m_consoleStarted.clear();
    {
        const auto store = zelta::store::Store::open(appFolder());
        QVERIFY2(store, qPrintable(store.error()));
    }

    const QMap<QString, QString> paths = restaurant({"close-ticket", "--cash", "50", "--line", "Ayran:25:2"});
    QCOMPARE(paths.value("ticket"), QStringLiteral("1"));
    m_ticketFile = paths.value("adisyondosyasi");
    QVERIFY(setting("restoranayardosyasi", paths.value("restoranayardosyasi")));
    QVERIFY(setting("adisyondosyasi", m_ticketFile));
    QVERIFY(setting("Paycell_serinosu", Serial));
    // No notice at the till unless a test asks for one.
    QVERIFY(setting("uyarisuresi", "0"));
}

void TestExporterProcess::cleanup()
{
    endConsoles();
    m_dir.reset();
}

void TestExporterProcess::endConsoles(bool kill)
{
#ifdef Q_OS_LINUX
    if (!m_dir)
        return;
    const QString console = QFileInfo(zelta::programPath(appFolder(), zelta::ConsoleProgram)).canonicalFilePath();
    if (console.isEmpty())
        return;
    const QDeadlineTimer deadline(kill ? 0 : 30000);
    for (;;) {
        bool running = false;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
        for (const QString &pid : pids) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == console) {
                running = true;
                if (kill)
                    ::kill(pid.toInt(), SIGKILL);
            }
        }
        if (kill || !running || deadline.hasExpired())
            return;
        QTest::qWait(50);
    }
#else
    Q_UNUSED(kill);
#endif
}

QString TestExporterProcess::runExporter(int exitCode)
{
    QProcess exporter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    exporter.setProcessEnvironment(environment);
    exporter.start(zelta::programPath(appFolder(), zelta::ExporterProgram), {});
    const bool finished = exporter.waitForFinished(60000);
    if (!finished) {
        exporter.kill();
        exporter.waitForFinished();
    }
    const QString errors = QString::fromUtf8(exporter.readAllStandardError());
    // The console is started detached: wait for its record, so that it has
    // ended before the test (and its folder) goes.
    if (finished && exporter.exitCode() == 0 && m_consoleStandIn
        && QFile::exists(zelta::programPath(appFolder(), zelta::ConsoleProgram))
        && !errors.contains(QStringLiteral("konsol başlatılmadı"))) {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !readAll(consoleRecord()).endsWith(QLatin1Char('\n')))
            QTest::qWait(20);
        QTest::qWait(50);
    }
    if (m_consoleStandIn)
        m_consoleStarted = readAll(consoleRecord());
    if (!errors.isEmpty())
        qInfo().noquote() << errors.trimmed();
    [&] {
        QVERIFY2(finished, "yazarkasa did not end");
        QCOMPARE(exporter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(exporter.exitCode(), exitCode);
        QVERIFY(exporter.readAllStandardOutput().isEmpty());
    }();
    return errors;
}

QStringList TestExporterProcess::receipts()
{
    QStringList headers;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(zelta::storeFilePath(appFolder()));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(
                QStringLiteral("SELECT payment_method, toplam, indirim, geneltoplam, nakit, POS, discount_amount,"
                               " serial_no, yazilimid, payment_type, installment, gonderildimi FROM fis ORDER BY id"));
            while (q.next()) {
                headers << QStringLiteral("%1 toplam=%2 indirim=%3 geneltoplam=%4 nakit=%5 pos=%6 discount_amount=%7"
                                          " serial=%8 yazilimid=%9")
                               .arg(q.value(0).toString())
                               .arg(q.value(1).toDouble())
                               .arg(q.value(2).toDouble())
                               .arg(q.value(3).toDouble())
                               .arg(q.value(4).toDouble())
                               .arg(q.value(5).toDouble())
                               .arg(q.value(6).toDouble())
                               .arg(q.value(7).toString(), q.value(8).toString());
                // What every receipt of the exporter carries.
                if (q.value(9).toString() != QLatin1String("POS") || q.value(10).toString() != QLatin1String("0")
                    || q.value(11).toString() != QLatin1String("0"))
                    headers.last() += QStringLiteral(" (payment_type %1, installment %2, gonderildimi %3)")
                                          .arg(q.value(9).toString(), q.value(10).toString(), q.value(11).toString());
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return headers;
}

QStringList TestExporterProcess::receiptLines()
{
    QStringList lines;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(zelta::storeFilePath(appFolder()));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral(
                "SELECT d.urun_id, d.Title, d.price, d.quantity, d.tax_rate, d.sku, d.vat_include, d.unit,"
                " d.product_type, d.discount_value, d.yazilimid = f.yazilimid"
                " FROM fisdetayi d JOIN fis f ON f.order_code = d.order_code"
                " WHERE f.id = (SELECT MAX(id) FROM fis) ORDER BY d.id"));
            while (q.next()) {
                lines << QStringLiteral("%1 | %2 | %3 x %4 | %5")
                             .arg(q.value(0).toString(), q.value(1).toString())
                             .arg(q.value(2).toDouble())
                             .arg(q.value(3).toDouble())
                             .arg(q.value(4).toDouble());
                // What every line of the exporter carries.
                const QString fixed = QStringLiteral("%1 %2 %3 %4 %5 %6")
                                          .arg(q.value(5).toString() == q.value(0).toString())
                                          .arg(q.value(6).toInt())
                                          .arg(q.value(7).toString(), q.value(8).toString(), q.value(9).toString())
                                          .arg(q.value(10).toInt());
                if (fixed != QLatin1String("1 1 ADET PHYSICALLY 0 1"))
                    lines.last() += QStringLiteral(" (sku=urun_id vat_include unit product_type discount_value"
                                                   " yazilimid: %1)")
                                        .arg(fixed);
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return lines;
}

void TestExporterProcess::exportsTicket_data()
{
    QTest::addColumn<QList<QStringList>>("commands"); // restaurant-sandbox runs after ticket 1
    QTest::addColumn<QString>("ticketFileText");      // null: as the till wrote it
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("lines");

    const QString none;
    const auto header = [](const QString &method, double total, double discount, double cash, double card,
                           const QString &ticketId = QStringLiteral("2"), const QString &serial = Serial) {
        return QStringLiteral("%1 toplam=%2 indirim=%3 geneltoplam=%4 nakit=%5 pos=%6 discount_amount=%3 serial=%7"
                              " yazilimid=%8")
            .arg(method)
            .arg(total)
            .arg(discount)
            .arg(total + discount)
            .arg(cash)
            .arg(card)
            .arg(serial, ticketId);
    };
    const auto close = [](QStringList arguments) {
        return QList<QStringList>{QStringList{"close-ticket"} + arguments};
    };

    // The tax rate of each line.
    QTest::newRow("tax rate from a quoted TV value")
        << close({"--cash", "90", "--line", "Lahmacun:45:2"}) << none << Serial << header("CASH", 90, 0, 90, 0)
        << QStringList{"1 | Lahmacun | 45 x 2 | 8"};
    QTest::newRow("unquoted TV value gives 10") << close({"--cash", "5", "--line", "Su:5:1"}) << none << Serial
                                                << header("CASH", 5, 0, 5, 0) << QStringList{"3 | Su | 5 x 1 | 10"};
    QTest::newRow("empty tags give 10") << close({"--cash", "12.5", "--line", "Servis:12.5:1"}) << none << Serial
                                        << header("CASH", 12.5, 0, 12.5, 0)
                                        << QStringList{"4 | Servis | 12.5 x 1 | 10"};
    QTest::newRow("unknown item keeps the previous line's tax rate")
        << close({"--cash", "75", "--line", "Lahmacun:45:1", "--line", "Çorba:30:1:99"}) << none << Serial
        << header("CASH", 75, 0, 75, 0) << QStringList{"1 | Lahmacun | 45 x 1 | 8", "99 | Çorba | 30 x 1 | 8"};
    QTest::newRow("unknown item on the first line gives 10")
        << close({"--cash", "75", "--line", "Çorba:30:1:99", "--line", "Lahmacun:45:1"}) << none << Serial
        << header("CASH", 75, 0, 75, 0) << QStringList{"99 | Çorba | 30 x 1 | 10", "1 | Lahmacun | 45 x 1 | 8"};
    QTest::newRow("item without tags keeps the previous line's tax rate")
        << close({"--cash", "45", "--line", "Ayran:25:1", "--line", "Kuver:10:2"}) << none << Serial
        << header("CASH", 45, 0, 45, 0) << QStringList{"2 | Ayran | 25 x 1 | 18", "5 | Kuver | 10 x 2 | 18"};

    // The payment kind.
    QTest::newRow("paid by card") << close({"--card", "90", "--line", "Lahmacun:45:2"}) << none << Serial
                                  << header("CC", 90, 0, 0, 90) << QStringList{"1 | Lahmacun | 45 x 2 | 8"};
    QTest::newRow("split between cash and card")
        << close({"--cash", "40", "--card", "50", "--line", "Lahmacun:45:2"}) << none << Serial
        << header("CASH", 90, 0, 40, 50) << QStringList{"1 | Lahmacun | 45 x 2 | 8"};
    QTest::newRow("discount 10 of 90, in cash")
        << close({"--total", "90", "--discount", "10", "--cash", "100", "--line", "Lahmacun:50:2"}) << none << Serial
        << header("CASH", 90, 10, 100, 0) << QStringList{"1 | Lahmacun | 50 x 2 | 8"};
    // 20.30 + 4.90 is 25.200000000000003 as doubles: compared in kuruş.
    QTest::newRow("discounted card ticket")
        << close({"--total", "20.30", "--discount", "4.90", "--card", "25.20", "--line", "Lahmacun:25.20:1"}) << none
        << Serial << header("CC", 20.3, 4.9, 0, 25.2) << QStringList{"1 | Lahmacun | 25.2 x 1 | 8"};
    QTest::newRow("discount 10 of 90, by card")
        << close({"--total", "90", "--discount", "10", "--card", "100", "--line", "Lahmacun:50:2"}) << none << Serial
        << header("CC", 90, 10, 0, 100) << QStringList{"1 | Lahmacun | 50 x 2 | 8"};

    // Prices.
    QTest::newRow("prices rounded to two decimals")
        << close({"--total", "15.02", "--cash", "15.02", "--line", "Lahmacun:12.345:1", "--line", "Ayran:2.675:1"})
        << none << Serial << header("CASH", 15.02, 0, 15.02, 0)
        << QStringList{"1 | Lahmacun | 12.35 x 1 | 8", "2 | Ayran | 2.68 x 1 | 18"};
    QTest::newRow("lines with price 0 are not written") << close(
        {"--total", "45", "--cash", "45", "--line", "Ayran:0:1", "--line", "Lahmacun:45:1", "--line", "Su:0.004:3"})
                                                        << none << Serial << header("CASH", 45, 0, 45, 0)
                                                        << QStringList{"1 | Lahmacun | 45 x 1 | 8"};
    QTest::newRow("all lines with price 0: a header without lines")
        << close({"--cash", "0", "--line", "Ayran:0:1", "--line", "Su:0:2"}) << none << Serial
        << header("CASH", 0, 0, 0, 0) << QStringList{};
    QTest::newRow("unreadable price keeps the previous line's price")
        << close({"--cash", "45", "--line", "Lahmacun:45:1", "--line", "Ayran:NULL:2"}) << none << Serial
        << header("CASH", 45, 0, 45, 0) << QStringList{"1 | Lahmacun | 45 x 1 | 8", "2 | Ayran | 45 x 2 | 18"};
    QTest::newRow("unreadable price on the first line: not written")
        << close({"--cash", "45", "--line", "Ayran:NULL:2", "--line", "Lahmacun:45:1"}) << none << Serial
        << header("CASH", 45, 0, 45, 0) << QStringList{"1 | Lahmacun | 45 x 1 | 8"};

    // Texts cut to 50 characters.
    const QString longId = QStringLiteral("URUN-") + QString(55, QLatin1Char('7'));
    const QString longName = QStringLiteral("Karışık ızgara tabağı, çoban salata, közlenmiş biber ve ayran ile");
    QTest::newRow("item id and name over 50 characters")
        << QList<QStringList>{{"menu-item", "--id", longId, "--tags", R"([{"TN":"KDV","TV":"20"}])"},
                              {"close-ticket", "--cash", "10", "--line", longName + ":10:1:" + longId}}
        << none << Serial << header("CASH", 10, 0, 10, 0)
        << QStringList{longId.left(50) + " | " + longName.left(50) + " | 10 x 1 | 20"};

    // The POS serial number.
    QTest::newRow("serial number with blanks")
        << close({"--cash", "45", "--line", "Lahmacun:45:1"}) << none << "  " + Serial + "  "
        << header("CASH", 45, 0, 45, 0) << QStringList{"1 | Lahmacun | 45 x 1 | 8"};
    QTest::newRow("serial number cut to 254 characters")
        << close({"--cash", "45", "--line", "Lahmacun:45:1"}) << none << QString(300, QLatin1Char('S'))
        << header("CASH", 45, 0, 45, 0, "2", QString(254, QLatin1Char('S')))
        << QStringList{"1 | Lahmacun | 45 x 1 | 8"};

    // Ids are looked up as they are.
    QTest::newRow("ticket id with a single quote")
        << close({"--id", "7'1", "--cash", "45", "--line", "Lahmacun:45:1"}) << none << Serial
        << header("CASH", 45, 0, 45, 0, "7'1") << QStringList{"1 | Lahmacun | 45 x 1 | 8"};
    QTest::newRow("item id with a single quote")
        << QList<QStringList>{{"menu-item", "--id", "K'1", "--name", "Kola", "--tags", R"([{"TN":"KDV","TV":"20"}])"},
                              {"close-ticket", "--cash", "30", "--line", "Kola:30:1"}}
        << none << Serial << header("CASH", 30, 0, 30, 0) << QStringList{"K'1 | Kola | 30 x 1 | 20"};
    QTest::newRow("ticket file: blanks around the id, only the first line")
        << close({"--cash", "45", "--line", "Lahmacun:45:1"}) << "  2 \r\n1\r\n"
        << Serial << header("CASH", 45, 0, 45, 0) << QStringList{"1 | Lahmacun | 45 x 1 | 8"};
}

void TestExporterProcess::exportsTicket()
{
    QFETCH(QList<QStringList>, commands);
    QFETCH(QString, ticketFileText);
    QFETCH(QString, serial);
    QFETCH(QString, header);
    QFETCH(QStringList, lines);

    for (const QStringList &command : commands)
        QVERIFY(!restaurant(command).isEmpty());
    if (!ticketFileText.isNull())
        QVERIFY(writeAll(m_ticketFile, ticketFileText.toUtf8()));
    QVERIFY(setting("Paycell_serinosu", serial));

    runExporter();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(receipts(), QStringList{header});
    QCOMPARE(receiptLines(), lines);
    // The console was started in the application folder, to send the receipt.
    QCOMPARE(m_consoleStarted, QDir(appFolder()).canonicalPath() + QStringLiteral("|gonder\n"));
}

// A read that fails is no sale: no receipt, no console, one line that names
// the ticket and the cause, and an exit code that is not 0.
void TestExporterProcess::failures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message"); // what standard error says
    QTest::addColumn<QStringList>("receipts");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("consoleStarted");
    QTest::addColumn<int>("exitCode");

    const QString ticket2 = QStringLiteral("CASH toplam=50 indirim=0 geneltoplam=50 nakit=50 pos=0 discount_amount=0"
                                           " serial=%1 yazilimid=1")
                                .arg(Serial);
    const QStringList none;
    QTest::newRow("missing ticket file") << "missing ticket file"
                                         << "yazarkasa: fiş ? aktarılmadı (fis-dosyasi-okunamadi): fiş dosyası " << none
                                         << none << false << 1;
    QTest::newRow("empty ticket file") << "empty ticket file"
                                       << "yazarkasa: fiş ? aktarılmadı (fis-dosyasi-bos): fiş dosyası " << none << none
                                       << false << 1;
    QTest::newRow("ticket not in the database")
        << "unknown ticket"
        << "yazarkasa: fiş 9 aktarılmadı (fis-bulunamadi): \"9\" fişi restoran veritabanında bulunamadı;"
           " kayıt yazılmadı, gönderim için konsol başlatılmadı"
        << none << none << false << 1;
    QTest::newRow("ticket id that would change the statement finds nothing")
        << "quote in ticket id"
        << "yazarkasa: fiş 1' OR '1'='1 aktarılmadı (fis-bulunamadi)" << none << none << false << 1;
    QTest::newRow("restaurant database file missing")
        << "database file missing"
        << "yazarkasa: fiş 1 aktarılmadı (restoran-veritabani-acilamadi): restoran veritabanına bağlanılamadı (QSQLITE"
        << none << none << false << 1;
    QTest::newRow("SQL Server unreachable")
        << "server unreachable"
        << "(restoran-veritabani-acilamadi): restoran veritabanına bağlanılamadı (QODBC DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1;"
        << none << none << false << 1;
    QTest::newRow("SQL Server through the driver the settings name")
        << "driver named"
        << "(restoran-veritabani-acilamadi): restoran veritabanına bağlanılamadı (QODBC DRIVER={ODBC Driver 18 for SQL Server};"
           "SERVER=127.0.0.1,1;"
        << none << none << false << 1;
    QTest::newRow("no connection text: the local server")
        << "no connection text"
        << "(restoran-veritabani-acilamadi): restoran veritabanına bağlanılamadı (QODBC DRIVER={FreeTDS};SERVER=localhost;"
        << none << none << false << 1;
    QTest::newRow("total unreadable")
        << "total unreadable"
        << "yazarkasa: fiş 1 aktarılmadı (toplam-okunamadi): \"1\" fişinin toplamı bir tutar değil" << none << none
        << false << 1;
    QTest::newRow("order lines unreadable")
        << "orders unreadable"
        << "yazarkasa: fiş 1 aktarılmadı (siparis-satirlari-okunamadi): restoran sorgusu başarısız (select * from Orders"
        << none << none << false << 1;
    QTest::newRow("local store not there yet: made")
        << "store absent"
        << "" << QStringList{ticket2} << QStringList{"2 | Ayran | 25 x 2 | 18"} << true << 0;
    QTest::newRow("local store of another program: moved aside, a new store made")
        << "store foreign"
        << "" << QStringList{ticket2} << QStringList{"2 | Ayran | 25 x 2 | 18"} << true << 0;
    QTest::newRow("local store unavailable")
        << "store folder"
        << "yazarkasa: fiş 1 aktarılmadı (yerel-veritabani-kullanilamadi): yerel veritabanı " << none << none << false
        << 1;
    QTest::newRow("console missing") << "console missing"
                                     << "yazarkasa: fiş 1: 20" << QStringList{ticket2}
                                     << QStringList{"2 | Ayran | 25 x 2 | 18"} << false << 1;
}

void TestExporterProcess::failures()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QFETCH(QStringList, receipts);
    QFETCH(QStringList, lines);
    QFETCH(bool, consoleStarted);
    QFETCH(int, exitCode);

    const QString database = QDir(restaurantFolder()).filePath(QStringLiteral("restaurant.db"));
    const QString xml = m_dir->filePath(QStringLiteral("ZeltaSettings.txt"));
    if (failure == QLatin1String("missing ticket file")) {
        QVERIFY(QFile::remove(m_ticketFile));
    } else if (failure == QLatin1String("empty ticket file")) {
        QVERIFY(writeAll(m_ticketFile, "\r\n"));
    } else if (failure == QLatin1String("database file missing")) {
        QVERIFY(QFile::remove(database));
    } else if (failure == QLatin1String("server unreachable") || failure == QLatin1String("driver named")) {
        QVERIFY(writeAll(xml, "<?xml version=\"1.0\"?><S><ConnectionString>Data Source=127.0.0.1,1;"
                              "Initial Catalog=Restoran;User ID=sa;Password=x</ConnectionString></S>"));
        QVERIFY(setting("restoranayardosyasi", xml));
        if (failure == QLatin1String("driver named"))
            QVERIFY(setting("restoran_odbcsurucusu", "ODBC Driver 18 for SQL Server"));
    } else if (failure == QLatin1String("no connection text")) {
        QVERIFY(writeAll(xml, "<?xml version=\"1.0\"?><S><Other>x</Other></S>"));
        QVERIFY(setting("restoranayardosyasi", xml));
    } else if (failure == QLatin1String("total unreadable")) {
        QVERIFY(execSql(database, QStringLiteral("UPDATE Tickets SET TotalAmount = NULL")));
    } else if (failure == QLatin1String("orders unreadable")) {
        QVERIFY(execSql(database, QStringLiteral("DROP TABLE Orders")));
    } else if (failure == QLatin1String("unknown ticket")) {
        QVERIFY(writeAll(m_ticketFile, "9\r\n"));
    } else if (failure == QLatin1String("quote in ticket id")) {
        QVERIFY(writeAll(m_ticketFile, "1' OR '1'='1\r\n"));
    } else if (failure.startsWith(QLatin1String("store "))) {
        for (const QString &file : QDir(appFolder()).entryList({QStringLiteral("Paycell.mdb*")}, QDir::Files))
            QVERIFY(QFile::remove(QDir(appFolder()).filePath(file)));
        if (failure == QLatin1String("store foreign"))
            QVERIFY(writeAll(zelta::storeFilePath(appFolder()), QByteArray(ForeignStore, sizeof ForeignStore - 1)));
        if (failure == QLatin1String("store folder"))
            QVERIFY(QDir(appFolder()).mkdir(QStringLiteral("Paycell.mdb")));
    } else if (failure == QLatin1String("console missing")) {
        QVERIFY(QFile::remove(zelta::programPath(appFolder(), zelta::ConsoleProgram)));
    } else {
        QFAIL("unknown failure");
    }

    const QString errors = runExporter(exitCode);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(errors.contains(message), qPrintable(errors));
    for (const QString &line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QVERIFY2(line.startsWith(QLatin1String("yazarkasa: ")), qPrintable(line));
        // Each line is in the log too, as a line of the exporter.
        QVERIFY2(logText().contains(QLatin1String(" yazarkasa ")) && logText().contains(line.mid(11)),
                 qPrintable(logText()));
    }
    if (exitCode == 0)
        QVERIFY2(logText().contains(QStringLiteral(" numaralı kayıt yazıldı (toplam "))
                     && logText().contains(QStringLiteral("; konsol başlatıldı")),
                 qPrintable(logText()));

    if (failure == QLatin1String("store foreign")) {
        // The other program's file is kept, unchanged, beside the new store.
        const QStringList aside = QDir(appFolder()).entryList({QStringLiteral("Paycell.mdb.eski-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile store(QDir(appFolder()).filePath(aside.first()));
        QVERIFY(store.open(QIODevice::ReadOnly));
        QCOMPARE(store.readAll(), QByteArray(ForeignStore, sizeof ForeignStore - 1));
        // Logged once: the next start finds the new store.
        runExporter();
        QCOMPARE(logText().count(QStringLiteral(" olarak kenara alındı, yeni yerel veritabanı oluşturuluyor")), 1);
        QVERIFY2(logText().contains(aside.first()), qPrintable(logText()));
    }
    if (failure != QLatin1String("store folder")) {
        QCOMPARE(this->receipts(), receipts);
        QCOMPARE(receiptLines(), lines);
    }
    QCOMPARE(m_consoleStarted,
             consoleStarted ? QDir(appFolder()).canonicalPath() + QStringLiteral("|gonder\n") : QString());
}

// The ticket id is read before anything else: with the restaurant database
// and the console missing too, the one line names the ticket file.
void TestExporterProcess::severalFailures()
{
    QVERIFY(QFile::remove(QDir(restaurantFolder()).filePath(QStringLiteral("restaurant.db"))));
    QVERIFY(QFile::remove(m_ticketFile));
    QVERIFY(QFile::remove(zelta::programPath(appFolder(), zelta::ConsoleProgram)));

    const QString errors = runExporter(1);
    if (QTest::currentTestFailed())
        return;
    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("yazarkasa: fiş ? aktarılmadı (fis-dosyasi-okunamadi): fiş dosyası "
                                      + m_ticketFile + " okunamadı"),
             qPrintable(errors));
    QCOMPARE(receipts(), QStringList());
}

// A ticket that is not handed on is seen at the till as a failed hand-over
// is: the exporter starts the console in run mode "uyari" with a title and
// the reason (unless uyarisuresi is 0).
void TestExporterProcess::notHandedOnIsSeenAtTheTill()
{
    QVERIFY(setting("uyarisuresi", "5"));
    const auto recordedLines = [this](int count) {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && readAll(consoleRecord()).count(QLatin1Char('\n')) < count)
            QTest::qWait(20);
        return readAll(consoleRecord()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QString folder = QDir(appFolder()).canonicalPath();

    // Not saved: the restaurant database cannot be opened.
    const QString database = QDir(restaurantFolder()).filePath(QStringLiteral("restaurant.db"));
    QVERIFY(QFile::rename(database, database + ".yok"));
    runExporter(1);
    QVERIFY(QFile::rename(database + ".yok", database));
    QStringList lines = recordedLines(1);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).startsWith(folder + "|uyari SATIŞ KAYDEDİLEMEDİ fiş 1: restoran veritabanına bağlanılamadı"),
             qPrintable(lines.at(0)));

    // The same ticket read twice: a ticket closed just before may be lost.
    const QTime before = QTime::currentTime();
    runExporter();
    const QTime after = QTime::currentTime();
    runExporter();
    lines = recordedLines(3);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(1), folder + "|gonder");
    const QString repeat = folder + "|uyari FİŞ ATLANMIŞ OLABİLİR fiş 1 ikinci kez okundu (ilki ";
    QVERIFY2(lines.at(2).startsWith(repeat), qPrintable(lines.at(2)));
    // The first read's own moment, to the millisecond (not the receipt's
    // second): within the first run (unless the day turned meanwhile).
    const QTime first = QTime::fromString(lines.at(2).mid(repeat.size(), 12), "HH:mm:ss.zzz");
    QVERIFY2(
        first.isValid() && (after < before || (first >= before && first <= after)),
        qPrintable(lines.at(2) + " / " + before.toString("HH:mm:ss.zzz") + " - " + after.toString("HH:mm:ss.zzz")));
    // The log says which console was started, and which not.
    const QString log = logText();
    QVERIFY2(log.contains(QStringLiteral("kayıt yazılmadı, gönderim için konsol başlatılmadı, uyarı için başlatıldı")),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("yeniden yazılmadı, gönderim için konsol başlatılmadı, uyarı için "
                                         "başlatıldı. Hemen önce")),
             qPrintable(log));
}

void TestExporterProcess::overlongTicketLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown"); // how the notice's reason starts after the file's name

    QTest::newRow("10 MB of digits") << QByteArray(10 * 1024 * 1024, '7') << ": ilk satırı 64 karakterden uzun";
    QByteArray separators = "1";
    for (int i = 0; i < 400; ++i)
        separators += QStringLiteral("\u2028").toUtf8();
    QTest::newRow("an id followed by 400 line separators") << separators + "\r\n"
                                                           << ": ilk satırı 64 karakterden uzun (\"1…\")";
}

// A first line longer than any ticket id is refused, read only in part: the
// exporter ends at once, its log stays small, and the notice it leaves at
// the till (passed on the command line) is bounded.
void TestExporterProcess::overlongTicketLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    QVERIFY(writeAll(m_ticketFile, line));
    QVERIFY(setting("uyarisuresi", "5"));
    const QString errors = runExporter(1);
    if (QTest::currentTestFailed())
        return;
    const QString expected = "yazarkasa: fiş ? aktarılmadı (fis-numarasi-cok-uzun): fiş dosyası "
                             + QDir::toNativeSeparators(m_ticketFile) + " bir fiş numarası içermiyor" + shown;
    QVERIFY2(errors.startsWith(expected), qPrintable(errors.left(400)));
    QCOMPARE(errors.count(QLatin1Char('\n')), 1);
    QVERIFY2(errors.size() < 1024, qPrintable(QString::number(errors.size())));
    QVERIFY2(QFileInfo(QDir(appFolder()).filePath("zelta.log")).size() < 4096, "the log grew with the line");
    QVERIFY(!QFile::exists(QDir(appFolder()).filePath("zelta.log.1")));
    QCOMPARE(receipts().size(), 0);
    // The notice at the till: one short line for the stand-in console.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !readAll(consoleRecord()).endsWith(QLatin1Char('\n')))
        QTest::qWait(20);
    const QString record = readAll(consoleRecord());
    QVERIFY2(record.contains("|uyari SATIŞ KAYDEDİLEMEDİ fiş ?: fiş dosyası "), qPrintable(record.left(400)));
    QVERIFY2(record.size() < 1024, qPrintable(QString::number(record.size())));
    QCOMPARE(record.count(QLatin1Char('\n')), 1);
}

// `yazarkasa kurulum` with a value the settings file cannot hold ends 2 with
// the reason on standard error, and writes nothing.
void TestExporterProcess::installerValueTheFileCannotHold()
{
    QFile settings(settingsFile());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray before = settings.readAll();
    settings.close();
    QProcess exporter;
    exporter.start(zelta::programPath(appFolder(), zelta::ExporterProgram),
                   {"kurulum", "restoran_odbcsurucusu=FreeTDS", "restoranayardosyasi=C:\\x\x1b]0;\x07"});
    QVERIFY(exporter.waitForFinished(30000));
    QCOMPARE(exporter.exitCode(), 2);
    const QByteArray errors = exporter.readAllStandardError();
    QVERIFY2(errors.startsWith("yazarkasa: kurulum ayarı restoranayardosyasi yazılamaz: değerinin 5. karakteri bir "
                               "denetim karakteri (U+001B)"),
             errors.constData());
    QVERIFY(!errors.contains('\x1b') && !errors.contains('\x07'));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), before);
}

// A folder the till's account cannot write (installed where only an
// administrator writes) is no quiet loss: the notice names the folder and
// the missing right, keeps the ticket, and says where the account's own log
// holds the line zelta.log could not take. Run as another account than root
// (nobody), whose file rights Linux enforces as Windows would.
void TestExporterProcess::unwritableFolderIsNamed()
{
#ifndef Q_OS_LINUX
    QSKIP("runs the exporter as another account (setpriv)");
#else
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv to run the exporter as another account");
    QVERIFY(setting("uyarisuresi", "5"));
    // Nobody may pass through and read the test's folders, run the stand-in
    // console and let it record; the application folder and the store stay
    // root's own.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(zelta::programPath(appFolder(), zelta::ConsoleProgram),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(settingsFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(writeAll(consoleRecord(), ""));
    QVERIFY(QFile::setPermissions(consoleRecord(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
    const QString ownData = m_dir->filePath(QStringLiteral("kasa-verisi"));
    QVERIFY(QDir().mkpath(ownData));
    QVERIFY(QFile::setPermissions(ownData, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                               | QFile::WriteOther | QFile::ExeOther));

    QProcess exporter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), ownData);
    environment.insert(QStringLiteral("HOME"), ownData);
    exporter.setProcessEnvironment(environment);
    exporter.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                               zelta::programPath(appFolder(), zelta::ExporterProgram)});
    QVERIFY(exporter.waitForFinished(60000));
    QCOMPARE(exporter.exitCode(), 1);
    const QString errors = QString::fromUtf8(exporter.readAllStandardError());
    const QString folder = QDir::toNativeSeparators(appFolder());
    const QString named =
        QStringLiteral("SATIŞLAR KAYDEDİLEMİYOR: %1 klasörüne yazılamıyor (bu hesabın yazma izni yok").arg(folder);
    QVERIFY2(errors.contains(QStringLiteral("fiş 1 aktarılmadı (yerel-veritabani-kullanilamadi): ") + named),
             qPrintable(errors));

    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !readAll(consoleRecord()).endsWith(QLatin1Char('\n')))
        QTest::qWait(20);
    const QString notice = readAll(consoleRecord()).trimmed();
    QVERIFY2(notice.contains(QStringLiteral("|uyari SATIŞ KAYDEDİLEMEDİ fiş 1: ") + named), qPrintable(notice));
    const QString fallback = QDir(ownData).filePath(QStringLiteral("Zelta POS Paycell/zelta.log"));
    QVERIFY2(notice.endsWith(QStringLiteral("(ayrıntı: %1)").arg(fallback)), qPrintable(notice));
    QVERIFY(readAll(fallback).contains(
        QStringLiteral(" yazarkasa HATA fiş 1 aktarılmadı (yerel-veritabani-kullanilamadi): ") + named));
    QCOMPARE(receipts(), QStringList());
#endif
}

// One receipt per ticket: the exporter started twice for one ticket, in turn
// or at once, writes one receipt and starts one console.
void TestExporterProcess::startedTwice()
{
    QCOMPARE(restaurant({"close-ticket", "--total", "20.30", "--discount", "4.90", "--card", "25.20", "--line",
                         "Lahmacun:25.20:1"})
                 .value("ticket"),
             QStringLiteral("2"));
    runExporter();
    const QString repeat = runExporter();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(repeat.startsWith(QStringLiteral("yazarkasa: fiş 2: 20")), qPrintable(repeat));
    // A repeat may hide a ticket closed just before, whose id the restaurant
    // program overwrote: it says so, with both times.
    const QRegularExpression said(QStringLiteral(
        " numaralı kaydın tekrarı \\(10 dakika içinde aynı toplam ve parçalar; ilki \\d\\d:\\d\\d:\\d\\d\\.\\d{3}, "
        "fiş dosyası \\d\\d:\\d\\d:\\d\\d\\.\\d{3} okundu\\); yeniden yazılmadı, gönderim için konsol başlatılmadı\\. "
        "Hemen önce kapanan bir fiş atlanmış olabilir"));
    QVERIFY2(repeat.contains(said), qPrintable(repeat));
    QVERIFY2(logText().contains(QStringLiteral(" yazarkasa UYARI fiş 2: ")), qPrintable(logText()));

    // At once: several exporters for the same ticket.
    QList<QProcess *> exporters;
    auto cleanup = qScopeGuard([&] { qDeleteAll(exporters); });
    QCOMPARE(restaurant({"close-ticket", "--cash", "45", "--line", "Lahmacun:45:1"}).value("ticket"),
             QStringLiteral("3"));
    for (int i = 0; i < 4; ++i) {
        auto *exporter = new QProcess;
        exporters << exporter;
        exporter->start(zelta::programPath(appFolder(), zelta::ExporterProgram), {});
    }
    for (QProcess *exporter : std::as_const(exporters)) {
        QVERIFY(exporter->waitForFinished(60000));
        QCOMPARE(exporter->exitCode(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(readAll(consoleRecord()).count(QLatin1Char('\n')), 2, 10000);
    QTest::qWait(200);
    QCOMPARE(readAll(consoleRecord()).count(QLatin1Char('\n')), 2);
    QCOMPARE(receipts(), (QStringList{QStringLiteral("CC toplam=20.3 indirim=4.9 geneltoplam=25.2 nakit=0 pos=25.2"
                                                     " discount_amount=4.9 serial=%1 yazilimid=2")
                                          .arg(Serial),
                                      QStringLiteral("CASH toplam=45 indirim=0 geneltoplam=45 nakit=45 pos=0"
                                                     " discount_amount=0 serial=%1 yazilimid=3")
                                          .arg(Serial)}));
}

void TestExporterProcess::pastFileSizeLimit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard error

    QTest::newRow("kurulum") << QStringList{"kurulum", "restoran_odbcsurucusu=FreeTDS"} << 2
                             << QStringLiteral("yazarkasa: kurulum ayarı restoran_odbcsurucusu yazılamadı: ");
    QTest::newRow("a ticket") << QStringList() << 1
                              << QStringLiteral("yazarkasa: fiş 2 aktarılmadı (yerel-veritabani-kullanilamadi): ");
}

// A file-size limit below what a write needs (a shell's `ulimit -f`, a
// service manager's LimitFSIZE): the program is not ended by the limit's
// signal but says why, like on a full disk, and leaves every file as it was
// and no lock behind.
void TestExporterProcess::pastFileSizeLimit()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    QByteArray padded = readAll(settingsFile()).toUtf8();
    for (int i = 0; padded.size() < 6000; ++i)
        padded += "not" + QByteArray::number(i) + "=" + QByteArray(60, 'x') + "\r\n";
    QVERIFY(writeAll(settingsFile(), padded));
    QCOMPARE(restaurant({"close-ticket", "--cash", "45", "--line", "Lahmacun:45:1"}).value("ticket"),
             QStringLiteral("2"));
    const QStringList receiptsBefore = receipts();
    QVERIFY(QFile::remove(consoleRecord()) || !QFile::exists(consoleRecord()));
    const auto programFiles = [this] {
        QStringList files = QDir(appFolder()).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QStringLiteral("zelta.log"));
        files.removeAll(QStringLiteral("console-started")); // the stand-in console of a notice
        return files;
    };
    const QStringList filesBefore = programFiles();

    QProcess exporter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    exporter.setProcessEnvironment(environment);
    exporter.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL); // as a shell starts it: the limit's signal would end it
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    exporter.start(zelta::programPath(appFolder(), zelta::ExporterProgram), arguments);
    QVERIFY(exporter.waitForFinished(60000));
    const QString errors = QString::fromUtf8(exporter.readAllStandardError());
    QVERIFY2(exporter.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(exporter.exitCode(), exitCode);
    QVERIFY2(errors.contains(said), qPrintable(errors));

    QCOMPARE(readAll(settingsFile()).toUtf8(), padded);
    QCOMPARE(receipts(), receiptsBefore);
    QCOMPARE(programFiles(), filesBefore); // no lock, no temporary file left
}

// From the till to the payment service: the exporter writes the receipt and
// starts the real console with `gonder`, which signs in again (its token has
// run out), sends the receipt to the stand-in payment service and marks it
// sent. Afterwards no file of the application folder but Mfd.dll holds the
// api key, the secret key or a token.
void TestExporterProcess::wholeRoad()
{
    zelta::testing::SandboxProcess paycell;
    QVERIFY(paycell.started());
    const QString console = zelta::programPath(appFolder(), zelta::ConsoleProgram);
    QVERIFY(QFile::remove(console));
    QVERIFY(zelta::testing::copyConsoleInto(appFolder()));
    m_consoleStandIn = false;
    for (const auto &[key, value] : std::initializer_list<std::pair<const char *, QString>>{
             {"Paycell_apiadresi", paycell.baseAddress()},
             {"Paycell_api_key", zelta::testing::SandboxProcess::ApiKey},
             {"Paycell_secret_key", zelta::testing::SandboxProcess::SecretKey},
             {"Paycell_merchant_id", zelta::testing::SandboxProcess::MerchantId},
             {"Paycell_cihazno", "001.01.A000001"},
             {"Paycell_token", OldToken},
             {"Paycell_tokenkulanmatarihi", "2000-01-01"}})
        QVERIFY(setting(key, value));
    QCOMPARE(restaurant({"close-ticket", "--cash", "40", "--card", "50", "--line", "Lahmacun:45:2"}).value("ticket"),
             QStringLiteral("2"));

    runExporter();
    if (QTest::currentTestFailed())
        return;

    const auto sendState = [this] {
        QString state;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("road"));
            db.setDatabaseName(zelta::storeFilePath(appFolder()));
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("SELECT gonderildimi FROM fis WHERE yazilimid = '2'")) && q.next())
                state = q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("road"));
        return state;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sendState(), QStringLiteral("1"), 30000);

    const QList<QJsonObject> orders = paycell.recorded(QStringLiteral("POST"), QStringLiteral("/v1/orders"));
    QCOMPARE(orders.size(), 1);
    const QString order = orders.first().value(QStringLiteral("body")).toString();
    QVERIFY2(order.contains(QLatin1String("Lahmacun")) && order.contains(Serial), qPrintable(order));
    // A split payment: a cash part and a card part.
    QTRY_COMPARE_WITH_TIMEOUT(paycell.recorded(QStringLiteral("POST"), QStringLiteral("/v1/payment/")).size(), 2,
                              10000);

    // No secret anywhere in the application folder but in Mfd.dll: not in
    // the log, the store, or any file either program made.
    endConsoles(false);
    const QString token =
        zelta::settings::readValue(QStringLiteral("ayar"), QStringLiteral("Paycell_token"), settingsFile());
    QVERIFY2(token.size() >= 8 && token != OldToken, qPrintable(token));
    const QStringList secrets{zelta::testing::SandboxProcess::ApiKey, zelta::testing::SandboxProcess::SecretKey, token,
                              OldToken};
    QVERIFY(logText().contains(QLatin1String(" yazarkasa ")));
    QStringList holders;
    QDirIterator files(appFolder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = file.readAll();
        for (const QString &secret : secrets) {
            // As UTF-8 and as UTF-16 (how SQLite may keep text).
            const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
            if (bytes.contains(secret.toUtf8()) || bytes.contains(utf16))
                holders << QFileInfo(path).fileName() + QLatin1Char(':') + secret;
        }
    }
    for (const QString &holder : std::as_const(holders))
        QVERIFY2(holder.startsWith(QLatin1String("Mfd.dll:")), qPrintable(holders.join(QLatin1Char(' '))));
    QVERIFY2(holders.contains(QLatin1String("Mfd.dll:") + token), qPrintable(holders.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(TestExporterProcess)
#include "tst_exporterprocess.moc"
