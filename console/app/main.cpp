// The integration console Zelta_POS_Paycell. Run mode "gonder" hands the
// sale over here, without the window library; everything a person sees runs
// in that library (windowentry.h).
#include "apppaths.h"
#include "filesizesignal.h"
#include "diagnosis/commands.h"
#include "handover/gonderrun.h"
#include "log/log.h"
#include "session/consolesession.h"
#include "startup/startup.h"
#include "windowlibrary.h"
#include "windowplugin.h"

#include <QCoreApplication>

#include <optional>

namespace {

// The hand-over of run mode "gonder", with Qt Core alone: the exporter and
// the customer wait for it.
zelta::handover::GonderOutcome handOver(int argc, char *argv[])
{
    QCoreApplication core(argc, argv);
    zelta::startup::startConsoleRun();
    zelta::handover::GonderOutcome outcome;
    {
        zelta::ConsoleSession session(zelta::applicationFolder());
        outcome = zelta::handover::runGonder(session, QDateTime::currentDateTime());
    }
    for (const QString &line : std::as_const(outcome.unattended))
        zelta::handover::reportUnattended(line);
    outcome.unattended.clear();
    // A notice the settings ask not to show opens no window for it.
    if (outcome.notice && !outcome.needsPerson())
        zelta::log::warning(zelta::handover::noticeLogLine(*outcome.notice, false));
    return outcome;
}

// A window that cannot open: the technician reads why in Turkish, in the log
// and (with nobody at the console in run mode "gonder", not then) in a box.
int cannotOpenWindow(const QString &why, const std::optional<zelta::handover::GonderOutcome> &gonder)
{
    if (!gonder)
        zelta::log::start(QLatin1String(zelta::ConsoleProgram), zelta::executableFolder());
    zelta::log::report(zelta::log::Level::Error, why);
    if (!gonder)
        zelta::showBoxWithoutQt(QStringLiteral("Zelta POS Paycell"), why);
    return gonder ? int(gonder->exit) : int(zelta::startup::GonderExit::CannotRun);
}

} // namespace

int main(int argc, char *argv[])
{
    zelta::ignoreFileSizeSignal();
    zelta::useOwnPluginFolders();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The technician's commands (tani, destek) print and end, without a window.
    if (const std::optional<int> command = zelta::diagnosis::runCommand(argc, argv, arguments))
        return *command;
    const zelta::startup::RunMode mode = zelta::startup::runModeOf(arguments);

    // Only an outcome of "gonder" that needs a person (a notice, or nothing
    // to send) opens the window afterwards.
    std::optional<zelta::handover::GonderOutcome> gonder;
    if (mode == zelta::startup::RunMode::Gonder) {
        gonder = handOver(argc, argv);
        if (!gonder->needsPerson())
            return int(gonder->exit);
    }

    // Without its window plugin Qt would end the program with an English
    // box of its own.
    if (const std::optional<QString> missing = zelta::missingWindowPlugin(argc, argv))
        return cannotOpenWindow(*missing, gonder);
    const zelta::Result<int> window = zelta::console::runWindow(argc, argv, mode, gonder ? &*gonder : nullptr);
    return window ? *window : cannotOpenWindow(window.error(), gonder);
}
