#pragma once

#include "settings/settings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// TANI: every check a technician needs to tell why a till does not hand its
// sales over, in one run. Each check looks and never changes anything: no
// order, no payment, no write to the restaurant's files or to Mfd.dll or the
// store; the checks that must write to tell (the store's disk, the
// application folder) write a scratch file of their own and remove it.
// Checks run side by side, each bounded by a short limit, so that a whole
// diagnosis ends within DeadlineMs even with the payment service silent.
namespace zelta::diagnosis {

enum class Verdict {
    Pass, // ✓
    Warn, // ! works, but something needs a look
    Fail, // ✗ sales cannot be handed over until it is put right
};

// "✓", "!" or "✗".
QString markOf(Verdict verdict);

struct Finding
{
    QString name; // what was checked, Turkish ("Hizmet adresi ve sertifika")
    Verdict verdict = Verdict::Pass;
    QString advice;  // one Turkish sentence: what was found, and what to do
    QString figures; // what was measured ("gidiş-dönüş 84 ms"), or ""
};

// What the checks look at.
struct Environment
{
    QString appFolder;
    // The settings as Mfd.dll held them when the diagnosis started (read
    // once, before the checks run side by side).
    settings::Settings settings{QString()};
    // The present moment in UTC (the machine's clock; a test may set it off).
    std::function<QDateTime()> nowUtc = [] { return QDateTime::currentDateTimeUtc(); };
    int requestTimeoutMs = 4000; // each request to the service or the update server
    // Set once the service was found silent: the checks that need its answer
    // then say so at once rather than wait for it again (shared by the
    // checks of one run).
    std::shared_ptr<std::atomic<bool>> serviceSilent = std::make_shared<std::atomic<bool>>(false);
    int databaseLoginSeconds = 5;
    // Below these the free space of the application folder's disk is a
    // failure (nothing can be written) or a warning.
    qint64 failFreeBytes = 20LL * 1024 * 1024;
    qint64 warnFreeBytes = 200LL * 1024 * 1024;

    // The environment of the application folder, its settings read now.
    static Environment of(const QString &appFolder);
};

// A check: its name (as its finding names it) and what it does.
struct Check
{
    QString name;
    std::function<Finding(const Environment &)> run;
    // Runs on the thread of the run, before the others start, not on one of
    // its own: the checks that open a database (Qt's SQL drivers used from a
    // worker thread, or while the other checks' connections were under way,
    // crashed under Windows). Each of them is bounded by its own limit.
    bool onCallerThread = false;
};

// Every check, in the order they are shown.
QList<Check> allChecks();
// Whether the check named `name` is one of the restaurant program's (its
// settings file, the ODBC driver, the database): KURULUM's restaurant step.
bool isRestaurantCheck(const QString &name);

// The whole diagnosis must end within this, the service silent or not.
inline constexpr int DeadlineMs = 14000;

// Runs `checks` side by side, each on a thread of its own (but those that
// must run on the caller's thread, first, one after the other; under Windows
// every check so, the service's first: worker threads using the network
// crashed there), and reports each
// finding as it comes (in any order), then finished() once with all of them
// in the order of `checks`. A check still running at the deadline is given
// up: its finding says it did not answer in time (Fail). The caller's event
// loop must run meanwhile.
class Run : public QObject
{
    Q_OBJECT

public:
    Run(QList<Check> checks, Environment environment, int deadlineMs = DeadlineMs, QObject *parent = nullptr);
    ~Run() override;

    void start();
    const QList<Finding> &findings() const { return m_findings; }
    qint64 elapsedMs() const { return m_elapsedMs; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void findingReady(int index, const zelta::diagnosis::Finding &finding);
    void finished();

private:
    void complete(int index, const Finding &finding);
    void giveUp();

    QList<Check> m_checks;
    Environment m_environment;
    int m_deadlineMs;
    QList<Finding> m_findings;
    QList<bool> m_done;
    int m_open = 0;
    qint64 m_startedMs = 0;
    qint64 m_elapsedMs = 0;
    bool m_finished = false;
};

// Checks given up at a deadline that are still running (a program that ends
// then ends at once rather than wait for them).
int checksStillRunning();

// Runs the checks and waits for their end (the calling thread's events run
// meanwhile): for the command `tani` and for the support bundle.
struct Outcome
{
    QList<Finding> findings;
    qint64 elapsedMs = 0;
    bool passed() const; // nothing failed
};
Outcome runAll(const QList<Check> &checks, const Environment &environment, int deadlineMs = DeadlineMs);

// One line of zelta.log for each finding ("TANI ✓ Token: …"), at the level
// of its verdict.
void logFindings(const QList<Finding> &findings);

// The diagnosis as text, one finding a line:
//   ✓ Hizmet adresi ve sertifika: Paycell hizmeti cevap veriyor. (gidiş-dönüş 84 ms)
// with a heading (time, application folder) and a closing line with the
// count of each verdict and the time it took.
QString reportText(const Outcome &outcome, const QString &appFolder, const QDateTime &at);

} // namespace zelta::diagnosis
