#pragma once

#include "result.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace zelta::updater {

// How an extraction ended, from best to worst; the messages collected on the
// way are in Unzipper::lastMessage().
enum class UnzipResult {
    Ok,        // every entry extracted
    Warning,   // some entries skipped (unsafe name, no password)
    Error,     // some entries could not be read or written
    Refused,   // over a bound (size, ratio, free space): nothing written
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
// entry's time. Its mode never comes from the archive: on Unix a file named
// in programNames gets 0755, every other 0644 (an archive made on Windows has
// no mode bits, one made elsewhere may ask for 0777). Names in protectedNames
// (any letter case: the settings file, the store, the logs) are never
// written: such entries are skipped and listed in skippedProtected().
//
// Before anything is written, the archive is planned (plan()): the sizes its
// entries declare must add up to at most maxTotalSize and fit the free space
// of extractDir, and no entry above RatioCheckSize may declare more than
// maxRatio times its packed size (a zip bomb); otherwise the extraction is
// Refused. While unpacking, an entry that yields more bytes than it declared
// is an error and its file is not written.
//
// Whatever the archive holds, nothing is written outside extractDir:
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
    static constexpr qint64 DefaultMaxTotalSize = 1024LL * 1024 * 1024;
    static constexpr qint64 DefaultMaxRatio = 100;
    static constexpr qint64 RatioCheckSize = 1024 * 1024;

    int messageLevel = 2;
    bool honorDirectories = true;
    QString zipFileName;
    QString extractDir;

    std::function<QString()> passwordQuestion;

    qint64 maxTotalSize = DefaultMaxTotalSize;
    qint64 maxRatio = DefaultMaxRatio;
    QStringList protectedNames;
    QStringList programNames;
    // The bytes free on the disk of a folder (by default from the system; -1:
    // unknown, not checked).
    std::function<qint64(const QString &)> freeSpace;

    // What the archive would write: the target names below extractDir of the
    // entries that would be written, and the sum of their declared sizes.
    struct Plan
    {
        QStringList targets;
        qint64 totalSize = 0;
    };
    // Reads zipFileName's directory and checks the bounds above; writes
    // nothing. The failure's text is for a person (Turkish), its kind says
    // whether the archive could not be opened (NoArchive) or is over a bound
    // (Refused).
    Result<Plan, UnzipResult> plan();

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
    // The first problem of the last extract in one line for a person
    // (Turkish); empty when there was none.
    QString problem() const { return m_problem; }
    // The protected entries the last extract skipped, by target name.
    QStringList skippedProtected() const { return m_skippedProtected; }

    // The path below the extraction folder that an entry named `entryName`
    // is written to; empty when the entry is skipped for its name.
    static QString targetName(const QString &entryName, bool honorDirectories);

    // Where the file `program` is set aside: its name followed by SetAsideSuffix.
    static QString setAsidePath(const QString &program);

private:
    void collect(int level, const QString &text);
    void noteProblem(const QString &text);
    bool isProtected(const QString &path) const;
    bool isProgram(const QString &target) const;
    bool isRunningProgram(const QString &path) const;
    bool setRunningProgramAside();

    QString m_lastMessage;
    QString m_problem;
    QStringList m_skippedProtected;
};

} // namespace zelta::updater
