/*
 * Finds the window library beside the program, opens it, and checks that it exports both entry
 * functions and reports the program's own version. It then hands the run to the library and
 * returns its exit status. Every failure comes back as a message for the technician that ends in
 * the reinstall advice.
 */
#include "windowlibrary.h"

#include "apppaths.h"
#include "version.h"
#include "windowentry.h"
#include "windowplugin.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace zelta::console {

Result<int> runWindow(int argc, char **argv, startup::RunMode mode, const handover::GonderOutcome *gonder)
{
    const QString path = windowLibraryPath(executableFolder());
    const QString shown = QDir::toNativeSeparators(path);
    const QString reinstall = QString::fromUtf8(ReinstallAdvice);
    if (!QFileInfo::exists(path))
        return failure(
            QStringLiteral("Pencere kitaplığı %1 bulunamadı; program penceresini açamıyor. %2").arg(shown, reinstall));
    // Never unloaded: the window's Qt plugins stay loaded until the program
    // ends.
    QLibrary library(path);
    if (!library.load())
        return failure(QStringLiteral("Pencere kitaplığı %1 açılamadı; program penceresini açamıyor. %2 (%3)")
                           .arg(shown, reinstall, library.errorString()));
    const auto version = reinterpret_cast<WindowVersionFunction>(library.resolve(WindowVersionSymbol));
    const auto run = reinterpret_cast<RunWindowFunction>(library.resolve(RunWindowSymbol));
    // A library that lacks either symbol is treated as a file that does not belong to this
    // program, not as a damaged one.
    if (!version || !run)
        return failure(QStringLiteral("%1 bu programın pencere kitaplığı değil. %2").arg(shown, reinstall));
    const QString libraryVersion = QString::fromLatin1(version());
    const QString programVersion = productVersion().toString();
    // The comparison is exact text, so "1.4.2" against "1.4.3" refuses to run.
    if (libraryVersion != programVersion)
        return failure(QStringLiteral("Pencere kitaplığı %1 sürüm %2, program sürüm %3; birlikte çalışmazlar. %4")
                           .arg(shown, libraryVersion, programVersion, reinstall));
    // The library logs Qt's messages itself, into the same file.
    qInstallMessageHandler(nullptr);
    // The mode crosses the C boundary as a plain int, and the library turns it back into a
    // RunMode.
    return run(argc, argv, int(mode), gonder);
}

} // namespace zelta::console
