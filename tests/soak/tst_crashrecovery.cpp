// The console killed at random moments while it sends (`gonder`), as a power
// cut, an out-of-memory kill or a closed window would end it, then started
// again while the sale waits, the stand-in payment service holding each
// answer of an order, an order query and a payment start for a while. Every
// trial is one sale: the first run is killed at a random moment (perhaps
// after it ended), one in three later runs is killed too.
//
// Afterwards, from the service's own record and the store: no order was
// taken twice, no payment part was started twice, a sale marked "1" has its
// order at the service and each planned payment part started once, every
// other sale is "hata" with its reason or "0" and never reached the service;
// no journal row is left open. The figures are printed.
//
// CRASH_TRIALS (default 200), CRASH_SEED (default 20261213), CRASH_WORKERS
// (tills at once, each with its own folder and service; default 4) and
// CRASH_DELAY_MS (default 400) vary a run.
#include "apppaths.h"
#include "handover/paymentplan.h"
#include "paycell/auth.h"
#include "receiptfixture.h"
#include "sandboxprocess.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"
#include "soakrun.h"
#include "store/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using zelta::testing::envNumber;

namespace {

struct Till
{
    QString folder;
    QString console;
    std::unique_ptr<zelta::testing::SandboxProcess> service;
    int trials = 0;
    quint32 seed = 0;
    int killWindowMs = 2000; // kills fall in the first this many ms of a run
    // Filled by the worker.
    int kills = 0;
    int runs = 0;
    int hung = 0; // runs that did not end by themselves
    QString failure;
};

// One till's trials, on a thread of its own.
void runTrials(Till &till)
{
    QRandomGenerator random(till.seed);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (int trial = 0; trial < till.trials; ++trial) {
        {
            auto store = zelta::store::Store::open(till.folder);
            if (!store) {
                till.failure = store.error();
                return;
            }
            // Cash, card, split, discounted cash, or paid by another means.
            const int kind = int(random.bounded(5));
            const int total = 20 + int(random.bounded(180));
            const auto written = zelta::testing::ReceiptFixture()
                                     .paymentMethod(kind == 1 ? QStringLiteral("CC") : QStringLiteral("CASH"))
                                     .serialNo(QStringLiteral("PC2024A000001"))
                                     .saleId(QString::number(trial))
                                     .total(kind == 3 ? total - 5 : total)
                                     .discountTotal(kind == 3 ? 5 : 0)
                                     .cash(kind == 0 || kind == 3 ? total
                                           : kind == 2            ? total / 2
                                                                  : 0)
                                     .card(kind == 1   ? total
                                           : kind == 2 ? total - total / 2
                                                       : 0)
                                     .addLine(zelta::testing::LineFixture().price(total))
                                     .appendTo(*store);
            if (!written) {
                till.failure = written.error();
                return;
            }
        }
        // The first run is killed at a random moment, one in three runs
        // after it too; the console is started again while the sale waits
        // (a run that finds nothing to send would keep its window open).
        for (int run = 0;; ++run) {
            {
                auto store = zelta::store::Store::open(till.folder);
                if (!store) {
                    till.failure = store.error();
                    return;
                }
                const auto waiting = store->newestUnsentReceipt();
                if (!waiting) {
                    till.failure = waiting.error();
                    return;
                }
                if (run > 0 && !waiting->has_value())
                    break;
            }
            const bool kill = run == 0 || random.bounded(3) == 0;
            QProcess console;
            console.setProcessEnvironment(env);
            console.setProcessChannelMode(QProcess::MergedChannels);
            console.start(till.console, {"gonder"});
            if (!console.waitForStarted(30000)) {
                till.failure = QStringLiteral("the console did not start");
                return;
            }
            ++till.runs;
            if (kill && !console.waitForFinished(50 + int(random.bounded(till.killWindowMs)))) {
                console.kill();
                ++till.kills;
            }
            if (console.state() != QProcess::NotRunning && !console.waitForFinished(60000)) {
                // It kept its window open instead of ending: counted, ended.
                ++till.hung;
                console.kill();
                console.waitForFinished(5000);
            }
            if (run > 10) {
                till.failure = QStringLiteral("the sale is still waiting after ten runs");
                return;
            }
        }
    }
}

struct Receipt
{
    qint64 id = 0;
    QString code, state, gelencevap;
    QVariant total, cash, card;
};

struct JournalRow
{
    qint64 receipt = 0;
    QString step, status;
    bool open = false;
};

} // namespace

class TestCrashRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWhileSending();
};

void TestCrashRecovery::killedWhileSending()
{
    const int trials = envNumber("CRASH_TRIALS", 200);
    const int seed = envNumber("CRASH_SEED", 20261213);
    const int workers = qBound(1, envNumber("CRASH_WORKERS", 4), 16);
    const int delay = envNumber("CRASH_DELAY_MS", 400);
    // CRASH_CONSOLE names another build of the console to measure.
    const QString consoleProgram =
        qEnvironmentVariable("CRASH_CONSOLE", zelta::programPath(ZELTA_APP_DIR, zelta::ConsoleProgram));
    qInfo("%d trials, seed %d, %d tills at once, answers held %d ms", trials, seed, workers, delay);

    QTemporaryDir dir;
    QList<std::shared_ptr<Till>> tills;
    for (int w = 0; w < workers; ++w) {
        auto till = std::make_shared<Till>();
        till->folder = dir.filePath(QStringLiteral("till%1").arg(w));
        QVERIFY(QDir().mkpath(till->folder));
        till->console = zelta::programPath(till->folder, zelta::ConsoleProgram);
        QVERIFY(QFile::copy(consoleProgram, till->console));
        const QString held = QString::number(delay);
        till->service = std::make_unique<zelta::testing::SandboxProcess>(
            QStringList{"--delay", "POST /v1/orders=" + held, "--delay", "GET /v1/orders/*=" + held, "--delay",
                        "POST /v1/payment/*=" + held});
        QVERIFY(till->service->started());
        const QString settings = zelta::settingsFilePath(till->folder);
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", till->service->baseAddress(), settings).ok());
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_serinosu", "PC2024A000001", settings).ok());
        // A run whose sale fails ends at once: no notice waits at this till.
        QVERIFY(zelta::settings::writeValue("ayar", "uyarisuresi", "0", settings).ok());
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_cihazno", "001.01.A000001", settings).ok());
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_api_key", zelta::testing::SandboxProcess::ApiKey, settings)
                    .ok());
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_secret_key", zelta::testing::SandboxProcess::SecretKey,
                                            settings)
                    .ok());
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_merchant_id", zelta::testing::SandboxProcess::MerchantId,
                                            settings)
                    .ok());
        zelta::ConsoleSession session(till->folder);
        QVERIFY(session
                    .authenticate({zelta::testing::SandboxProcess::ApiKey, zelta::testing::SandboxProcess::SecretKey,
                                   zelta::testing::SandboxProcess::MerchantId})
                    .tokenReceived);
        till->trials = trials / workers + (w < trials % workers ? 1 : 0);
        till->seed = quint32(seed) + quint32(w) * 7919u;
        // A send holds up to three answers (order, two payment parts) after
        // the start-up: kills fall in that time, a few after it.
        till->killWindowMs = 4 * delay + 600;
        tills << till;
    }

    QElapsedTimer clock;
    clock.start();
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (const auto &till : std::as_const(tills)) {
        threads.emplace_back([till, &done] {
            runTrials(*till);
            ++done;
        });
    }
    // The services' output is read here meanwhile.
    while (done < workers)
        QTest::qWait(50);
    for (std::thread &t : threads)
        t.join();
    const qint64 elapsed = clock.elapsed();

    int kills = 0, runs = 0, hung = 0;
    int sent = 0, failed = 0, cutOffPayments = 0, waiting = 0;
    int foundByQuery = 0, cutOffOrders = 0, cutOffQueries = 0, cutOffStarts = 0;
    int postsTaken = 0, startsTaken = 0;
    // What went wrong, counted, so that the figures are printed in any case.
    int takenTwice = 0, startedTwice = 0, markedWrong = 0, openRows = 0, unjournaled = 0;
    QStringList problems;
    const auto problem = [&problems](int &count, const QString &text) {
        ++count;
        if (problems.size() < 20)
            problems << text;
    };
    for (int w = 0; w < workers; ++w) {
        Till &till = *tills[w];
        QVERIFY2(till.failure.isEmpty(), qPrintable(till.failure));
        kills += till.kills;
        runs += till.runs;
        hung += till.hung;

        QList<Receipt> receipts;
        QList<JournalRow> journal;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "crash");
            db.setDatabaseName(zelta::storeFilePath(till.folder));
            QVERIFY(db.open());
            QSqlQuery q("SELECT id, order_code, gonderildimi, gelencevap, toplam, nakit, POS FROM fis", db);
            while (q.next())
                receipts << Receipt{q.value(0).toLongLong(),
                                    q.value(1).toString(),
                                    q.value(2).toString(),
                                    q.value(3).toString(),
                                    q.value(4),
                                    q.value(5),
                                    q.value(6)};
            QSqlQuery j("SELECT fis_id, adim, durum, bitis IS NULL FROM gonderimgunlugu", db);
            while (j.next())
                journal << JournalRow{j.value(0).toLongLong(), j.value(1).toString(), j.value(2).toString(),
                                      j.value(3).toBool()};
        }
        QSqlDatabase::removeDatabase("crash");
        QCOMPARE(receipts.size(), till.trials);

        // What the service took, by order code.
        QHash<QString, int> ordersTaken, requestsFor;
        QHash<QString, QStringList> startsTakenBy;
        for (const QJsonObject &request : till.service->recorded()) {
            const QString method = request.value("method").toString();
            const QString path = request.value("path").toString();
            const bool taken = request.value("status").toInt() == 200;
            if (method == "POST" && path == "/v1/orders") {
                const QString code = QJsonDocument::fromJson(request.value("body").toString().toUtf8())
                                         .object()
                                         .value("order_code")
                                         .toString();
                ++requestsFor[code];
                if (taken)
                    ++ordersTaken[code];
            } else if (method == "GET" && path.startsWith("/v1/orders/")) {
                ++requestsFor[path.mid(11)];
            } else if (method == "POST" && path.startsWith("/v1/payment/") && path.endsWith("/start")) {
                const QString code = path.mid(12, path.size() - 12 - 6);
                ++requestsFor[code];
                if (taken)
                    startsTakenBy[code] << request.value("body").toString();
            }
        }

        QHash<qint64, QList<JournalRow>> rowsOf;
        for (const JournalRow &row : std::as_const(journal)) {
            if (row.open)
                problem(openRows,
                        QStringLiteral("till %1: a journal row left open for receipt %2").arg(w).arg(row.receipt));
            rowsOf[row.receipt] << row;
            if (row.step == "siparissorgu" && row.status == "200")
                ++foundByQuery;
            if (row.status == "yarida") {
                if (row.step == "siparis")
                    ++cutOffOrders;
                else if (row.step == "siparissorgu")
                    ++cutOffQueries;
                else
                    ++cutOffStarts;
            }
        }

        for (const Receipt &r : std::as_const(receipts)) {
            const QString what = QStringLiteral("till %1, order %2: ").arg(w).arg(r.code);
            if (ordersTaken.value(r.code) > 1)
                problem(takenTwice, what + QStringLiteral("order taken %1 times").arg(ordersTaken.value(r.code)));
            const QStringList starts = startsTakenBy.value(r.code);
            const qsizetype distinct = QSet<QString>(starts.begin(), starts.end()).size();
            if (distinct < starts.size())
                problem(startedTwice,
                        what + QStringLiteral("%1 payment part(s) started again").arg(starts.size() - distinct));
            postsTaken += ordersTaken.value(r.code);
            startsTaken += int(starts.size());
            const qsizetype planned = zelta::handover::paymentPlan(r.total, r.cash, r.card).size();

            if (r.state == "1") {
                ++sent;
                if (ordersTaken.value(r.code) == 0 || distinct != planned)
                    problem(markedWrong, what + "marked 1 without its order or all its payment parts");
            } else if (r.state == "hata") {
                ++failed;
                if (!r.gelencevap.startsWith("Hata"))
                    problem(markedWrong, what + "hata without its reason");
                if (r.gelencevap.startsWith(QString::fromUtf8("Hata: ödeme başlatma yarıda kaldı")))
                    ++cutOffPayments;
            } else {
                ++waiting;
                if (r.state != "0" || !rowsOf.value(r.id).isEmpty() || requestsFor.value(r.code) != 0)
                    problem(markedWrong, what + "left " + r.state + " after it was sent");
            }
            // Every request the service saw for the sale has its journal row
            // (a row may have no request: the console ended before sending).
            if (requestsFor.value(r.code) > rowsOf.value(r.id).size())
                problem(unjournaled, what
                                         + QStringLiteral("%1 requests, %2 journal rows")
                                               .arg(requestsFor.value(r.code))
                                               .arg(rowsOf.value(r.id).size()));
        }
    }

    qInfo("%d runs of the console, %d killed while running, %lld s", runs, kills, elapsed / 1000);
    qInfo("cut off with a request out: %d orders, %d order queries, %d payment starts", cutOffOrders, cutOffQueries,
          cutOffStarts);
    qInfo("orders found by asking the service: %d; orders taken %d, payment parts started %d", foundByQuery, postsTaken,
          startsTaken);
    qInfo("%d sales: %d marked 1, %d hata (%d of them a payment start cut off), %d 0 never sent", trials, sent, failed,
          cutOffPayments, waiting);
    qInfo("orders taken twice or more: %d; sales with a payment part started again: %d; receipts marked wrongly: %d; "
          "journal rows left open: %d; sales with requests outside the journal: %d",
          takenTwice, startedTwice, markedWrong, openRows, unjournaled);
    qInfo("runs that did not end by themselves: %d", hung);
    QCOMPARE(hung, 0);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

QTEST_GUILESS_MAIN(TestCrashRecovery)
#include "tst_crashrecovery.moc"
