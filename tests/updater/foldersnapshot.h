#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// What an application folder holds, to tell whether an update left it wholly
// old or wholly new: every file below it by its path relative to it ('/'
// between folders), with its content; a folder as "<klasör>".
namespace zelta::testing {

using FolderSnapshot = QMap<QString, QByteArray>;

// The log files (zelta.log*) and the names in `except` are left out.
FolderSnapshot snapshotFolder(const QString &folder, const QStringList &except = {});

// The differences of `actual` from `expected`, one line each (for a failure's
// message); empty when they are the same.
QString snapshotDifferences(const FolderSnapshot &expected, const FolderSnapshot &actual);

} // namespace zelta::testing
