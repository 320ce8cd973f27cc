// The console's window library zelta-pencere (see windowentry.h).
#include "apppaths.h"
#include "log/log.h"
#include "paycellwindow.h"
#include "qtturkish.h"
#include "startup/startup.h"
#include "version.h"
#include "windowentry.h"

#include <QApplication>

namespace {

// The library keeps a log of its own: after a run of "gonder" the program
// started the log and read the credentials, and this side is told of both
// again, before Qt's window system starts and may have something to say.
void continueLog(const zelta::handover::GonderOutcome &gonder)
{
    zelta::log::start(QLatin1String(zelta::ConsoleProgram), zelta::executableFolder());
    for (const QString &secret : {gonder.fields.apiKey, gonder.fields.secretKey, gonder.fields.token})
        zelta::log::addSecret(secret);
}

} // namespace

extern "C" Q_DECL_EXPORT const char *zeltaWindowVersion()
{
    static const QByteArray version = zelta::productVersion().toString().toLatin1();
    return version.constData();
}

extern "C" Q_DECL_EXPORT int zeltaRunWindow(int argc, char **argv, int runMode,
                                            const zelta::handover::GonderOutcome *gonder)
{
    const auto mode = zelta::startup::RunMode(runMode);
    if (gonder)
        continueLog(*gonder);
    QApplication app(argc, argv);
    if (!gonder)
        zelta::startup::startConsoleRun();
    zelta::useTurkishForQt(zelta::applicationFolder());
    zelta::gui::PaycellWindow window(zelta::applicationFolder(), mode);
    QObject::connect(&window, &zelta::gui::PaycellWindow::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&window, &zelta::gui::PaycellWindow::unattendedMessage, &zelta::handover::reportUnattended);
    if (gonder) {
        window.showGonderOutcome(*gonder);
    } else if (mode == zelta::startup::RunMode::Uyari) {
        const QStringList all = QApplication::arguments();
        window.showNoticeOnly({QStringLiteral("-"), all.value(3), all.value(2)});
    } else {
        // Shows the window before its first request.
        window.start();
    }
    if (window.hasEnded())
        return window.exitCode();
    const int loopExit = QApplication::exec();
    return loopExit != 0 ? loopExit : window.exitCode();
}
