// TANI's checks against a till that works (the stand-in service, a stand-in
// restaurant) and against one broken in each way a technician meets: a silent
// service, a certificate nobody vouches for, a restaurant database missing,
// a full disk, a clock an hour off, a PASSIVE device. A check only looks: the
// till's files and the service's record are as they were. Then the support
// bundle, scanned byte for byte for the credentials and the token in every
// encoding the settings file may be in; then KURULUM's steps and device table.
#include "apppaths.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/setupsteps.h"
#include "diagnosis/supportbundle.h"
#include "sandboxprocess.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"
#include "smalldisk.h"
#include "sqlhelpers.h"
#include "store/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using zelta::diagnosis::Environment;
using zelta::diagnosis::Finding;
using zelta::diagnosis::Verdict;
using zelta::testing::SandboxProcess;

Q_DECLARE_METATYPE(zelta::diagnosis::Verdict)

namespace {

// Makes the parent folders first. A failed open fails the test but only returns from this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty file look
// the same.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below `folder` with its digest: what a check must leave as it was.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included, so dot-named scratch files show up in the comparison too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are full paths and values are SHA-256 digests, so comparing two snapshots catches
        // files that were added, removed or changed.
        files.insert(path, QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256));
    }
    return files;
}

// A token from the stand-in service, as BAĞLAN would have stored it.
QString tokenFrom(const SandboxProcess &service)
{
    // Runs the external curl program with the demo credentials and waits up to 10 s. If curl is
    // absent or fails, the body is empty and so is the token, and initTestCase then fails.
    QProcess curl;
    curl.start("curl", {"-s", "-X", "POST", service.baseAddress() + "/v1/auth", "-d",
                        R"({"api_key":"demo-api-key","secret_key":"demo-secret-key","merchant_id":"demo-merchant"})"});
    curl.waitForFinished(10000);
    const QByteArray body = curl.readAllStandardOutput();
    const qsizetype at = body.indexOf("\"access_token\":\"");
    // 16 is the length of "access_token":" including its quotes, so mid starts at the token's
    // first character and stops at the next quote.
    return at < 0 ? QString() : QString::fromUtf8(body.mid(at + 16, body.indexOf('"', at + 16) - at - 16));
}

// A till set up against `address`: its settings, a stand-in restaurant
// (settings file, SQLite database, ticket file) in `folder`/restoran.
void setUpTill(const QString &folder, const QString &address, const QString &token,
               const QString &serial = QStringLiteral("PC2024A000001"))
{
    // Layout: folder/restoran holds restaurant.db, ZeltaSettings.txt and yazarkasa.txt, and
    // folder/app holds the till's settings file.
    const QString restaurant = QDir(folder).filePath("restoran");
    const QString db = QDir(restaurant).filePath("restaurant.db");
    QDir().mkpath(restaurant);
    // The table gives the restaurant database something to open, so the database check can
    // connect.
    QVERIFY(zelta::testing::execSql(db, "CREATE TABLE adisyon (id INTEGER PRIMARY KEY)"));
    // The connection string's Data Source names the SQLite file made just above.
    writeFile(QDir(restaurant).filePath("ZeltaSettings.txt"),
              ("<?xml version=\"1.0\"?>\n<SettingsObject><DatabaseSettings><ConnectionString>Provider=SQLite;Data "
               "Source="
               + db + "</ConnectionString></DatabaseSettings></SettingsObject>\n")
                  .toUtf8());
    writeFile(QDir(restaurant).filePath("yazarkasa.txt"), "12\r\n");
    const QString app = QDir(folder).filePath("app");
    QDir().mkpath(app);
    // An [ayar] section with CRLF lines. The expiry date 2099 keeps the token valid, and the two
    // last keys point at the restaurant files.
    writeFile(zelta::settingsFilePath(app),
              QStringLiteral("[ayar]\r\nPaycell_apiadresi=%1\r\nPaycell_api_key=demo-api-key\r\n"
                             "Paycell_secret_key=demo-secret-key\r\nPaycell_merchant_id=demo-merchant\r\n"
                             "Paycell_token=%2\r\nPaycell_tokenkulanmatarihi=2099-01-01 00:00:00\r\n"
                             "Paycell_serinosu=%3\r\nPaycell_cihazno=001.01.A000001\r\n"
                             "restoranayardosyasi=%4\r\nadisyondosyasi=%5\r\n")
                  .arg(address, token, serial, QDir(restaurant).filePath("ZeltaSettings.txt"),
                       QDir(restaurant).filePath("yazarkasa.txt"))
                  .toUtf8());
    // Only the owner may read or write the settings file.
    QFile::setPermissions(zelta::settingsFilePath(app), QFile::ReadOwner | QFile::WriteOwner);
}

Environment environmentOf(const QString &app)
{
    Environment env = Environment::of(app);
    // Environment::of's own timeout is replaced so that the silent-service rows finish quickly.
    env.requestTimeoutMs = 1500; // a silent service is given up on soon
    return env;
}

// Finds the check by its display name and runs it alone through runAll. An unknown name gives a
// Fail finding with "no such check", so the assertion fails with that advice. value(0) gives a
// default Finding if no finding comes back.
Finding runCheck(const QString &name, const Environment &env)
{
    for (const zelta::diagnosis::Check &check : zelta::diagnosis::allChecks()) {
        if (check.name == name) {
            const zelta::diagnosis::Outcome outcome = zelta::diagnosis::runAll({check}, env);
            return outcome.findings.value(0);
        }
    }
    return Finding{name, Verdict::Fail, QStringLiteral("no such check"), QString()};
}

// A loopback HTTPS server with a certificate made for the run, which no
// authority vouches for.
struct UntrustedServer
{
    // Holds the server for the whole test; listening stays false if any setup step fails.
    QSslServer server;
    bool listening = false;

    explicit UntrustedServer(const QString &folder)
    {
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                  folder + "/key.pem", "-out", folder + "/cert.pem"});
        // No TLS support, or openssl missing or failing, leaves listening false so the test skips
        // instead of failing.
        if (!QSslSocket::supportsSsl() || !openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(readFile(folder + "/cert.pem"), QSsl::Pem));
        config.setPrivateKey(QSslKey(readFile(folder + "/key.pem"), QSsl::Rsa, QSsl::Pem));
        // The server does not ask the client for a certificate.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(config);
        // Port 0 lets the system pick a free port, which address() then reads.
        listening = server.listen(QHostAddress::LocalHost, 0);
    }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()); }
};

} // namespace

class TestDiagnosis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void checksOfAWorkingTill_data();
    void checksOfAWorkingTill();
    void checksOfABrokenTill_data();
    void checksOfABrokenTill();
    void untrustedCertificate();
    void fullDisk();
    void storeCountsAndCorruption();
    void aCheckChangesNothing();
    void aSilentServiceIsGivenUpOnTime();
    void aHangingCheckIsGivenUpAtTheDeadline();
    void reportMarksEachFinding();

    void bundleHoldsNoSecret_data();
    void bundleHoldsNoSecret();

    void setupProgress_data();
    void setupProgress();
    void deviceTableOffersActiveDevicesOnly();
    void setupAgainstTheService();

private:
    // The till's program folder inside the current test's temporary folder.
    QString app() const { return QDir(m_dir->path()).filePath("app"); }

    std::unique_ptr<SandboxProcess> m_service;
    QString m_token;
    // Replaced in init before each test, so the previous test's folder is removed along with its
    // QTemporaryDir.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDiagnosis::initTestCase()
{
    m_service = std::make_unique<SandboxProcess>();
    QVERIFY(m_service->started());
    m_token = tokenFrom(*m_service);
    QVERIFY(!m_token.isEmpty());
}

// Every test function, and every data row, starts from a freshly set up till.
void TestDiagnosis::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    setUpTill(m_dir->path(), m_service->baseAddress(), m_token);
}

// check is a display name that runCheck looks up; says must appear somewhere in the finding's
// advice.
void TestDiagnosis::checksOfAWorkingTill_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("says");
    QTest::newRow("settings") << "Ayar dosyası (Mfd.dll)" << Verdict::Pass << "okunuyor";
    // The stand-in is plain http: a real till's address is https.
    QTest::newRow("service") << "Hizmet adresi ve sertifika" << Verdict::Warn << "şifresiz";
    QTest::newRow("credentials") << "Paycell bilgileri" << Verdict::Pass << "kabul edildi";
    QTest::newRow("token") << "Token" << Verdict::Pass << "geçerli";
    QTest::newRow("device") << "POS cihazı" << Verdict::Pass << "PC2024A000001 etkin";
    QTest::newRow("restaurant settings") << "Restoran programının ayar dosyası" << Verdict::Pass << "bulundu";
    QTest::newRow("odbc") << "ODBC sürücüsü" << Verdict::Pass << "QSQLITE";
    QTest::newRow("restaurant database") << "Restoran veritabanı" << Verdict::Pass << "bağlanıldı";
    QTest::newRow("ticket folder") << "Fiş dosyasının klasörü" << Verdict::Pass << "okunuyor";
    // Nothing has opened the store yet in this till, so its check warns instead of failing.
    QTest::newRow("store not made yet") << "Yerel veritabanı (Paycell.mdb)" << Verdict::Warn << "ilk fişte";
    QTest::newRow("folder") << "Program klasörünün hakları" << Verdict::Pass << "yazılabiliyor";
    QTest::newRow("disk") << "Boş disk alanı" << Verdict::Pass << "yeterli";
    QTest::newRow("clock") << "Saat" << Verdict::Pass << "doğru";
}

void TestDiagnosis::checksOfAWorkingTill()
{
    QFETCH(QString, check);
    QFETCH(Verdict, verdict);
    QFETCH(QString, says);
    const Finding f = runCheck(check, environmentOf(app()));
    // On failure the message shows the advice with its figures.
    QVERIFY2(f.verdict == verdict && f.advice.contains(says), qPrintable(f.advice + " (" + f.figures + ")"));
}

void TestDiagnosis::checksOfABrokenTill_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("key"); // the settings key changed, "" for none
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("service"); // arguments of a stand-in of the case's own; empty: the shared one
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("says");

    const QString none;
    // A server that accepts the connection but never answers must fail with "did not answer" and
    // not hang.
    QTest::newRow("silent service") << "Hizmet adresi ve sertifika"
                                    << "Paycell_apiadresi"
                                    << "silent" << QStringList() << Verdict::Fail << "cevap vermedi";
    // .invalid names never resolve, so the host is not found.
    QTest::newRow("no such host") << "Hizmet adresi ve sertifika"
                                  << "Paycell_apiadresi"
                                  << "https://yok.invalid" << QStringList() << Verdict::Fail << "bulunamadı";
    // Only http and https addresses are accepted.
    QTest::newRow("not an address") << "Hizmet adresi ve sertifika"
                                    << "Paycell_apiadresi"
                                    << "ftp://127.0.0.1" << QStringList() << Verdict::Fail << "http ya da https";
    QTest::newRow("credentials refused") << "Paycell bilgileri"
                                         << "Paycell_secret_key"
                                         << "yanlis" << QStringList() << Verdict::Fail << "kabul edilmedi";
    // An empty value is written, so the merchant id reads as not entered.
    QTest::newRow("credentials missing") << "Paycell bilgileri"
                                         << "Paycell_merchant_id" << none << QStringList() << Verdict::Fail
                                         << "Merchant_id girilmemiş";
    // With no answer from the service the credentials cannot be judged, so the check warns rather
    // than fails.
    QTest::newRow("credentials, service silent") << "Paycell bilgileri"
                                                 << "Paycell_apiadresi"
                                                 << "silent" << QStringList() << Verdict::Warn << "Denetlenemedi";
    QTest::newRow("no token") << "Token"
                              << "Paycell_token" << none << QStringList() << Verdict::Fail << "BAĞLAN";
    // A token the service refuses only warns.
    QTest::newRow("token refused") << "Token"
                                   << "Paycell_token"
                                   << "eskimis-token" << QStringList() << Verdict::Warn << "kabul etmedi";
    // An expiry date in the past also only warns.
    QTest::newRow("token run out") << "Token"
                                   << "Paycell_tokenkulanmatarihi"
                                   << "2001-01-01" << QStringList() << Verdict::Warn << "süresi dolmuş";
    QTest::newRow("no device") << "POS cihazı"
                               << "Paycell_serinosu" << none << QStringList() << Verdict::Fail << "seçilmemiş";
    QTest::newRow("PASSIVE device") << "POS cihazı"
                                    << "Paycell_serinosu"
                                    << "PC2023B000417" << QStringList() << Verdict::Fail << "PASSIVE";
    // A serial absent from the service's device list.
    QTest::newRow("unknown device") << "POS cihazı"
                                    << "Paycell_serinosu"
                                    << "PC1" << QStringList() << Verdict::Fail << "listesinde yok";
    QTest::newRow("restaurant settings missing")
        << "Restoran programının ayar dosyası"
        << "restoranayardosyasi"
        << "@/yok/ZeltaSettings.txt" << QStringList() << Verdict::Fail << "yok";
    QTest::newRow("ticket folder missing") << "Fiş dosyasının klasörü"
                                           << "adisyondosyasi"
                                           << "@/yok/yazarkasa.txt" << QStringList() << Verdict::Fail << "yok";
    // The folder exists but the ticket file does not, which only warns.
    QTest::newRow("ticket not written yet") << "Fiş dosyasının klasörü"
                                            << "adisyondosyasi"
                                            << "@/restoran/yeni.txt" << QStringList() << Verdict::Warn << "henüz yok";
    // The key is written and, further down, the connection text is switched to an SQL Server one,
    // so the driver named here is looked up.
    QTest::newRow("ODBC driver not installed") << "ODBC sürücüsü"
                                               << "restoran_odbcsurucusu"
                                               << "Böyle Bir Sürücü Yok" << QStringList() << Verdict::Fail << "Sürücü";
    QTest::newRow("clock an hour ahead") << "Saat" << none << none << QStringList{"--clock-offset", "-3600"}
                                         << Verdict::Fail << "60 dk ileri";
    // An offset of 120 puts the till two minutes behind, which only warns.
    QTest::newRow("clock two minutes behind")
        << "Saat" << none << none << QStringList{"--clock-offset", "120"} << Verdict::Warn << "sn geri";
    // With no answer from the service, the clock cannot be compared, so the check warns.
    QTest::newRow("clock, service silent") << "Saat"
                                           << "Paycell_apiadresi"
                                           << "silent" << QStringList() << Verdict::Warn << "denetlenemedi";
}

void TestDiagnosis::checksOfABrokenTill()
{
    QFETCH(QString, check);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QStringList, service);
    QFETCH(Verdict, verdict);
    QFETCH(QString, says);

    // A service that takes the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    std::unique_ptr<SandboxProcess> own;
    if (!service.isEmpty()) {
        own = std::make_unique<SandboxProcess>(service);
        QVERIFY(own->started());
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", own->baseAddress(),
                                            zelta::settingsFilePath(app())));
    }
    // Rewritten to the silent server's address just before it is written into the settings.
    if (value == "silent")
        value = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    // Turns '@' paths into paths under this test's folder.
    value.replace('@', m_dir->path());
    // The ODBC case: the restaurant's connection text names an SQL Server.
    if (key == "restoran_odbcsurucusu")
        writeFile(QDir(m_dir->path()).filePath("restoran/ZeltaSettings.txt"),
                  "<?xml version=\"1.0\"?>\n<SettingsObject><DatabaseSettings><ConnectionString>Data Source=.;Initial "
                  "Catalog=Zelta;Integrated Security=SSPI</ConnectionString></DatabaseSettings></SettingsObject>\n");
    // An empty value is written as well, which is how rows clear a key.
    if (!key.isEmpty())
        QVERIFY(zelta::settings::writeValue("ayar", key, value, zelta::settingsFilePath(app())));

    const Finding f = runCheck(check, environmentOf(app()));
    // Compared without regard to case, so a row's text matches whether the advice capitalizes it
    // or not. The failure message begins with the verdict's mark.
    QVERIFY2(f.verdict == verdict && f.advice.contains(says, Qt::CaseInsensitive),
             qPrintable(zelta::diagnosis::markOf(f.verdict) + " " + f.advice + " (" + f.figures + ")"));
}

void TestDiagnosis::untrustedCertificate()
{
    UntrustedServer server(m_dir->path());
    // Skipping keeps machines without a TLS backend or openssl from failing.
    if (!server.listening)
        QSKIP("no TLS backend or openssl");
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", server.address(), zelta::settingsFilePath(app())));
    const Finding f = runCheck("Hizmet adresi ve sertifika", environmentOf(app()));
    QCOMPARE(f.verdict, Verdict::Fail);
    QVERIFY2(f.advice.contains("sertifikası doğrulanamadı"), qPrintable(f.advice));
}

void TestDiagnosis::fullDisk()
{
    QString whyNot;
    // An 8 MiB disk (8 << 20 = 8,388,608 bytes); whyNot holds the reason when one cannot be made,
    // and the test then skips.
    const auto disk = zelta::testing::SmallDisk::make(QDir(m_dir->path()).filePath("disk"), 8 << 20, &whyNot);
    if (!disk)
        QSKIP(qPrintable(whyNot));
    setUpTill(disk->path(), m_service->baseAddress(), m_token);
    const QString till = QDir(disk->path()).filePath("app");
    // The store is created before the disk fills up, so its check has a file to look at.
    QVERIFY(bool(zelta::store::Store::open(till)));
    disk->fill();
    // Free space, folder rights and the store must all fail once the disk is full.
    for (const char *check : {"Boş disk alanı", "Program klasörünün hakları", "Yerel veritabanı (Paycell.mdb)"}) {
        const Finding f = runCheck(QString::fromUtf8(check), environmentOf(till));
        QVERIFY2(f.verdict == Verdict::Fail, qPrintable(QString::fromUtf8(check) + ": " + f.advice));
    }
    // No scratch file is left on the full disk.
    QCOMPARE(QDir(till).entryList({".tani-*"}, QDir::Files | QDir::Hidden), QStringList());
    // Frees the disk again once the checks are done.
    disk->empty();
}

void TestDiagnosis::storeCountsAndCorruption()
{
    // Opening the store creates it, including the fis table used below.
    QVERIFY(bool(zelta::store::Store::open(app())));
    const QString store = zelta::storeFilePath(app());
    // One sent row and one row with the value 'hata', which the expected figures count as "hata:
    // 1".
    QVERIFY(zelta::testing::execSql(
        store, {"INSERT INTO fis (gonderildimi) VALUES ('1')", "INSERT INTO fis (gonderildimi) VALUES ('hata')"}));
    Finding f = runCheck("Yerel veritabanı (Paycell.mdb)", environmentOf(app()));
    QVERIFY2(f.verdict == Verdict::Warn && f.advice.contains("BEKLEYEN SATIŞLAR") && f.figures.contains("hata: 1"),
             qPrintable(f.advice + " (" + f.figures + ")"));
    // Overwriting the file with 4096 'x' bytes leaves something that is no longer a database; the
    // check must fail and point to the support bundle.
    writeFile(store, QByteArray(4096, 'x'));
    f = runCheck("Yerel veritabanı (Paycell.mdb)", environmentOf(app()));
    QVERIFY2(f.verdict == Verdict::Fail && f.advice.contains("DESTEK PAKETİ"), qPrintable(f.advice));
}

void TestDiagnosis::aCheckChangesNothing()
{
    // The store is created first, so the snapshot already includes it.
    QVERIFY(bool(zelta::store::Store::open(app())));
    const auto before = snapshot(m_dir->path());
    // Only requests made after this point are judged.
    const qsizetype requestsBefore = m_service->recorded().size();
    const zelta::diagnosis::Outcome outcome =
        zelta::diagnosis::runAll(zelta::diagnosis::allChecks(), environmentOf(app()));
    // Every check returns exactly one finding.
    QCOMPARE(outcome.findings.size(), zelta::diagnosis::allChecks().size());
    // Lock files of the settings and the log come and go; nothing else.
    auto after = snapshot(m_dir->path());
    for (auto it = after.begin(); it != after.end();) {
        // Files ending in .lock and files whose names contain "Paycell.mdb-" are dropped before
        // the comparison.
        it = it.key().endsWith(".lock") || it.key().contains("Paycell.mdb-") ? after.erase(it) : std::next(it);
    }
    // Comparing the paths first gives a clearer failure when a file appears or disappears; the
    // second comparison then catches changed content.
    QCOMPARE(after.keys(), before.keys());
    QCOMPARE(after, before);
    // The checks may only read from the service: each request must be a GET or go to /v1/auth.
    for (const QJsonObject &request : m_service->recorded().mid(requestsBefore)) {
        const QString path = request.value("path").toString();
        QVERIFY2(request.value("method").toString() == "GET" || path == "/v1/auth", qPrintable(path));
    }
}

void TestDiagnosis::aSilentServiceIsGivenUpOnTime()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi",
                                        QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()),
                                        zelta::settingsFilePath(app())));
    // Every check runs with the limits of a real run: none waits for another.
    const zelta::diagnosis::Outcome outcome =
        zelta::diagnosis::runAll(zelta::diagnosis::allChecks(), Environment::of(app()));
    for (const Finding &f : outcome.findings)
        QVERIFY2(!f.advice.contains("bitmedi"), qPrintable(f.name + ": " + f.advice));
    QVERIFY(!outcome.passed());
}

void TestDiagnosis::aHangingCheckIsGivenUpAtTheDeadline()
{
    // Sleeps 3000 ms, ten times the 300 ms deadline given to runAll.
    zelta::diagnosis::Check hanging{"Asılı", [](const Environment &) {
                                        QThread::msleep(3000);
                                        return Finding{};
                                    }};
    zelta::diagnosis::Check quick{"Çabuk", [](const Environment &) {
                                      return Finding{QString(), Verdict::Pass, "tamam", QString()};
                                  }};
    // The third argument is the deadline in milliseconds; the Environment is empty because neither
    // check reads it.
    const zelta::diagnosis::Outcome outcome = zelta::diagnosis::runAll({hanging, quick}, Environment(), 300);
    QCOMPARE(outcome.findings.size(), 2);
    // Findings keep the order of the checks. The hanging check is marked Fail with "bitmedi", and
    // the quick check is still reported.
    QCOMPARE(outcome.findings.at(0).verdict, Verdict::Fail);
    QVERIFY(outcome.findings.at(0).advice.contains("bitmedi"));
    QCOMPARE(outcome.findings.at(1).advice, QStringLiteral("tamam"));
    QVERIFY(!outcome.passed());
}

void TestDiagnosis::reportMarksEachFinding()
{
    // Three findings, one of each verdict, with 1234 ms as the run time.
    const zelta::diagnosis::Outcome outcome{{{"A", Verdict::Pass, "iyi", "1 ms"},
                                             {"B", Verdict::Warn, "bakın", ""},
                                             {"C", Verdict::Fail, "düzeltin", "boş 0 MB"}},
                                            1234};
    const QStringList lines =
        zelta::diagnosis::reportText(outcome, "/till", QDateTime(QDate(2026, 12, 14), QTime(9, 0))).split('\n');
    QCOMPARE(lines.value(1), QStringLiteral("✓ A: iyi (1 ms)"));
    QCOMPARE(lines.value(2), QStringLiteral("! B: bakın"));
    QCOMPARE(lines.value(3), QStringLiteral("✗ C: düzeltin (boş 0 MB)"));
    // The summary counts each mark and gives 1234 ms as "1,2 sn", with a decimal comma.
    QVERIFY(lines.value(4).startsWith(QStringLiteral("Sonuç: 1 ✓, 1 !, 1 ✗; 1,2 sn")));
}

// ---------------------------------------------------------------------------

namespace {

// Windows-1254 for the text of the test's secrets (Latin-1 but for the
// Turkish letters).
QByteArray cp1254(const QString &text)
{
    QByteArray bytes;
    // Only the six Turkish letters differ from Latin-1. Every other character is cut to the low
    // byte of its code, which holds for ASCII and Latin-1 letters only.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'Ğ':
            bytes += '\xD0';
            break;
        case u'İ':
            bytes += '\xDD';
            break;
        case u'Ş':
            bytes += '\xDE';
            break;
        case u'ğ':
            bytes += '\xF0';
            break;
        case u'ı':
            bytes += '\xFD';
            break;
        case u'ş':
            bytes += '\xFE';
            break;
        default:
            bytes += char(c.unicode());
        }
    }
    return bytes;
}

QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        // Splits each UTF-16 code unit: 'Ş' (U+015E) gives 5E 01 little-endian and 01 5E
        // big-endian. No byte-order mark is added.
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}

QList<QByteArray> encodings(const QString &text)
{
    // The four forms a secret is searched for: UTF-8, both UTF-16 orders and Windows-1254.
    return {text.toUtf8(), utf16(text, true), utf16(text, false), cp1254(text)};
}

// Each entry of the zip at `path`, decompressed.
QMap<QString, QByteArray> zipEntries(const QString &path)
{
    QMap<QString, QByteArray> entries;
    int error = 0;
    // Returns an empty map when the archive cannot be opened, so the entry checks that follow then
    // fail.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        // Sized from the entry's uncompressed size before it is read into.
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        entries.insert(QString::fromUtf8(st.name), data);
    }
    zip_close(archive);
    return entries;
}

} // namespace

void TestDiagnosis::bundleHoldsNoSecret_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-8") << "utf8";
    QTest::newRow("UTF-16 little-endian") << "utf16le";
    QTest::newRow("UTF-16 big-endian") << "utf16be";
    QTest::newRow("Windows-1254") << "cp1254";
}

void TestDiagnosis::bundleHoldsNoSecret()
{
    // The settings file is written in this encoding, and the bundle is searched for the secrets in
    // all four.
    QFETCH(QString, encoding);
    // Each secret holds Turkish letters, so its bytes differ from one encoding to the next.
    const QString apiKey = QStringLiteral("api-ANAHTARI-Şğİı-4711");
    const QString secretKey = QStringLiteral("gizli-şifre-ĞİŞ-0815");
    const QString merchantId = QStringLiteral("işyeri-Merchant-99123");
    const QString token = QStringLiteral("TokenŞğ-abcdefghijklmnopqrstuvwxyz0123456789");
    const QString text =
        QStringLiteral("[ayar]\r\nPaycell_api_key=%1\r\nPaycell_secret_key=%2\r\n"
                       "Paycell_merchant_id=%3\r\nPaycell_token=%4\r\nPaycell_serinosu=PC2024A000001\r\n"
                       "Paycell_soncevap={\"access_token\":\"%4\"} %2\r\n")
            .arg(apiKey, secretKey, merchantId, token);
    // UTF-16 forms get their byte-order mark; UTF-8 and Windows-1254 get none.
    const QByteArray bytes = encoding == "utf8"      ? text.toUtf8()
                             : encoding == "utf16le" ? "\xFF\xFE" + utf16(text, true)
                             : encoding == "utf16be" ? "\xFE\xFF" + utf16(text, false)
                                                     : cp1254(text);
    writeFile(zelta::settingsFilePath(app()), bytes);
    // Reading the secret back first shows that the settings reader decodes this encoding, so a
    // clean bundle is not just a failure to read the file.
    QCOMPARE(zelta::settings::readValue("ayar", "Paycell_secret_key", zelta::settingsFilePath(app())), secretKey);

    // A log written before the secrets were registered with it, and a journal
    // whose request holds a customer and whose answer holds the token.
    writeFile(QDir(app()).filePath("zelta.log"),
              QStringLiteral("2026-12-14 09:00:00.000 Zelta_POS_Paycell HATA eski satır %1 %2 %3 %4\n")
                  .arg(apiKey, secretKey, merchantId, token)
                  .toUtf8());
    QVERIFY(bool(zelta::store::Store::open(app())));
    // The journal row's request holds a customer's name, phone, e-mail and identity number, and
    // its answer holds the token.
    QVERIFY(zelta::testing::execSql(
        zelta::storeFilePath(app()),
        QStringLiteral(
            "INSERT INTO gonderimgunlugu (fis_id, order_code, adim, deneme, giden, baslangic, durum, cevap) "
            "VALUES (1, 'S-1', 'odeme1', 1, '{\"billing_information\":{\"name\":\"Ayşe Yılmaz\",\"phone\":"
            "\"05321234567\",\"email\":\"ayse@example.com\",\"identity\":\"12345678901\"},\"total_amount\":90}', "
            "'2026-12-14 09:00:00', '200', '{\"token\":\"%1\",\"status\":\"OK\"}')")
            .arg(token)));

    // The diagnosis text passed in holds the api key too.
    const zelta::Result<QString> written =
        zelta::diagnosis::writeBundle(app(), QDir(m_dir->path()).filePath("paket"),
                                      QStringLiteral("TANI metni %1").arg(apiKey), QDateTime::currentDateTime());
    QVERIFY2(written, written ? "" : qPrintable(written.error()));
    const QByteArray raw = readFile(*written);
    QMap<QString, QByteArray> entries = zipEntries(*written);
    // Seven entries must be present; a missing one is reported by name.
    for (const char *name : {"tani.txt", "zelta.log", "Mfd.dll.txt", "kurulum.txt", "surumler.txt", "veritabani.txt",
                             "gonderimgunlugu.txt"})
        QVERIFY2(entries.contains(QString::fromLatin1(name)), name);
    // The raw zip is searched as well, which covers entry names and any bytes stored uncompressed.
    entries.insert("(the zip itself)", raw);
    // Every secret, in every encoding, in every entry and in the zip itself.
    for (const QString &secret : {apiKey, secretKey, merchantId, token}) {
        for (const QByteArray &form : encodings(secret)) {
            for (auto it = entries.cbegin(); it != entries.cend(); ++it)
                QVERIFY2(!it.value().contains(form), qPrintable(it.key() + " holds " + secret));
        }
    }
    // The customer's details are searched in their UTF-8 form only.
    for (const char *personal : {"Ayşe", "05321234567", "ayse@example.com", "12345678901"}) {
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            QVERIFY2(!it.value().contains(personal), qPrintable(it.key() + " holds " + personal));
    }
    // What support needs is there.
    QVERIFY(entries.value("Mfd.dll.txt").contains("Paycell_serinosu=PC2024A000001"));
    QVERIFY(entries.value("gonderimgunlugu.txt").contains("\"total_amount\":90"));
    QVERIFY(entries.value("veritabani.txt").contains("CREATE TABLE"));
    QVERIFY(entries.value("surumler.txt").contains("Program sürümü"));
}

// ---------------------------------------------------------------------------

void TestDiagnosis::setupProgress_data()
{
    using zelta::setup::Step;
    using zelta::setup::StepState;
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("device");
    // A value of -1 leaves facts.restaurant unset, which must map to Open in the last comparison.
    QTest::addColumn<int>("restaurant"); // -1 not checked, 0 failed, 1 passed
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("canFinish");
    // current is the step the wizard shows, and canFinish is whether setup can end.
    QTest::newRow("nothing yet") << false << false << false << -1 << int(Step::Service) << false;
    QTest::newRow("credentials without token") << true << false << false << -1 << int(Step::Service) << false;
    // A device left in the file from before counts only once connected.
    QTest::newRow("device without token") << false << false << true << -1 << int(Step::Service) << false;
    QTest::newRow("connected") << true << true << false << -1 << int(Step::Device) << false;
    QTest::newRow("device chosen") << true << true << true << -1 << int(Step::Restaurant) << false;
    // A failed restaurant check keeps the wizard on the Restaurant step and does not allow
    // finishing.
    QTest::newRow("restaurant failed") << true << true << true << 0 << int(Step::Restaurant) << false;
    // Only when every fact holds can setup be finished.
    QTest::newRow("restaurant passed") << true << true << true << 1 << int(Step::Finished) << true;
}

void TestDiagnosis::setupProgress()
{
    QFETCH(bool, credentials);
    QFETCH(bool, token);
    QFETCH(bool, device);
    QFETCH(int, restaurant);
    QFETCH(int, current);
    QFETCH(bool, canFinish);
    zelta::setup::Facts facts;
    facts.credentials = credentials;
    facts.token = token;
    facts.device = device;
    if (restaurant >= 0)
        facts.restaurant = restaurant == 1;
    // Computed from the facts alone, with no settings file involved.
    const zelta::setup::Progress p = zelta::setup::progressOf(facts);
    QCOMPARE(int(p.current), current);
    QCOMPARE(p.canFinish, canFinish);
    QCOMPARE(p.restaurant, restaurant < 0    ? zelta::setup::StepState::Open
                           : restaurant == 1 ? zelta::setup::StepState::Done
                                             : zelta::setup::StepState::Failed);
}

void TestDiagnosis::deviceTableOffersActiveDevicesOnly()
{
    // Five entries: active, PASSIVE, BLOCKED, one with no serial, and a bare number.
    const auto list = zelta::json::readDocument(
        uR"([{"serial_no":"A1","title":"Kasa 1","status":"ACTIVE","branch_name":"Merkez","branch_code":"001"},
              {"serial_no":"P1","title":"Teras","status":"PASSIVE","branch_code":"002"},
              {"serial_no":"B1","title":"Bahçe","status":"BLOCKED"},
              {"title":"Seri numarasız","status":"ACTIVE"}, 7])");
    const auto status = zelta::json::readDocument(uR"({"batery_status":87,"online_status":false})");
    // The status map is keyed by serial, so only A1 has battery and online values.
    const QList<zelta::setup::DeviceRow> rows =
        zelta::setup::deviceRows(list.value.toArray(), {{"A1", status.value.toObject()}});
    // The bare number gives no row, while the entry without a serial still does.
    QCOMPARE(rows.size(), 4);
    QVERIFY(rows.at(0).selectable);
    QCOMPARE(rows.at(0).branch, QStringLiteral("Merkez"));
    // Battery is shown with a leading percent sign, and online_status false is shown as offline.
    QCOMPARE(rows.at(0).battery, QStringLiteral("%87"));
    QCOMPARE(rows.at(0).online, QStringLiteral("çevrim dışı"));
    QVERIFY(!rows.at(1).selectable);
    QVERIFY2(rows.at(1).why.startsWith("PASİF"), qPrintable(rows.at(1).why));
    QCOMPARE(rows.at(1).branch, QStringLiteral("002")); // the code when the branch has no name
    // With no status entry, both fields stay empty.
    QVERIFY(rows.at(1).online.isEmpty() && rows.at(1).battery.isEmpty());
    QVERIFY(!rows.at(2).selectable);
    QVERIFY(rows.at(2).why.contains("BLOCKED"));
    // The row without a serial cannot be chosen even though its status is ACTIVE.
    QVERIFY(!rows.at(3).selectable);
    // A row that cannot be chosen is refused, and the file stays as it was.
    const QByteArray before = readFile(zelta::settingsFilePath(app()));
    // Choosing a row that cannot be chosen fails and leaves the file byte for byte the same.
    QVERIFY(!zelta::setup::chooseDevice(zelta::settingsFilePath(app()), rows.at(1)));
    QCOMPARE(readFile(zelta::settingsFilePath(app())), before);
    QVERIFY(zelta::setup::chooseDevice(zelta::settingsFilePath(app()), rows.at(0)));
    QCOMPARE(zelta::settings::readValue("ayar", "Paycell_serinosu", zelta::settingsFilePath(app())),
             QStringLiteral("A1"));
}

void TestDiagnosis::setupAgainstTheService()
{
    // A fresh till: nothing in Mfd.dll but the restaurant's files.
    QVERIFY(QFile::remove(zelta::settingsFilePath(app())));
    QVERIFY(!zelta::setup::isSetUp(zelta::settings::Settings(zelta::settingsFilePath(app()))));
    // The session works against the till's settings file, which connectService writes to and
    // chooseDevice reads.
    zelta::ConsoleSession session(app());

    // The wrong secret key must be refused with "not accepted".
    const auto refused =
        zelta::setup::connectService(session, m_service->baseAddress(), {"demo-api-key", "yanlis", "demo-merchant"});
    QVERIFY(!refused);
    QVERIFY2(refused.error().contains("kabul edilmedi"), qPrintable(refused.error()));
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // Paycell_zamanasimi is set to 1 before the attempt so that the silent server is given up on
    // quickly.
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_zamanasimi", "1", zelta::settingsFilePath(app())));
    const auto unreachable =
        zelta::setup::connectService(session, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()),
                                     {"demo-api-key", "demo-secret-key", "demo-merchant"});
    QVERIFY(!unreachable);
    // A server that never answers is reported as unreachable, which is different from being
    // refused.
    QVERIFY2(unreachable.error().contains("ulaşılamadı"), qPrintable(unreachable.error()));

    // A trailing '/' on the address still connects.
    const auto connected = zelta::setup::connectService(session, m_service->baseAddress() + "/",
                                                        {"demo-api-key", "demo-secret-key", "demo-merchant"});
    QVERIFY2(connected, connected ? "" : qPrintable(connected.error()));
    // A successful connect leaves a token in the session, and the settings now place the wizard at
    // the Device step.
    QVERIFY(!session.token().isEmpty());
    auto progress =
        zelta::setup::progressOf(zelta::setup::Facts::of(zelta::settings::Settings(zelta::settingsFilePath(app()))));
    QCOMPARE(progress.current, zelta::setup::Step::Device);

    const auto rows = zelta::setup::listDevices(session);
    QVERIFY2(rows, rows ? "" : qPrintable(rows.error()));
    QCOMPARE(rows->size(), 3);
    const auto passive = std::find_if(rows->cbegin(), rows->cend(),
                                      [](const zelta::setup::DeviceRow &r) { return r.serial == "PC2023B000417"; });
    QVERIFY(passive != rows->cend() && !passive->selectable && passive->online == "çevrim dışı");
    // Choosing the first row completes the service part of setup, after which isSetUp holds.
    QVERIFY(zelta::setup::chooseDevice(session.settingsFile(), rows->first()));
    QVERIFY(zelta::setup::isSetUp(zelta::settings::Settings(session.settingsFile())));

    // A restaurant settings file that does not exist fails the check.
    const auto restaurant = zelta::setup::checkRestaurant(app(), QDir(m_dir->path()).filePath("restoran/yok.txt"));
    QVERIFY(!restaurant.passed);
    const auto found = zelta::setup::checkRestaurant(app(), QDir(m_dir->path()).filePath("restoran/ZeltaSettings.txt"));
    QVERIFY2(found.passed, qPrintable(found.findings.value(0).advice));
    // The existing file passes with three findings, and on failure the first finding's advice is
    // shown.
    QCOMPARE(found.findings.size(), 3);
}

QTEST_GUILESS_MAIN(TestDiagnosis)
#include "tst_diagnosis.moc"
