/*
 * Checks, before Qt starts, that the Windows platform plugin lies beside the executable, and shows
 * an error box through the Windows API where Qt cannot; on other systems both do nothing.
 */
#include "windowplugin.h"

#include "apppaths.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zelta {

std::optional<QString> missingWindowPlugin(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    for (int i = 1; i < argc; ++i) {
        // An argument exactly "-platform" means another plugin is named, so the check is skipped.
        if (std::strcmp(argv[i], "-platform") == 0)
            return std::nullopt;
    }
    const QString plugin = QStringLiteral("platforms/qwindows.dll");
    const QString beside = QDir(executableFolder()).filePath(plugin);
    // Only the program's own folder: see useOwnPluginFolders.
    if (QFileInfo::exists(beside))
        return std::nullopt;
    return QStringLiteral("Pencere eklentisi %1 bulunamadı; program açılamıyor. %2")
        .arg(QDir::toNativeSeparators(beside), QString::fromUtf8(ReinstallAdvice));
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return std::nullopt;
#endif
}

void showBoxWithoutQt(const QString &title, const QString &text)
{
#ifdef Q_OS_WIN
    // QString's UTF-16 data ends in a zero and matches wchar_t on Windows, so it is passed
    // directly; with no owner window, MB_TOPMOST keeps the box in front.
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.utf16()),
                reinterpret_cast<const wchar_t *>(title.utf16()), MB_OK | MB_ICONERROR | MB_TOPMOST);
#else
    Q_UNUSED(title);
    Q_UNUSED(text);
#endif
}

} // namespace zelta
