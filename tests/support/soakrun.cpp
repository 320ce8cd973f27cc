#include "soakrun.h"

#include <QDir>
#include <QFileInfo>

namespace zelta::testing {

// An unset variable, or text such as "abc", leaves ok false and gives `fallback`.
int envNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

int runningCount(const QString &path)
{
    int count = 0;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Only numeric /proc entries are processes; each one counts when its exe link resolves to the
    // same canonical path.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == canonical)
            ++count;
    }
    return count;
}

} // namespace zelta::testing
