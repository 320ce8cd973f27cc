// The console as a whole program, started the way the exporter starts it.
#include "apppaths.h"
#include "sandboxprocess.h"
#include "settings/settingsfile.h"
#include "store/store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Appends an unsent receipt without lines to the store of `folder`.
bool appendReceipt(const QString &folder, double total, double cash, double card)
{
    auto store = zelta::store::Store::open(folder);
    if (!store)
        return false;
    zelta::store::ReceiptHeader h;
    h.orderDate = QDateTime::currentDateTime();
    h.paymentMethod = "CASH";
    h.total = total;
    h.discountTotal = 0.0;
    h.cash = cash;
    h.card = card;
    return bool(store->appendReceipt(h, {}));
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
    void twoConsolesSendEachReceiptOnce();

private:
    void startConsole(const QStringList &arguments,
                      QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<zelta::testing::SandboxProcess> m_sandbox;
    QProcess m_console;
};

void TestConsoleProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sandbox = std::make_unique<zelta::testing::SandboxProcess>();
    QVERIFY(m_sandbox->started());
    // The console finds its settings and store beside its executable.
    const QString console = zelta::programPath(m_dir->path(), zelta::ConsoleProgram);
    QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::ConsoleProgram), console));
    const QString settings = zelta::settingsFilePath(m_dir->path());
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
    m_console.start(zelta::programPath(m_dir->path(), zelta::ConsoleProgram), arguments);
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
        for (int i = 0; i < 2; ++i) {
            zelta::store::ReceiptHeader h;
            h.orderDate = QDateTime::currentDateTime();
            h.paymentMethod = "CASH";
            h.total = 10.0 + i;
            h.cash = 10.0 + i;
            h.card = 0.0;
            QVERIFY(store->appendReceipt(h, {}));
        }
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
    for (const QJsonObject &order : m_sandbox->recorded("POST", "/v1/orders"))
        orderCodes
            << QJsonDocument::fromJson(order.value("body").toString().toUtf8()).object().value("order_code").toString();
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

QTEST_GUILESS_MAIN(TestConsoleProcess)
#include "tst_consoleprocess.moc"
