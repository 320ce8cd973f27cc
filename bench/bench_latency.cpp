// `Zelta_POS_Paycell gonder` over a slow line: the stand-in service serving
// TLS 1.3 (then 1.2 only) with a certificate of a CA made for the run, behind
// a TCP proxy that delays as a line of 0, 50 and 150 ms round trip would
// (tests/support/delay-proxy). For each sale (one part or two, the token
// valid or expired): the median whole-process time at each round trip, the
// round trips per sale from the slope between 50 and 150 ms, the moment the
// first payment start reaches the service (and its round trips), and the
// TCP connections of a run. Last a silent service (the proxy accepts and
// never answers): how long after its start the failed run ends, against the
// order's time limit.
//
//   scripts/bench.sh bench_latency
//   BENCH_RUNS=5 BENCH_TLS="1.3 1.2" BENCH_SILENT=1 build-bench/bench/bench_latency
//
// The console trusts the run's CA as a till trusts the service's: from the
// system's certificate folder, where the bench links the CA (named by its
// hash, as OpenSSL looks for it) for its run only; the link is removed at
// the end, and points into the run's own folder, gone with it, should the
// bench be killed. It needs write access to /etc/ssl/certs (root). Runs keep
// the TLS session file between them, as a till does.
#include "benchsupport.h"
#include "consolecopy.h"
#include "receiptfixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The CA's link in the system's folder while the run trusts it.
QString trustLink;

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench_latency: %s\n", qPrintable(why));
    if (!trustLink.isEmpty())
        QFile::remove(trustLink);
    std::exit(1);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QByteArray openssl(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        fail(QStringLiteral("openssl %1 failed").arg(arguments.join(' ')));
    return p.readAllStandardOutput();
}

// The run's CA in the system's certificate folder, for the run only.
class TrustedCa
{
public:
    explicit TrustedCa(const QString &caFile)
    {
        const QString hash = QString::fromLatin1(openssl({"x509", "-hash", "-noout", "-in", caFile}).trimmed());
        const QDir certs(QStringLiteral("/etc/ssl/certs"));
        QString link;
        for (int n = 0; n < 100 && link.isEmpty(); ++n) {
            const QString candidate = certs.filePath(QStringLiteral("%1.%2").arg(hash).arg(n));
            if (!QFileInfo(candidate).isSymLink() && !QFile::exists(candidate))
                link = candidate;
        }
        if (link.isEmpty() || !QFile::link(caFile, link))
            fail("cannot link the run's CA into /etc/ssl/certs (the bench needs root)");
        trustLink = link;
    }
    ~TrustedCa()
    {
        QFile::remove(trustLink);
        trustLink.clear();
    }
};

// A CA and a certificate it signed for 127.0.0.1, in `dir`: ca.pem,
// server.pem (the certificate and the CA), server.key.
void makeCertificates(const QDir &dir)
{
    const QString ext = dir.filePath("ext.cnf");
    QFile f(ext);
    if (!f.open(QIODevice::WriteOnly) || f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") <= 0)
        fail("cannot write " + ext);
    f.close();
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
             "-subj", "/CN=Zelta bench CA", "-keyout", dir.filePath("ca.key"), "-out", dir.filePath("ca.pem")});
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
             "-keyout", dir.filePath("server.key"), "-out", dir.filePath("server.csr")});
    openssl({"x509", "-req", "-in", dir.filePath("server.csr"), "-CA", dir.filePath("ca.pem"), "-CAkey",
             dir.filePath("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", ext, "-out",
             dir.filePath("leaf.pem")});
    QFile leaf(dir.filePath("leaf.pem")), ca(dir.filePath("ca.pem")), chain(dir.filePath("server.pem"));
    if (!leaf.open(QIODevice::ReadOnly) || !ca.open(QIODevice::ReadOnly) || !chain.open(QIODevice::WriteOnly))
        fail("cannot make the certificate chain");
    chain.write(leaf.readAll() + ca.readAll());
}

// The delaying proxy in front of `target`, or a silent one.
class Proxy
{
public:
    Proxy(quint16 target, int rttMs, bool silent = false)
    {
        QStringList arguments{"--rtt", QString::number(rttMs)};
        if (silent)
            arguments << "--silent";
        else
            arguments << "--target" << QString::number(target);
        m_process.start(QStringLiteral(ZELTA_TEST_BIN_DIR "/delay-proxy"), arguments);
        if (!m_process.waitForStarted(10000) || !m_process.waitForReadyRead(10000))
            fail("the delaying proxy did not start");
        const QByteArray first = m_process.readLine().trimmed();
        port = quint16(first.mid(first.lastIndexOf(' ') + 1).toUInt());
        if (port == 0)
            fail("the delaying proxy named no port");
    }
    ~Proxy()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Connections accepted since the last call.
    int newConnections()
    {
        m_process.waitForReadyRead(50);
        int count = 0;
        while (m_process.canReadLine()) {
            if (m_process.readLine().startsWith("CONNECTION"))
                ++count;
        }
        return count;
    }

    quint16 port = 0;

private:
    QProcess m_process;
};

struct Sale
{
    const char *name;
    double card; // of 100; a second part when not 0
    bool expired;
};

constexpr Sale Sales[] = {
    {"one part, valid token", 0, false},
    {"two parts, valid", 60, false},
    {"one part, expired token", 0, true},
    {"two parts, expired", 60, true},
};

struct Point
{
    double totalMs = 0;
    double paymentStartMs = 0;
    int connections = 0;
};

// An application folder for `sale`: the console, its settings, one receipt.
class Till
{
public:
    Till(const Sale &sale, const QString &token) : m_sale(sale), m_token(token)
    {
        if (!zelta::testing::copyConsole(QStringLiteral(ZELTA_APP_DIR), folder(), false))
            fail("cannot copy the console");
        set("uyarisuresi", "0");
        set("Paycell_api_key", zelta::testing::SandboxProcess::ApiKey);
        set("Paycell_secret_key", zelta::testing::SandboxProcess::SecretKey);
        set("Paycell_merchant_id", zelta::testing::SandboxProcess::MerchantId);
        set("Paycell_serinosu", "PC2024A000001");
        set("Paycell_cihazno", "001.01.A000001");
        auto store = zelta::store::Store::open(folder());
        if (!store
            || !zelta::testing::ReceiptFixture()
                    .serialNo("PC2024A000001")
                    .total(100.0)
                    .cash(100.0 - sale.card)
                    .card(sale.card)
                    .addLine(zelta::testing::LineFixture().price(100.0))
                    .appendTo(*store))
            fail("the receipt could not be written");
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("QT_QPA_PLATFORM", "offscreen");
    }

    QString folder() const { return m_dir.path(); }
    void set(const char *key, const QString &value)
    {
        (void)zelta::settings::writeValue("ayar", QLatin1String(key), value, zelta::settingsFilePath(folder()));
    }

    // One `gonder` against `address` from an unsent receipt: its time, and
    // the moment the first payment start reached the service (from the
    // stand-in's record).
    Point run(const QString &address, zelta::testing::SandboxProcess &service, int timeLimitMs = 120000)
    {
        set("Paycell_apiadresi", address);
        set("Paycell_token", m_token);
        set("Paycell_tokenkulanmatarihi",
            m_sale.expired ? QStringLiteral("2000-01-01 00:00:00") : QStringLiteral("2099-01-01 00:00:00"));
        reset();
        const qsizetype before = service.recorded().size();
        QProcess console;
        console.setProcessEnvironment(m_environment);
        console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer clock;
        clock.start();
        console.start(zelta::programPath(folder(), zelta::ConsoleProgram), {"gonder"});
        if (!console.waitForFinished(timeLimitMs))
            fail("gonder did not end");
        Point p;
        p.totalMs = double(clock.nsecsElapsed()) / 1e6;
        const QList<QJsonObject> records = service.recorded();
        for (qsizetype i = before; i < records.size(); ++i) {
            if (records.at(i).value("path").toString().endsWith("/start")) {
                p.paymentStartMs = double(qint64(records.at(i).value("ms").toDouble()) - startedAt);
                break;
            }
        }
        return p;
    }

    void reset()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reset");
        db.setDatabaseName(zelta::storeFilePath(folder()));
        if (!db.open() || !QSqlQuery(db).exec("UPDATE fis SET gonderildimi = '0'")
            || !QSqlQuery(db).exec("DELETE FROM gonderimgunlugu"))
            fail("cannot reset the receipt");
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("reset");
    }

    QString sendState()
    {
        QString state;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "state");
            db.setDatabaseName(zelta::storeFilePath(folder()));
            QSqlQuery q(db);
            if (db.open() && q.exec("SELECT gonderildimi FROM fis ORDER BY id DESC LIMIT 1") && q.next())
                state = q.value(0).toString();
        }
        QSqlDatabase::removeDatabase("state");
        return state;
    }

private:
    QTemporaryDir m_dir;
    const Sale &m_sale;
    QString m_token;
    QProcessEnvironment m_environment;
};

// A valid token of the stand-in, asked directly (the bench trusts the CA).
QString validToken(quint16 port)
{
    QTemporaryDir dir;
    (void)zelta::settings::writeValue("ayar", "Paycell_apiadresi", QStringLiteral("https://127.0.0.1:%1").arg(port),
                                      zelta::settingsFilePath(dir.path()));
    zelta::ConsoleSession session(dir.path());
    const zelta::paycell::AuthResult auth =
        session.authenticate({zelta::testing::SandboxProcess::ApiKey, zelta::testing::SandboxProcess::SecretKey,
                              zelta::testing::SandboxProcess::MerchantId});
    if (!auth.tokenReceived)
        fail("no token from the stand-in over TLS: " + auth.answerBox);
    return auth.token;
}

void measure(const QString &tls, const QDir &certs, int runs)
{
    zelta::testing::SandboxProcess service(
        {"--tls-cert", certs.filePath("server.pem"), "--tls-key", certs.filePath("server.key"), "--tls-max", tls});
    if (!service.started())
        fail("the stand-in did not start with TLS " + tls);
    const QString token = validToken(service.port());
    std::printf("\nTLS %s (the stand-in offering at most this version), median of %d runs each\n\n", qPrintable(tls),
                runs);
    std::printf("| sale, token | RTT 0 | RTT 50 ms | RTT 150 ms | round trips | payment start at 50 / 150 ms | "
                "payment start, round trips | connections per run |\n|---|---|---|---|---|---|---|---|\n");
    for (const Sale &sale : Sales) {
        Till till(sale, token);
        std::vector<Point> medians;
        int connections = 0;
        for (const int rtt : {0, 50, 150}) {
            Proxy proxy(service.port(), rtt);
            const QString address = QStringLiteral("https://127.0.0.1:%1").arg(proxy.port);
            till.run(address, service); // warms the store and the TLS session
            proxy.newConnections();
            std::vector<double> total, start;
            for (int i = 0; i < runs; ++i) {
                const Point p = till.run(address, service);
                if (till.sendState() != "1")
                    fail(QStringLiteral("%1 at %2 ms: the receipt was not sent").arg(sale.name).arg(rtt));
                total.push_back(p.totalMs);
                start.push_back(p.paymentStartMs);
                connections = std::max(connections, proxy.newConnections());
            }
            medians.push_back({median(total), median(start), 0});
        }
        std::printf("| %s | %.0f ms | %.0f ms | %.0f ms | %.1f | %.0f / %.0f ms | %.1f | %d |\n", sale.name,
                    medians[0].totalMs, medians[1].totalMs, medians[2].totalMs,
                    (medians[2].totalMs - medians[1].totalMs) / 100.0, medians[1].paymentStartMs,
                    medians[2].paymentStartMs, (medians[2].paymentStartMs - medians[1].paymentStartMs) / 100.0,
                    connections);
        std::fflush(stdout);
    }
}

// A service that accepts and never answers: the run's end against the
// order's time limit.
void silent(int limitSeconds)
{
    zelta::testing::SandboxProcess service;
    Proxy proxy(0, 0, true);
    Till till(Sales[0], QStringLiteral("token"));
    till.set("Paycell_zamanasimi", QString::number(limitSeconds));
    const Point p =
        till.run(QStringLiteral("https://127.0.0.1:%1").arg(proxy.port), service, (limitSeconds + 60) * 1000);
    std::printf("\nsilent service (order limit %d s): the failed run ended after %.1f s (limit + %.1f s), "
                "receipt left \"%s\", %d connections\n",
                limitSeconds, p.totalMs / 1000.0, p.totalMs / 1000.0 - limitSeconds, qPrintable(till.sendState()),
                proxy.newConnections());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir certDir;
    const QDir certs(certDir.path());
    makeCertificates(certs);
    const TrustedCa trust(certs.filePath("ca.pem"));
    // The bench's own requests (the token) trust the run's CA too.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(certs.filePath("ca.pem"));
    QSslConfiguration::setDefaultConfiguration(trusted);

    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 5;
    const QStringList versions =
        QString::fromLocal8Bit(qgetenv("BENCH_TLS").isEmpty() ? QByteArray("1.3 1.2") : qgetenv("BENCH_TLS"))
            .split(' ', Qt::SkipEmptyParts);
    for (const QString &tls : versions)
        measure(tls, certs, std::max(1, runs));
    if (qEnvironmentVariable("BENCH_SILENT", "1") != "0")
        silent(qEnvironmentVariableIsSet("BENCH_SILENT_LIMIT") ? qEnvironmentVariableIntValue("BENCH_SILENT_LIMIT")
                                                               : 60);
    return 0;
}
