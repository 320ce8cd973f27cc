// The integration console Zelta_POS_Paycell.
#include "apppaths.h"
#include "handover/gonderrun.h"
#include "log/log.h"
#include "paycellwindow.h"
#include "session/consolesession.h"
#include "startup/startup.h"
#include "updaterecovery.h"
#include "windowplugin.h"

#include <QApplication>
#include <QCoreApplication>

#include <optional>

namespace {

// The log and what an update killed halfway left: the first steps of every
// run mode.
void startProgram()
{
    zelta::log::startProgram(QLatin1String(zelta::ConsoleProgram), zelta::applicationFolder());
    // An update killed halfway is undone (or its console given back) first.
    if (const zelta::Status recovered = zelta::recoverFromInterruptedUpdate(); !recovered)
        zelta::log::error(recovered.error());
}

// In run mode "gonder" nobody is at the console: these lines tell an
// installer why a receipt was not sent.
void reportUnattended(const QString &text)
{
    zelta::log::report(zelta::log::Level::Error, text);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const zelta::startup::RunMode mode = zelta::startup::runModeOf(arguments);

    // Run mode "gonder" hands the sale over without a window, a font or a
    // platform plugin: the exporter and the customer wait for it. Only an
    // outcome that needs a person (a notice, or nothing to send) builds the
    // window afterwards.
    std::optional<zelta::handover::GonderOutcome> gonder;
    if (mode == zelta::startup::RunMode::Gonder) {
        QCoreApplication core(argc, argv);
        startProgram();
        {
            zelta::ConsoleSession session(zelta::applicationFolder());
            gonder = zelta::handover::runGonder(session, QDateTime::currentDateTime());
        }
        for (const QString &line : std::as_const(gonder->unattended))
            reportUnattended(line);
        gonder->unattended.clear();
        if (!gonder->needsPerson())
            return int(gonder->exit);
    }

    // Without its window plugin Qt would end the program with an English
    // box of its own: the technician reads why in Turkish instead.
    if (const std::optional<QString> missing = zelta::missingWindowPlugin(argc, argv)) {
        zelta::log::start(QLatin1String(zelta::ConsoleProgram), zelta::executableFolder());
        zelta::log::report(zelta::log::Level::Error, *missing);
        // Run mode "gonder" has nobody at the console to answer a box.
        if (!gonder)
            zelta::showBoxWithoutQt(QStringLiteral("Zelta POS Paycell"), *missing);
        return gonder ? int(gonder->exit) : int(zelta::startup::GonderExit::CannotRun);
    }
    QApplication app(argc, argv);
    if (!gonder)
        startProgram();
    zelta::gui::PaycellWindow window(zelta::applicationFolder(), mode);
    QObject::connect(&window, &zelta::gui::PaycellWindow::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&window, &zelta::gui::PaycellWindow::unattendedMessage, &reportUnattended);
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
