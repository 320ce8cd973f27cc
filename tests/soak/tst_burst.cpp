// Tickets closed in bursts, as a busy till closes them: the stand-in
// restaurant commits each ticket, overwrites the one ticket file with its id
// and starts the exporter for it without waiting, the next ticket a few
// milliseconds later. An exporter that reads the ticket file after the next
// ticket has overwritten it exports that next ticket (a repeat of it, which
// is not written again), and its own ticket is lost; nothing else may be.
//
// For each spacing of tickets it reports the tickets lost, the tickets with
// more than one receipt (which must be none), and the consoles started. Every
// exporter must end having written its receipt or found it written already,
// and every receipt written starts one console.
//
// BURST_TICKETS (default 20) tickets per burst; BURST_SPACINGS (default
// "0,10,25,55,100,250,500", milliseconds) the bursts; BURST_EXPORTER another
// yazarkasa to measure (an older build, for comparison; its log is not read).
#include "apppaths.h"
#include "settings/settingsfile.h"
#include "soakrun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using zelta::testing::envNumber;
using zelta::testing::runningCount;

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What one burst left behind.
struct Outcome
{
    int tickets = 0;
    int lost = 0;          // tickets without a receipt
    int doubled = 0;       // receipts beyond the first of a ticket
    int emptyReceipts = 0; // receipts of no ticket (an older exporter's failed reads)
    int consoles = 0;      // consoles started
    int written = 0;       // receipts written
    // From the log: exporters that wrote their receipt, found it written
    // already, or wrote nothing for another reason.
    int loggedWritten = 0, loggedRepeats = 0, loggedFailures = 0;
    QStringList lostTickets;
};

} // namespace

class TestBurst : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ticketsInBursts();

private:
    Outcome burst(int tickets, int spacing);
};

Outcome TestBurst::burst(int tickets, int spacing)
{
    Outcome outcome;
    QTemporaryDir dir;
    [&] { QVERIFY(dir.isValid()); }();
    const QString app = dir.filePath(QStringLiteral("app"));
    QDir().mkpath(app);
    const QString exporterSource =
        qEnvironmentVariable("BURST_EXPORTER", zelta::programPath(ZELTA_APP_DIR, zelta::ExporterProgram));
    const QString exporter = zelta::programPath(app, zelta::ExporterProgram);
    [&] { QVERIFY(QFile::copy(exporterSource, exporter)); }();
    // In place of the console, a script that records each start.
    const QString console = zelta::programPath(app, zelta::ConsoleProgram);
    const QString record = QDir(app).filePath(QStringLiteral("console-started"));
    {
        QFile script(console);
        [&] { QVERIFY(script.open(QIODevice::WriteOnly)); }();
        script.write("#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/console-started\"\n");
    }
    QFile::setPermissions(console, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto sandbox = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(zelta::programPath(ZELTA_APP_DIR, QStringLiteral("restaurant-sandbox")),
                      QStringList{QStringLiteral("--folder"), dir.filePath(QStringLiteral("restaurant"))} + arguments);
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            qFatal("restaurant-sandbox %s failed", qPrintable(arguments.join(QLatin1Char(' '))));
        return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QString settings = zelta::settingsFilePath(app);
    const auto set = [&settings](const QString &key, const QString &value) {
        if (!zelta::settings::writeValue(QStringLiteral("ayar"), key, value, settings))
            qFatal("the settings file of the burst cannot be written");
    };
    for (const QString &line : sandbox({QStringLiteral("init")})) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            set(line.left(eq), line.mid(eq + 1));
    }
    // A run whose sale fails ends at once: no notice waits at this till.
    set(QStringLiteral("uyarisuresi"), QStringLiteral("0"));
    set(QStringLiteral("Paycell_serinosu"), QStringLiteral("PC2024A000001"));

    QStringList closed;
    for (const QString &line :
         sandbox({QStringLiteral("burst"), QStringLiteral("--tickets"), QString::number(tickets),
                  QStringLiteral("--spacing"), QString::number(spacing), QStringLiteral("--exporter"), exporter})) {
        if (line.startsWith(QLatin1String("ticket=")))
            closed << line.section(QLatin1Char(' '), 0, 0).mid(7);
    }
    outcome.tickets = int(closed.size());

    // The exporters, then the consoles they started, have ended.
    QDeadlineTimer deadline(300000);
    while (!deadline.hasExpired() && runningCount(exporter) > 0)
        QTest::qWait(20);
    [&] { QVERIFY2(runningCount(exporter) == 0, "the exporters did not end"); }();
    QTest::qWait(300);

    QHash<QString, int> receipts;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("burst"));
        db.setDatabaseName(zelta::storeFilePath(app));
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("SELECT yazilimid FROM fis"))) {
            while (q.next()) {
                ++receipts[q.value(0).toString()];
                ++outcome.written;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("burst"));
    for (const QString &ticket : std::as_const(closed)) {
        const int count = receipts.value(ticket);
        if (count == 0) {
            ++outcome.lost;
            outcome.lostTickets << ticket;
        }
        outcome.doubled += std::max(0, count - 1);
    }
    for (auto it = receipts.cbegin(); it != receipts.cend(); ++it) {
        if (!closed.contains(it.key()))
            outcome.emptyReceipts += it.value();
    }
    outcome.consoles = int(readAll(record).count(QLatin1Char('\n')));
    const QString log = readAll(QDir(app).filePath(QStringLiteral("zelta.log")));
    outcome.loggedWritten = int(log.count(QStringLiteral(" numaralı kayıt yazıldı (toplam ")));
    outcome.loggedRepeats = int(log.count(QStringLiteral(" numaralı kaydın tekrarı (")));
    outcome.loggedFailures = int(log.count(QStringLiteral(" aktarılmadı (")));
    return outcome;
}

void TestBurst::ticketsInBursts()
{
    const int tickets = envNumber("BURST_TICKETS", 20);
    QList<int> spacings;
    for (const QString &spacing : qEnvironmentVariable("BURST_SPACINGS", QStringLiteral("0,10,25,55,100,250,500"))
                                      .split(QLatin1Char(','), Qt::SkipEmptyParts))
        spacings << spacing.trimmed().toInt();
    const bool otherExporter = qEnvironmentVariableIsSet("BURST_EXPORTER");

    qInfo("%d tickets per burst; spacing in ms: lost, doubled, consoles started, receipts written", tickets);
    int noneLostFrom = -1;
    QStringList failures;
    for (const int spacing : std::as_const(spacings)) {
        const Outcome outcome = burst(tickets, spacing);
        if (QTest::currentTestFailed())
            return;
        qInfo("spacing %4d ms: %2d lost, %2d doubled, %2d consoles, %2d receipts%s%s", spacing, outcome.lost,
              outcome.doubled, outcome.consoles, outcome.written,
              outcome.emptyReceipts ? qPrintable(QStringLiteral(" (%1 of no ticket)").arg(outcome.emptyReceipts)) : "",
              outcome.lostTickets.isEmpty() ? "" : qPrintable(" lost: " + outcome.lostTickets.join(QLatin1Char(' '))));
        if (outcome.lost == 0 && noneLostFrom < 0)
            noneLostFrom = spacing;
        else if (outcome.lost > 0)
            noneLostFrom = -1;
        if (otherExporter)
            continue;
        if (outcome.tickets != tickets)
            failures << QStringLiteral("%1 ms: %2 of %3 tickets closed").arg(spacing).arg(outcome.tickets).arg(tickets);
        if (outcome.doubled != 0 || outcome.emptyReceipts != 0)
            failures << QStringLiteral("%1 ms: %2 doubled, %3 of no ticket")
                            .arg(spacing)
                            .arg(outcome.doubled)
                            .arg(outcome.emptyReceipts);
        if (outcome.consoles != outcome.written)
            failures << QStringLiteral("%1 ms: %2 consoles for %3 receipts")
                            .arg(spacing)
                            .arg(outcome.consoles)
                            .arg(outcome.written);
        // A ticket is lost only when its exporter read a later one's id: then
        // it wrote that ticket's receipt, or found it written. Every exporter
        // ended one of these two ways.
        if (outcome.loggedFailures != 0 || outcome.loggedWritten != outcome.written
            || outcome.loggedWritten + outcome.loggedRepeats != tickets)
            failures << QStringLiteral("%1 ms: the log holds %2 receipts written, %3 repeats and %4 failures")
                            .arg(spacing)
                            .arg(outcome.loggedWritten)
                            .arg(outcome.loggedRepeats)
                            .arg(outcome.loggedFailures);
    }
    if (noneLostFrom >= 0)
        qInfo("no ticket lost from %d ms between tickets on", noneLostFrom);
    else
        qInfo("tickets lost even at the widest spacing");
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("; "))));
}

QTEST_GUILESS_MAIN(TestBurst)
#include "tst_burst.moc"
