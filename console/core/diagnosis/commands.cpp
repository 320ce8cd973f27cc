#include "commands.h"

#include "apppaths.h"
#include "diagnosis.h"
#include "log/log.h"
#include "qtturkish.h"
#include "startup/startup.h"
#include "supportbundle.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace zelta::diagnosis {
namespace {

// TANI, printed and logged one finding a line.
Outcome diagnose(const QString &appFolder, QString *text)
{
    const Outcome outcome = runAll(allChecks(), Environment::of(appFolder));
    *text = reportText(outcome, appFolder, QDateTime::currentDateTime());
    log::printToStandardOutput(*text);
    logFindings(outcome.findings);
    return outcome;
}

// Ends the program: at once when a check given up at the deadline still
// runs (its thread cannot be waited for).
int ending(int status)
{
    if (checksStillRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace

std::optional<int> runCommand(int argc, char *argv[], const QStringList &arguments)
{
    const QString command = arguments.value(0);
    if (command != QLatin1String("tani") && command != QLatin1String("destek"))
        return std::nullopt;
    QCoreApplication core(argc, argv);
    startup::startConsoleRun();
    const QString appFolder = applicationFolder();
    // Qt's own words in the findings (a database driver's error) in Turkish,
    // as the window shows them.
    useTurkishForQt(appFolder);
    QString text;
    const Outcome outcome = diagnose(appFolder, &text);
    if (command == QLatin1String("tani"))
        return ending(outcome.passed() ? 0 : 1);

    const QString folder = arguments.size() > 1 ? QDir(arguments.at(1)).absolutePath() : appFolder;
    const Result<QString> written = writeBundle(appFolder, folder, text, QDateTime::currentDateTime());
    if (!written) {
        log::report(log::Level::Error, written.error());
        return ending(1);
    }
    log::info(QStringLiteral("DESTEK PAKETİ yazıldı: %1").arg(QDir::toNativeSeparators(*written)));
    log::printToStandardOutput(QStringLiteral("DESTEK PAKETİ: %1\n").arg(QDir::toNativeSeparators(*written)));
    return ending(0);
}

} // namespace zelta::diagnosis
