/*
 * Captures a folder tree as a map from relative path to file contents and compares two such maps,
 * listing missing, changed and added paths.
 */
#include "foldersnapshot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace zelta::testing {

FolderSnapshot snapshotFolder(const QString &folder, const QStringList &except)
{
    FolderSnapshot snapshot;
    const QDir root(folder);
    // Hidden and system entries are included, so dot files count too.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString name = root.relativeFilePath(it.filePath());
        // Paths starting with "zelta.log" are skipped, and `except` entries must match the
        // relative path exactly.
        if (name.startsWith(QLatin1String("zelta.log")) || except.contains(name))
            continue;
        if (it.fileInfo().isDir()) {
            // Folders get a fixed marker instead of contents, so an empty folder still shows up.
            snapshot.insert(name, "<klasör>");
            continue;
        }
        QFile file(it.filePath());
        // A file that cannot be opened gets a marker string as its contents.
        snapshot.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<okunamadı>"));
    }
    return snapshot;
}

QString snapshotDifferences(const FolderSnapshot &expected, const FolderSnapshot &actual)
{
    QStringList lines;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            lines << QStringLiteral("missing: %1").arg(it.key());
        else if (actual.value(it.key()) != it.value())
            lines << QStringLiteral("changed: %1 (%2 bytes, expected %3)")
                         .arg(it.key())
                         .arg(actual.value(it.key()).size())
                         .arg(it.value().size());
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            lines << QStringLiteral("added: %1").arg(it.key());
    }
    // Equal snapshots give an empty string.
    return lines.join(QLatin1Char('\n'));
}

} // namespace zelta::testing
