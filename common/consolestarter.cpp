/*
 * Builds the console's path from the folder, checks that a file is there, then launches it
 * detached with the given arguments in that folder. Failures come back as a Status that names the
 * path with native separators.
 */
#include "consolestarter.h"

#include "apppaths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace zelta {

Status startConsoleDetached(const QString &applicationFolder, const QStringList &arguments, const QString &whenMissing)
{
    const QString program = programPath(applicationFolder, QLatin1String(ConsoleProgram));
    const QString shown = QDir::toNativeSeparators(program);
    if (!QFileInfo(program).isFile()) {
        const QString missing = QStringLiteral("konsol %1 bulunamadı").arg(shown);
        return failure(whenMissing.isEmpty() ? missing : QStringLiteral("%1; %2").arg(missing, whenMissing));
    }
    QProcess console;
    console.setProgram(program);
    console.setArguments(arguments);
    console.setWorkingDirectory(applicationFolder);
#ifndef Q_OS_WIN
    console.setStandardInputFile(QProcess::nullDevice());
    console.setStandardOutputFile(QProcess::nullDevice());
    console.setStandardErrorFile(QProcess::nullDevice());
#else
    console.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *startArguments) {
        // Windows uses wShowWindow only when STARTF_USESHOWWINDOW is set, so the flag must
        // accompany the minimised state.
        startArguments->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        startArguments->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
    });
#endif
    // The detached child is not tied to this QProcess object, so the console keeps running after
    // it is destroyed.
    if (!console.startDetached())
        return failure(QStringLiteral("konsol %1 başlatılamadı: %2").arg(shown, console.errorString()));
    return {};
}

} // namespace zelta
