#pragma once

#include "result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct zip;      // libzip's zip_t
struct zip_file; // libzip's zip_file_t
struct zip_stat; // libzip's zip_stat_t

namespace zelta::updater {

// How an extraction ended, from best to worst; the messages collected on the
// way are in Unzipper::lastMessage().
enum class UnzipResult {
    Ok,        // every entry extracted
    Warning,   // some entries skipped for their names (see skippedUnusable)
    Error,     // some entries could not be read or written
    Refused,   // over a bound (size, ratio, free space) or encrypted: nothing written
    NoArchive, // the archive could not be opened
};

// What an extraction hands back: when it ran through, Ok or Warning; when it
// failed, its kind (Error, Refused or NoArchive) and the first problem in one
// line for a person (Turkish).
using Extraction = Result<UnzipResult, UnzipResult>;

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
// (any letter case; "*" at the end: any name that starts so) are never
// written: such entries are skipped and listed in skippedProtected(). They are
// looked for in protectedFolder (extractDir when empty): a folder that the
// files are unpacked for, when they are unpacked elsewhere first.
//
// Before anything is written, the archive is planned (plan()): the sizes its
// entries declare must add up to at most maxTotalSize and fit the free space
// of extractDir, no entry above RatioCheckSize may declare more than
// maxRatio times its packed size (a zip bomb), and no entry may be encrypted
// (an update is signed, never protected by a password nobody at a till
// knows); otherwise the extraction is Refused. While unpacking, an entry that
// yields more bytes than it declared is an error and its file is not written.
//
// Whatever the archive holds, nothing is written outside extractDir:
//  - an entry's name is split at both "/" and "\"; with honorDirectories false
//    only its last component is kept; with true the components "", "." and
//    ".." are dropped;
//  - folders, links and whatever else is not a plain file are skipped;
//  - names that Windows cannot hold are skipped as unusable (listed in
//    skippedUnusable()): those that end up empty, "." or "..", hold a
//    character below 32 or one of <>:"|?* (":" would name a drive or a
//    stream), end in a dot or a blank (which Windows drops, so that
//    "Mfd.dll." would reach Mfd.dll), or are a device name (CON, PRN, AUX,
//    NUL, COM1 to COM9, LPT1 to LPT9, with any extension);
//  - each file is written to a temporary file beside its target and renamed
//    over it only once it was read whole with a correct checksum, so a bad
//    entry never destroys the file it would replace.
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

    qint64 maxTotalSize = DefaultMaxTotalSize;
    qint64 maxRatio = DefaultMaxRatio;
    QStringList protectedNames;
    QString protectedFolder;
    QStringList programNames;
    // The bytes free on the disk of a folder (by default from the system; -1:
    // unknown, not checked).
    std::function<qint64(const QString &)> freeSpace;

    // What the archive would write: the target names below extractDir of the
    // entries that would be written (in the archive's order; a name given
    // twice is written twice, the later entry last), each with the size it
    // declares, and the sum of those sizes.
    struct Plan
    {
        struct File
        {
            QString target;
            qint64 size = 0;
        };
        QList<File> files;
        qint64 totalSize = 0;
        QStringList targets() const;
    };
    // Reads zipFileName's directory and checks the bounds above; writes
    // nothing. The failure's text is for a person (Turkish), its kind says
    // whether the archive could not be opened (NoArchive) or is over a bound
    // (Refused).
    Result<Plan, UnzipResult> plan();

    // A non-empty argument replaces zipFileName or extractDir; then the
    // archive is unpacked. An entry that cannot be read or written does not
    // stop the others: the extraction fails (Error) once every entry was
    // tried.
    Extraction extract(const QString &zipFile = QString(), const QString &folder = QString());

    // Everything collected during the last extract (see messageLevel).
    QString lastMessage() const { return m_lastMessage; }
    // The protected entries the last extract skipped, by target name.
    QStringList skippedProtected() const { return m_skippedProtected; }
    // The entries the last extract skipped for their names, by entry name.
    QStringList skippedUnusable() const { return m_skippedUnusable; }

    // The content of the file the archive would write as `target` (the last
    // entry of that name, as extract writes it), read whole when it is at most
    // `limit` bytes; nothing when no entry would write it. Fails when the
    // archive or the entry cannot be read or the entry is larger.
    Result<std::optional<QByteArray>> readFile(const QString &target, qint64 limit);

    // The path below the extraction folder that an entry named `entryName`
    // is written to; empty when the entry is skipped for its name.
    static QString targetName(const QString &entryName, bool honorDirectories);

private:
    void collect(int level, const QString &text);
    bool isProtected(const QString &path) const;
    bool isProgram(const QString &target) const;
    // Unpacks every entry of the open `archive` below the folder `dir`.
    Extraction extractEntries(zip *archive, const QString &dir);
    // Unpacks the entry at `index`, or skips it for what it is or for its
    // name (Ok or Warning); fails (Error) when it cannot be read or written.
    Extraction extractEntry(zip *archive, quint64 index, const QString &dir);
    // Writes the plain file entry at `index` (named `name`, described by
    // `stat`) as `target` at `path`, with its time and mode.
    Status unpackEntry(zip *archive, quint64 index, const zip_stat &stat, const QString &name, const QString &target,
                       const QString &path);
    // Writes the open `entry` (named `name`, declaring `declared` bytes) to
    // `path`, the file of `target`; the failure is the problem for a person,
    // after its message was collected.
    Status writeEntry(zip_file *entry, const QString &name, const QString &target, const QString &path,
                      quint64 declared);

    QString m_lastMessage;
    QStringList m_skippedProtected;
    QStringList m_skippedUnusable;
};

} // namespace zelta::updater
