/*
 * Runs a list of checks against one Environment and collects one Finding per check, kept in the
 * checks' order. Run::start gives every slot a provisional Fail, runs the caller-thread checks in
 * place, then starts one QThread per remaining check. Each worker posts its finding back to the
 * application object's thread through a queued call, which reaches complete() only while the Run
 * still exists. complete() and giveUp() share m_done, m_open and m_finished, so finished() is
 * emitted once: after the last slot fills or at the deadline, whichever is first. runAll drives
 * one Run with a local event loop, and reportText and logFindings turn the result into text.
 */
#include "diagnosis.h"

#include "apppaths.h"
#include "log/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include <memory>

namespace zelta::diagnosis {

// Fail leaves the switch instead of returning inside it, so any value the switch does not name
// also gets ✗.
QString markOf(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
        return QStringLiteral("✓");
    case Verdict::Warn:
        return QStringLiteral("!");
    case Verdict::Fail:
        break;
    }
    return QStringLiteral("✗");
}

// The settings file is read once, here. Each worker thread later gets its own copy of this
// snapshot instead of reading the file itself.
Environment Environment::of(const QString &appFolder)
{
    Environment environment;
    environment.appFolder = appFolder;
    environment.settings = settings::Settings(settingsFilePath(appFolder)).snapshot();
    return environment;
}

namespace {

// Worker checks whose run() has not yet returned. It rises on the caller's thread before a thread
// starts and falls on the worker as soon as the check returns.
std::atomic<int> running{0};

// Under Windows every check is forced onto the caller's thread, whatever its flag, so start()
// there creates no worker thread at all.
bool onCallerThread(const Check &check)
{
#ifdef Q_OS_WIN
    (void)check;
    return true;
#else
    return check.onCallerThread;
#endif
}

// Where a worker thread hands its finding back: to the run, when it is still
// there, on the thread the run lives on.
struct Handback
{
    // A QPointer becomes null when the Run is destroyed, so a finding that arrives after runAll
    // returned is dropped.
    QPointer<Run> run;
};

} // namespace

Run::Run(QList<Check> checks, Environment environment, int deadlineMs, QObject *parent)
    : QObject(parent)
    , m_checks(std::move(checks))
    , m_environment(std::move(environment))
    , m_deadlineMs(deadlineMs)
{}

Run::~Run() = default;

void Run::start()
{
    // Each slot starts as a Fail with the check's name and no advice, so a check that never
    // answers still leaves a Finding in its place.
    m_findings.clear();
    m_done.clear();
    for (const Check &check : std::as_const(m_checks)) {
        m_findings.append(Finding{check.name, Verdict::Fail, QString(), QString()});
        m_done.append(false);
    }
    m_open = int(m_checks.size());
    // This timer also sizes the deadline wait. With 14000 ms and caller checks taking 3000 ms, the
    // wait is 11000 ms. If they took longer than the deadline, the wait is 0 and every worker
    // check not yet back fails at the next event-loop pass.
    QElapsedTimer timer;
    timer.start();
    m_startedMs = timer.msecsSinceReference();
    // With no checks, giveUp is deferred rather than called, so finished() comes after start()
    // returns and after the caller has connected to it.
    if (m_open == 0) {
        QTimer::singleShot(0, this, [this] { giveUp(); });
        return;
    }
    // The caller's own checks first, one after the other, each bounded by
    // its own limit: a database opened while the other checks' connections
    // were under way crashed under Windows (Wine).
    for (int i = 0; i < m_checks.size(); ++i) {
        if (!onCallerThread(m_checks.at(i)))
            continue;
        Finding finding = m_checks.at(i).run(m_environment);
        finding.name = m_checks.at(i).name;
        complete(i, finding);
    }
    // If every check ran above (always so under Windows), the last complete() already called
    // giveUp. No threads or timer are then needed.
    if (m_finished)
        return;
    const auto handback = std::make_shared<Handback>(Handback{this});
    for (int i = 0; i < m_checks.size(); ++i) {
        if (onCallerThread(m_checks.at(i)))
            continue;
        ++running;
        // The check and environment are captured by value, so the worker never touches the Run.
        // The copies still share the serviceSilent flag through its shared_ptr.
        QThread *thread = QThread::create([handback, i, check = m_checks.at(i), environment = m_environment] {
            Finding finding = check.run(environment);
            // The counter drops before the finding is posted, so it counts checks still executing
            // rather than findings not yet delivered.
            --running;
            finding.name = check.name;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [handback, i, finding] {
                    if (handback->run)
                        handback->run->complete(i, finding);
                },
                Qt::QueuedConnection);
        });
        // A thread given up at the deadline goes when it ends by itself.
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }
    // The deadline counts from the start, the caller's checks included.
    QTimer::singleShot(std::max<qint64>(0, m_deadlineMs - timer.elapsed()), this, [this] { giveUp(); });
}

// Reports that arrive after the run finished, that carry an index out of range, or that repeat a
// filled slot are ignored. Closing the last open slot calls giveUp, which then finds nothing left
// to fail.
void Run::complete(int index, const Finding &finding)
{
    if (m_finished || index < 0 || index >= m_done.size() || m_done.at(index))
        return;
    m_done[index] = true;
    m_findings[index] = finding;
    Q_EMIT findingReady(index, finding);
    if (--m_open == 0)
        giveUp();
}

// Reached either from complete() or from the deadline timer, and the guard makes the later one do
// nothing. The advice gives the deadline in whole seconds: 14000 ms shows as 14.
void Run::giveUp()
{
    if (m_finished)
        return;
    for (int i = 0; i < m_done.size(); ++i) {
        if (m_done.at(i))
            continue;
        m_done[i] = true;
        m_findings[i].verdict = Verdict::Fail;
        m_findings[i].advice = QStringLiteral("Denetim %1 saniyede bitmedi: bu denetimi yeniden çalıştırın; "
                                              "yine bitmezse ağ ve veritabanı bağlantısına bakın.")
                                   .arg(m_deadlineMs / 1000);
        Q_EMIT findingReady(i, m_findings.at(i));
    }
    QElapsedTimer clock;
    clock.start();
    // Both values come from msecsSinceReference of the same clock, so their difference is the time
    // since start().
    m_elapsedMs = clock.msecsSinceReference() - m_startedMs;
    m_finished = true;
    Q_EMIT finished();
}

int checksStillRunning()
{
    return running;
}

// Warn does not count as a failure.
bool Outcome::passed() const
{
    return std::none_of(findings.cbegin(), findings.cend(),
                        [](const Finding &f) { return f.verdict == Verdict::Fail; });
}

Outcome runAll(const QList<Check> &checks, const Environment &environment, int deadlineMs)
{
    Run run(checks, environment, deadlineMs);
    QEventLoop loop;
    QObject::connect(&run, &Run::finished, &loop, &QEventLoop::quit);
    run.start();
    // If all checks ran during start(), finished() was emitted before the loop existed to quit.
    // Entering exec() then would wait with nothing left to end it.
    if (!run.isFinished())
        loop.exec();
    return Outcome{run.findings(), run.elapsedMs()};
}

void logFindings(const QList<Finding> &findings)
{
    for (const Finding &f : findings) {
        // Pass logs at Info, Warn at Warning and Fail at Error. Figures are appended in
        // parentheses only when they are present.
        const log::Level level = f.verdict == Verdict::Pass   ? log::Level::Info
                                 : f.verdict == Verdict::Warn ? log::Level::Warning
                                                              : log::Level::Error;
        log::write(level, QStringLiteral("TANI %1 %2: %3%4")
                              .arg(markOf(f.verdict), f.name, f.advice,
                                   f.figures.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(f.figures)));
    }
}

QString reportText(const Outcome &outcome, const QString &appFolder, const QDateTime &at)
{
    QString text = QStringLiteral("TANI %1 - %2\n")
                       .arg(at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), QDir::toNativeSeparators(appFolder));
    // Indexed by int(verdict), which relies on the enum's order Pass=0, Warn=1, Fail=2.
    int counts[3] = {0, 0, 0};
    for (const Finding &f : outcome.findings) {
        ++counts[int(f.verdict)];
        text += QStringLiteral("%1 %2: %3").arg(markOf(f.verdict), f.name, f.advice);
        if (!f.figures.isEmpty())
            text += QStringLiteral(" (%1)").arg(f.figures);
        text += QLatin1Char('\n');
    }
    // Elapsed time is shown in seconds with one decimal in Turkish form, so 8437 ms reads "8,4".
    // The closing sentence depends on passed().
    text += QStringLiteral("Sonuç: %1 ✓, %2 !, %3 ✗; %4 sn sürdü. %5\n")
                .arg(counts[int(Verdict::Pass)])
                .arg(counts[int(Verdict::Warn)])
                .arg(counts[int(Verdict::Fail)])
                .arg(QLocale(QLocale::Turkish, QLocale::Turkey).toString(double(outcome.elapsedMs) / 1000.0, 'f', 1))
                .arg(outcome.passed() ? QStringLiteral("Satış aktarımını durduran bir sorun bulunmadı.")
                                      : QStringLiteral("✗ ile gösterilenler düzeltilmeden satışlar Paycell'e "
                                                       "aktarılamaz."));
    return text;
}

} // namespace zelta::diagnosis
