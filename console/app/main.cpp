// The integration console Zelta_POS_Paycell.
#include "apppaths.h"
#include "log/log.h"
#include "updaterecovery.h"
#include "windowplugin.h"
#include "paycellwindow.h"
#include "startup/startup.h"

#include <QApplication>

#include <cstring>

int main(int argc, char *argv[])
{
    if (const std::optional<QString> missing = zelta::missingWindowPlugin(argc, argv)) {
        zelta::log::start(QLatin1String(zelta::ConsoleProgram), zelta::programFolderBeforeStart(argc, argv));
        zelta::log::report(zelta::log::Level::Error, *missing);
        // Run mode "gonder" has nobody at the console to answer a box.
        if (argc < 2 || std::strcmp(argv[1], "gonder") != 0)
            zelta::showBoxWithoutQt(QStringLiteral("Zelta POS Paycell"), *missing);
        return int(zelta::startup::GonderExit::CannotRun);
    }
    QApplication app(argc, argv);
    zelta::log::startProgram(QLatin1String(zelta::ConsoleProgram), zelta::applicationFolder());
    // An update killed halfway is undone (or its console given back) first.
    if (const zelta::Status recovered = zelta::recoverFromInterruptedUpdate(); !recovered)
        zelta::log::error(recovered.error());
    const zelta::startup::RunMode mode = zelta::startup::runModeOf(QApplication::arguments().mid(1));

    zelta::gui::PaycellWindow window(zelta::applicationFolder(), mode);
    QObject::connect(&window, &zelta::gui::PaycellWindow::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // In run mode "gonder" nobody is at the console: these lines tell an
    // installer why a receipt was not sent.
    QObject::connect(&window, &zelta::gui::PaycellWindow::unattendedMessage,
                     [](const QString &text) { zelta::log::report(zelta::log::Level::Error, text); });
    // Shows the window before its first request, outside run mode "gonder";
    // there it shows it only when there was nothing to send, or a notice
    // when the sale did not reach the device.
    window.start();
    if (window.hasEnded())
        return window.exitCode();
    const int loopExit = QApplication::exec();
    return loopExit != 0 ? loopExit : window.exitCode();
}
