// Sales through the whole road (a ticket closed in the stand-in restaurant →
// yazarkasa → the console with `gonder` → the stand-in payment service), with
// the service answering a random share of the requests badly: an error
// status, a connection dropped before any work, or the work done and its
// answer lost. Tickets follow each other without waiting for the consoles,
// so exporters append while consoles send.
//
// Afterwards: every ticket has exactly one receipt; a receipt marked "1" has
// its order at the service; every other receipt is marked "hata" with the
// error in its row and its order was never answered 200; no order was taken
// twice (an order is posted again only when the service said it had done
// nothing, or, asked, that it did not have it); no payment part was started
// twice, nor one that the receipt's row does not show; every request has its
// journal row and none is left open; and with the default tenth of requests
// failing, at most one sale in a hundred is left unsent.
//
// SOAK_SALES (default 1000), SOAK_SEED (default 20261212), SOAK_CHAOS
// (default 0.1) and SOAK_PARALLEL (consoles at once, default 4) replay or
// vary a run. The seed fixes the sales and the stand-in's draws; which
// request meets which draw also depends on the order in which the consoles'
// requests arrive, so a run with several consoles at once is replayed
// request for request only with SOAK_PARALLEL=1.
#include "apppaths.h"
#include "consolecopy.h"
#include "paycell/auth.h"
#include "sandboxprocess.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"
#include "soakrun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using zelta::testing::envNumber;
using zelta::testing::runningCount;

namespace {

struct Receipt
{
    qint64 id = 0;
    QString orderCode, ticket, state, gelencevap;
    QStringList starts;       // payment-start bodies in the row
    int startsUnanswered = 0; // of them, those without a 200 answer
};

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void salesUnderFaults();
};

void TestSoak::salesUnderFaults()
{
    const int sales = envNumber("SOAK_SALES", 1000);
    const int seed = envNumber("SOAK_SEED", 20261212);
    const QString chaos = qEnvironmentVariable("SOAK_CHAOS", "0.1");
    const int parallel = std::max(1, envNumber("SOAK_PARALLEL", 4));
    qInfo("%d sales, seed %d, chaos %s, %d consoles at once", sales, seed, qPrintable(chaos), parallel);

    QTemporaryDir dir;
    const QString app = dir.filePath("app");
    QDir().mkpath(app);
    QVERIFY(zelta::testing::copyConsoleInto(app));
    QVERIFY(QFile::copy(zelta::programPath(ZELTA_APP_DIR, zelta::ExporterProgram),
                        zelta::programPath(app, zelta::ExporterProgram)));
    const QString console = zelta::programPath(app, zelta::ConsoleProgram);

    zelta::testing::SandboxProcess service({"--chaos", chaos, "--chaos-seed", QString::number(seed)});
    QVERIFY(service.started());

    // The restaurant and the installer's settings, with a valid token.
    auto restaurant = [&](const QStringList &arguments) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(zelta::programPath(ZELTA_APP_DIR, "restaurant-sandbox"),
                QStringList{"--folder", dir.filePath("restaurant")} + arguments);
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            qFatal("restaurant-sandbox %s failed", qPrintable(arguments.join(' ')));
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString settings = zelta::settingsFilePath(app);
    for (const QString &line : restaurant({"init"}).split('\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            QVERIFY(zelta::settings::writeValue("ayar", line.left(eq), line.mid(eq + 1), settings).ok());
    }
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", service.baseAddress(), settings).ok());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_serinosu", "PC2024A000001", settings).ok());
    // A run whose sale fails ends at once: no notice waits at this till.
    QVERIFY(zelta::settings::writeValue("ayar", "uyarisuresi", "0", settings).ok());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_cihazno", "001.01.A000001", settings).ok());
    QVERIFY(
        zelta::settings::writeValue("ayar", "Paycell_api_key", zelta::testing::SandboxProcess::ApiKey, settings).ok());
    QVERIFY(
        zelta::settings::writeValue("ayar", "Paycell_secret_key", zelta::testing::SandboxProcess::SecretKey, settings)
            .ok());
    QVERIFY(
        zelta::settings::writeValue("ayar", "Paycell_merchant_id", zelta::testing::SandboxProcess::MerchantId, settings)
            .ok());
    {
        zelta::ConsoleSession session(app);
        QVERIFY(session
                    .authenticate({zelta::testing::SandboxProcess::ApiKey, zelta::testing::SandboxProcess::SecretKey,
                                   zelta::testing::SandboxProcess::MerchantId})
                    .tokenReceived);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QRandomGenerator random{quint32(seed)};
    for (int i = 1; i <= sales; ++i) {
        // Cash, card, split, or a discounted ticket.
        const int kind = int(random.bounded(4));
        const int price = 10 + int(random.bounded(90));
        QStringList close{"close-ticket", "--id", QString::number(i), "--line",
                          QStringLiteral("Lahmacun:%1:2").arg(price)};
        const int total = 2 * price;
        if (kind == 0)
            close << "--cash" << QString::number(total);
        else if (kind == 1)
            close << "--card" << QString::number(total);
        else if (kind == 2)
            close << "--cash" << QString::number(total / 2) << "--card" << QString::number(total - total / 2);
        else
            close << "--total" << QString::number(total - 5) << "--discount"
                  << "5"
                  << "--cash" << QString::number(total);
        restaurant(close);

        QProcess exporter;
        exporter.setProcessEnvironment(env);
        exporter.start(zelta::programPath(app, zelta::ExporterProgram), {});
        QVERIFY(exporter.waitForFinished(60000));
        QCOMPARE(exporter.exitCode(), 0);
        // The consoles work in the background; keep their number bounded
        // (one at a time: each is done before the next ticket closes).
        while (runningCount(console) >= parallel)
            QTest::qWait(20);
        if (i % 100 == 0)
            qInfo("%d sales closed", i);
    }
    QTRY_VERIFY_WITH_TIMEOUT(runningCount(console) == 0, 300000);

    // The store.
    QList<Receipt> receipts;
    QHash<qint64, int> journalRows;
    int openRows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "soak");
        db.setDatabaseName(zelta::storeFilePath(app));
        QVERIFY(db.open());
        QSqlQuery q("SELECT id, order_code, yazilimid, gonderildimi, gelencevap, odemegiden, odemegiden2, odemegelen,"
                    " odemegelen2 FROM fis",
                    db);
        while (q.next()) {
            Receipt r{q.value(0).toLongLong(),
                      q.value(1).toString(),
                      q.value(2).toString(),
                      q.value(3).toString(),
                      q.value(4).toString(),
                      {},
                      0};
            for (int c : {5, 6}) {
                if (!q.value(c).toString().isEmpty()) {
                    r.starts << q.value(c).toString();
                    if (q.value(c + 2).toString().startsWith("Hata"))
                        ++r.startsUnanswered;
                }
            }
            receipts << r;
        }
        QSqlQuery j("SELECT fis_id, bitis IS NULL FROM gonderimgunlugu", db);
        while (j.next()) {
            ++journalRows[j.value(0).toLongLong()];
            openRows += j.value(1).toBool() ? 1 : 0;
        }
    }
    QSqlDatabase::removeDatabase("soak");
    QCOMPARE(openRows, 0);

    // What the service saw. A request it took is recorded with status 200,
    // also when its answer was lost afterwards.
    QHash<QString, QList<QJsonObject>> orders, starts;
    QHash<QString, int> queries;
    for (const QJsonObject &request : service.recorded()) {
        const QString path = request.value("path").toString();
        const QString method = request.value("method").toString();
        if (method == "GET" && path.startsWith("/v1/orders/")) {
            ++queries[path.mid(11)];
        } else if (method != "POST") {
            continue;
        } else if (path == "/v1/orders") {
            const QString code = QJsonDocument::fromJson(request.value("body").toString().toUtf8())
                                     .object()
                                     .value("order_code")
                                     .toString();
            orders[code] << request;
        } else if (path.startsWith("/v1/payment/") && path.endsWith("/start")) {
            starts[path.mid(12, path.size() - 12 - 6)] << request;
        }
    }
    auto taken = [](const QJsonObject &request) { return request.value("status").toInt() == 200; };
    auto answered200 = [&](const QJsonObject &request) { return taken(request) && !request.value("dropped").toBool(); };

    QCOMPARE(receipts.size(), sales);
    QSet<QString> tickets, codes;
    int sent = 0, refused = 0, retriedOrders = 0, asked = 0, paymentsUnanswered = 0;
    QList<int> refusedTickets;
    for (const Receipt &r : std::as_const(receipts)) {
        QVERIFY2(!tickets.contains(r.ticket), qPrintable("two receipts for ticket " + r.ticket));
        tickets.insert(r.ticket);
        QVERIFY2(!codes.contains(r.orderCode), qPrintable("order code taken twice: " + r.orderCode));
        codes.insert(r.orderCode);

        // Posted again only when the service had not taken it.
        const QList<QJsonObject> sentOrders = orders.value(r.orderCode);
        QVERIFY2(!sentOrders.isEmpty(), qPrintable("order never sent: " + r.orderCode));
        const qsizetype takenOrders = std::count_if(sentOrders.begin(), sentOrders.end(), taken);
        QVERIFY2(takenOrders <= 1,
                 qPrintable(QStringLiteral("order %1 taken %2 times").arg(r.orderCode).arg(takenOrders)));
        QVERIFY(sentOrders.size() <= 4); // the first and at most three retries
        retriedOrders += sentOrders.size() > 1 ? 1 : 0;
        asked += queries.value(r.orderCode) > 0 ? 1 : 0;
        // Every request for the sale has its journal row.
        const int requests = int(sentOrders.size() + starts.value(r.orderCode).size()) + queries.value(r.orderCode);
        QCOMPARE(journalRows.value(r.id), requests);

        if (r.state == "1") {
            ++sent;
            QVERIFY2(takenOrders == 1, qPrintable("marked sent, the service has no order: " + r.orderCode));
        } else {
            ++refused;
            refusedTickets << r.ticket.toInt();
            QCOMPARE(r.state, QStringLiteral("hata"));
            QVERIFY2(std::none_of(sentOrders.begin(), sentOrders.end(), answered200),
                     qPrintable("a 200 answer but marked hata: " + r.orderCode));
            QVERIFY2(r.gelencevap.startsWith("Hata"), qPrintable(r.orderCode + ": " + r.gelencevap));
            QVERIFY2(starts.value(r.orderCode).isEmpty(), qPrintable("a payment without its order: " + r.orderCode));
        }
        // Every payment the device took is in the row, each once; every
        // start sent is one of the row's.
        QStringList tookStarts;
        for (const QJsonObject &start : starts.value(r.orderCode)) {
            QVERIFY2(r.starts.contains(start.value("body").toString()),
                     qPrintable("a payment start not in the row: " + r.orderCode));
            if (taken(start))
                tookStarts << start.value("body").toString();
        }
        for (const QString &body : std::as_const(tookStarts))
            QVERIFY2(tookStarts.count(body) == 1, qPrintable("a payment part started twice: " + r.orderCode));
        paymentsUnanswered += r.startsUnanswered;
    }
    const double unsentShare = 100.0 * refused / sales;
    qInfo("%d receipts: %d sent, %d refused or unanswered (%.1f %%)", int(receipts.size()), sent, refused, unsentShare);
    qInfo("orders posted more than once (not taken before): %d; sales whose order was asked for: %d", retriedOrders,
          asked);
    qInfo("payment parts without a 200 answer (left to the pending sales): %d", paymentsUnanswered);
    std::sort(refusedTickets.begin(), refusedTickets.end());
    QStringList ids;
    for (int id : std::as_const(refusedTickets))
        ids << QString::number(id);
    qInfo("tickets not sent: %s", qPrintable(ids.join(' ')));
    // With a tenth of the requests failing, the retries leave at most one
    // sale in a hundred unsent.
    if (chaos.toDouble() <= 0.1)
        QVERIFY2(unsentShare <= 1.0, qPrintable(QStringLiteral("%1 % unsent").arg(unsentShare)));
}

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
