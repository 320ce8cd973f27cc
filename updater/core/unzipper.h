#pragma once

#include <QString>

#include <functional>

namespace zelta::updater {

// How an extraction ended, from best to worst; the messages collected on the
// way are in Unzipper::lastMessage().
enum class UnzipResult {
    Ok,        // every entry extracted
    Warning,   // some entries skipped (unsafe name, no password)
    Error,     // some entries could not be read or written
    NoArchive, // the archive could not be opened
};

// What a running program's file is renamed to when an archive replaces it,
// its name followed by this ("guncelle-zelta.exe.eski").
inline constexpr char SetAsideSuffix[] = ".eski";

// The file of the program that runs this code; empty without a QCoreApplication.
QString currentProgramFile();

// Unpacks an archive into a folder (on libzip): a few settings and one call,
// extract.
//
// Settings:
//  - zipFileName, extractDir: the archive and the folder it is unpacked into
//    (created when missing);
//  - honorDirectories: true recreates the archive's folders below extractDir,
//    false drops them and puts every file straight into extractDir;
//  - messageLevel: 0 collects every message, 1 warnings and errors only,
//    2 none (see lastMessage).
//
// An entry's name is UTF-8 when the archive marks it so or when it reads as
// UTF-8; any other name is read in the DOS code page of a Turkish Windows
// (857), which its zip tools write. Files are made by their UTF-16 names, so
// every letter lands as it is named on every system.
//
// An existing file is replaced without a question; a file written keeps the
// entry's time and, from a Unix archive, its permission bits. Whatever the
// archive holds, nothing is written outside extractDir:
//  - an entry's name is split at both "/" and "\"; with honorDirectories false
//    only its last component is kept; with true the components "", "." and
//    ".." are dropped;
//  - folders, links and whatever else is not a plain file are skipped, as
//    are names that end up empty, "." or "..", and names holding ":" (a
//    drive or a stream on Windows);
//  - each file is written to a temporary file beside its target and renamed
//    over it only once it was read whole with a correct checksum, so a bad
//    entry or a wrong password never destroys the file it would replace.
//
// Entries that need a password: at the first one, passwordQuestion is asked
// once for the whole extraction; its answer is used for every such entry. An
// empty answer (or no question set) means no password: those entries are
// skipped for the rest of this extraction.
class Unzipper
{
public:
    int messageLevel = 2;
    bool honorDirectories = true;
    QString zipFileName;
    QString extractDir;

    std::function<QString()> passwordQuestion;

    // The running program's own file (by default this program's; empty:
    // none). Windows refuses to write over or delete the file of a program
    // while it runs, but lets it be renamed. So an entry whose target is this
    // file (the same file as the system sees it: on Windows regardless of
    // letter case) first renames it to setAsidePath, replacing an older file
    // of that name, and is then written; when writing fails, the file gets
    // its name back. Once the new file is there, the set-aside file is
    // deleted, which fails while the program still runs from it (Windows): it
    // is left for the next start to delete. Other systems take the same
    // steps, where they all succeed.
    QString runningProgram = currentProgramFile();

    // A non-empty argument replaces zipFileName or extractDir; then the
    // archive is unpacked.
    UnzipResult extract(const QString &zipFile = QString(), const QString &folder = QString());

    // Everything collected during the last extract (see messageLevel).
    QString lastMessage() const { return m_lastMessage; }

    // The path below the extraction folder that an entry named `entryName`
    // is written to; empty when the entry is skipped for its name.
    static QString targetName(const QString &entryName, bool honorDirectories);

    // Where the file `program` is set aside: its name followed by SetAsideSuffix.
    static QString setAsidePath(const QString &program);

private:
    void collect(int level, const QString &text);
    bool isRunningProgram(const QString &path) const;
    bool setRunningProgramAside();

    QString m_lastMessage;
};

} // namespace zelta::updater
