// One download by the updater's Download, as a process of its own, so that
// its peak memory can be read: bench-download-client <url> <file>.
// Prints "<milliseconds> <peak resident KiB>" and ends with 0 when the
// transfer finished.
#include "download.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// VmHWM of /proc/self/status (Linux); the resource usage's maximum elsewhere.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#else
    return -1;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench-download-client <url> <file>\n");
        return 2;
    }
    using zelta::updater::Download;
    Download download;
    QObject::connect(&download, &Download::finished, &app, &QCoreApplication::quit);
    QObject::connect(&download, &Download::failed, &app, [&app](const QString &reason) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        app.quit();
    });
    QElapsedTimer clock;
    clock.start();
    download.start(args.at(1), args.at(2));
    if (download.state() == Download::State::Running)
        QCoreApplication::exec();
    std::printf("%lld %ld\n", static_cast<long long>(clock.elapsed()), peakResidentKiB());
    return download.state() == Download::State::Finished ? 0 : 1;
}
