// `Zelta_POS_Paycell gonder` against a shell script doing the same requests
// and store writes with sqlite3 and curl (gonder-script.sh), pair by pair in
// one run on one stand-in service: both medians, their ratio and each side's
// peak resident memory. Then the whole road: `yazarkasa` on a closed ticket
// through to its receipt marked "1". Last the console's first paint for a
// person: from its start to its window mapped on the X display (DISPLAY; the
// bench starts an Xvfb of its own when there is none).
//
//   BENCH_PAIRS=25 build-bench/bench/bench_gonder
//
// BENCH_APP_DIR names another build's application folder to measure (an
// older console against the same script).
//
// Before each run the receipt is unsent again and the send journal emptied,
// so that every run hands the whole sale over (status, order, two payment
// starts, the mark).
#include "benchsupport.h"
#include "consolecopy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString appDir()
{
    return qEnvironmentVariableIsSet("BENCH_APP_DIR") ? qEnvironmentVariable("BENCH_APP_DIR")
                                                      : QStringLiteral(ZELTA_APP_DIR);
}

// The console of appDir() into `folder`: its program and its window library
// (an older build has none, which only the first paint needs).
void copyConsole(const QString &folder)
{
    (void)zelta::testing::copyConsole(appDir(), folder);
}

struct Run
{
    double ms = 0;
    long maxRssKb = 0; // the largest process of the run, descendants included
    int exitCode = -1;
};

// Runs `program` with `arguments` and waits; the peak memory is that of the
// process or any it waited for (a script's sqlite3 and curl), read in a
// process of its own so that runs do not mix.
Run runMeasured(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString &a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    QElapsedTimer clock;
    clock.start();
    const pid_t wrapper = fork();
    if (wrapper == 0) {
        close(pipeFds[0]);
        const pid_t child = fork();
        if (child == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        const long rss = usage.ru_maxrss;
        (void)!write(pipeFds[1], &rss, sizeof rss);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    }
    close(pipeFds[1]);
    int status = 0;
    waitpid(wrapper, &status, 0);
    Run run;
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    (void)!read(pipeFds[0], &run.maxRssKb, sizeof run.maxRssKb);
    close(pipeFds[0]);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void sql(const QString &folder, const QString &statement)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(zelta::storeFilePath(folder));
        if (!db.open() || !QSqlQuery(db).exec(statement)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(statement), qPrintable(db.lastError().text()));
            std::exit(1);
        }
    }
    QSqlDatabase::removeDatabase("bench");
}

QString newestSendState(const QString &folder)
{
    QString state;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "poll");
        db.setDatabaseName(zelta::storeFilePath(folder));
        QSqlQuery q(db);
        if (db.open() && q.exec("SELECT gonderildimi FROM fis ORDER BY id DESC LIMIT 1") && q.next())
            state = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase("poll");
    return state;
}

// gonder and the script, pair by pair.
void handOver(int pairs)
{
    ServiceFolder f;
    const QString folder = f.dir.path();
    const QString console = zelta::programPath(folder, zelta::ConsoleProgram);
    copyConsole(folder);
    const QString settings = zelta::settingsFilePath(folder);
    (void)zelta::settings::writeValue("ayar", "uyarisuresi", "0", settings);
    {
        auto store = zelta::store::Store::open(folder);
        zelta::store::ReceiptHeader h;
        h.orderDate = QDateTime::currentDateTime();
        h.paymentMethod = "POS";
        h.total = 100.0;
        h.discountTotal = 0.0;
        h.cash = 40.0;
        h.card = 60.0;
        QList<zelta::store::ReceiptLine> lines(2);
        lines[0].sku = "1";
        lines[0].title = "Lahmacun";
        lines[0].price = 40.0;
        lines[0].quantity = 1.0;
        lines[0].taxRate = "10";
        lines[1] = lines[0];
        lines[1].sku = "2";
        lines[1].title = "Ayran";
        lines[1].price = 60.0;
        if (!store || !store->appendReceipt(h, lines)) {
            std::fprintf(stderr, "the receipt could not be written\n");
            std::exit(1);
        }
    }
    const QString token = zelta::settings::readValue("ayar", "Paycell_token", settings);
    const QString script = QStringLiteral(ZELTA_SOURCE_DIR "/bench/gonder-script.sh");
    const QStringList scriptArguments{folder, f.sandbox->baseAddress(), token, "PC2024A000001"};
    const auto reset = [&folder] {
        sql(folder, "UPDATE fis SET gonderildimi = '0'");
        sql(folder, "DELETE FROM gonderimgunlugu");
    };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    reset();
    runMeasured(console, {"gonder"}); // the first run makes the store's indexes warm
    std::vector<double> gonder, shell;
    long gonderRss = 0, shellRss = 0;
    for (int i = 0; i < pairs; ++i) {
        reset();
        const Run g = runMeasured(console, {"gonder"});
        reset();
        const Run s = runMeasured("/bin/sh", QStringList{script} + scriptArguments);
        if (g.exitCode != 0 || s.exitCode != 0 || newestSendState(folder) != "1") {
            std::fprintf(stderr, "run %d failed: gonder %d, script %d\n", i, g.exitCode, s.exitCode);
            std::exit(1);
        }
        gonder.push_back(g.ms);
        shell.push_back(s.ms);
        gonderRss = std::max(gonderRss, g.maxRssKb);
        shellRss = std::max(shellRss, s.maxRssKb);
    }
    const double gm = median(gonder), sm = median(shell);
    std::printf("hand-over, %d pairs: gonder median %.1f ms (peak %.1f MB), script median %.1f ms (peak %.1f MB), "
                "ratio %.2f\n",
                pairs, gm, gonderRss / 1024.0, sm, shellRss / 1024.0, gm / sm);
}

// yazarkasa on a closed ticket through to its receipt marked "1".
void road(int runs)
{
    ServiceFolder f;
    const QString folder = f.dir.path();
    copyConsole(folder);
    QFile::copy(zelta::programPath(appDir(), zelta::ExporterProgram),
                zelta::programPath(folder, zelta::ExporterProgram));
    const QString settings = zelta::settingsFilePath(folder);
    (void)zelta::settings::writeValue("ayar", "uyarisuresi", "0", settings);
    const QString restaurant = QDir(folder).filePath("restaurant");
    const auto closeTicket = [&restaurant] {
        QProcess p;
        p.start(zelta::programPath(ZELTA_APP_DIR, "restaurant-sandbox"),
                {"--folder", restaurant, "close-ticket", "--cash", "40", "--card", "60", "--line", "Lahmacun:100:1"});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    for (const QString &line : closeTicket()) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            (void)zelta::settings::writeValue("ayar", line.left(eq), line.mid(eq + 1), settings);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        if (i > 0)
            closeTicket();
        QElapsedTimer clock;
        clock.start();
        const Run exporter = runMeasured(zelta::programPath(folder, zelta::ExporterProgram), {});
        const QDeadlineTimer deadline(30000);
        while (newestSendState(folder) != "1" && !deadline.hasExpired())
            QThread::usleep(500);
        if (exporter.exitCode != 0 || deadline.hasExpired()) {
            std::fprintf(stderr, "road run %d failed (exporter %d)\n", i, exporter.exitCode);
            std::exit(1);
        }
        if (i > 0) // the first warms the store
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        QThread::msleep(100); // the console ends
    }
    std::printf("road yazarkasa -> receipt \"1\", %d runs: median %.1f ms\n", runs, median(times));
}

// An X display for the first paint: DISPLAY's, or an Xvfb started here
// (ended with the bench).
std::unique_ptr<QProcess> startDisplay()
{
    if (qEnvironmentVariableIsSet("DISPLAY"))
        return nullptr;
    auto xvfb = std::make_unique<QProcess>();
    // Xvfb picks a free display and writes its number on standard output.
    // Without -noreset it resets itself when its last client goes (the
    // probe below), and a connection made meanwhile is refused.
    xvfb->start(QStringLiteral("Xvfb"),
                {"-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp", "-noreset"});
    if (!xvfb->waitForStarted(5000) || !xvfb->waitForReadyRead(10000))
        return nullptr;
    const QByteArray number = xvfb->readLine().trimmed();
    if (number.isEmpty())
        return nullptr;
    qputenv("DISPLAY", ":" + number);
    for (int i = 0; i < 100; ++i) {
        if (Display *probe = XOpenDisplay(nullptr)) {
            XCloseDisplay(probe);
            return xvfb;
        }
        QThread::msleep(50);
    }
    return nullptr;
}

// Waits for the first window mapped on the root of `x` within `timeoutMs`.
bool waitForMap(Display *x, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
                return true;
        }
        pollfd fd{ConnectionNumber(x), POLLIN, 0};
        poll(&fd, 1, 20);
    }
    return false;
}

// The console started for a person (no run mode) until its window is
// mapped, on a folder with the stand-in's credentials and a device.
void firstPaint(int runs)
{
    const std::unique_ptr<QProcess> xvfb = startDisplay();
    Display *x = XOpenDisplay(nullptr);
    if (!x) {
        std::printf("first paint: no X display (set DISPLAY or install Xvfb)\n");
        return;
    }
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, True);
    ServiceFolder f;
    const QString folder = f.dir.path();
    copyConsole(folder);
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        QProcess console;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        console.setProcessEnvironment(env);
        XSync(x, True); // events of earlier runs dropped
        QElapsedTimer clock;
        clock.start();
        console.start(zelta::programPath(folder, zelta::ConsoleProgram), {});
        const bool mapped = waitForMap(x, 30000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        console.kill();
        console.waitForFinished(10000);
        if (!mapped) {
            std::fprintf(stderr, "first paint run %d: no window within 30 s\n", i);
            std::exit(1);
        }
        if (i > 0) // the first warms the caches
            times.push_back(ms);
    }
    XCloseDisplay(x);
    if (xvfb) {
        xvfb->terminate();
        xvfb->waitForFinished(5000);
    }
    std::printf("first paint, %d runs: median %.1f ms (start to the window mapped)\n", runs, median(times));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pairs = qEnvironmentVariableIsSet("BENCH_PAIRS") ? qEnvironmentVariableIntValue("BENCH_PAIRS") : 25;
    handOver(pairs);
    road(qMax(5, pairs / 2));
    firstPaint(qMax(5, pairs / 2));
    return 0;
}
