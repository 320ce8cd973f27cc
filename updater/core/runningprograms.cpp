/*
 * Tells whether any process runs a given program file. On Windows it walks a Toolhelp snapshot of
 * all processes and compares image paths, with imageOf asking one process for its path. Elsewhere
 * it reads the exe link of each numbered folder under /proc.
 */
#include "runningprograms.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <tlhelp32.h>
#endif

namespace zelta::updater {

#ifdef Q_OS_WIN

namespace {

// The file a process runs, by its id; empty when it cannot be asked.
QString imageOf(DWORD processId)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return {};
    // 32768 wide characters hold the longest extended-length Windows path. size goes in as the
    // capacity and comes back as the number of characters written, without the terminator.
    wchar_t buffer[32768];
    DWORD size = DWORD(std::size(buffer));
    const bool named = QueryFullProcessImageNameW(process, 0, buffer, &size);
    CloseHandle(process);
    return named ? QString::fromWCharArray(buffer, int(size)) : QString();
}

} // namespace

bool programRunning(const QString &path)
{
    // The image name comes back as a full path with backslashes, so the wanted path is made
    // absolute and native to compare with it.
    const QString wanted = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const QString fileName = QFileInfo(path).fileName();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    // The loop stops as soon as found is set, so the first match ends the search.
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        // The file name first: asking every process for its image is slow.
        if (QString::fromWCharArray(entry.szExeFile).compare(fileName, Qt::CaseInsensitive) == 0)
            found = imageOf(entry.th32ProcessID).compare(wanted, Qt::CaseInsensitive) == 0;
    }
    CloseHandle(snapshot);
    return found;
}

#else

bool programRunning(const QString &path)
{
    // canonicalFilePath resolves links the way the /proc exe link target is resolved, and it is
    // empty for a missing file.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    if (wanted.isEmpty())
        return false;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &process : processes) {
        bool number = false;
        // Folders of /proc whose names are not numbers are not processes. An exe link this user
        // may not read gives an empty target that never matches.
        process.toUInt(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(process)).symLinkTarget() == wanted)
            return true;
    }
    return false;
}

#endif

} // namespace zelta::updater
