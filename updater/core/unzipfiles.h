#pragma once

#include <QString>

#include <functional>

// The unzip class of the updater: a set of properties and one call, Unzip,
// that unpacks an archive into a folder. The library underneath is libzip.
//
// Properties honoured by Unzip:
//  - ZipFileName, ExtractDir: the archive and the folder it is unpacked into
//    (created when missing);
//  - HonorDirectories: true recreates the archive's folders below ExtractDir,
//    false drops them and puts every file straight into ExtractDir;
//  - OverWriteFiles: an existing file is replaced without a question; when
//    false, PromptOverwrite asks ReplaceQuestion, otherwise the file is kept;
//  - ExtractNewer: only entries newer than the file they replace, or with no
//    file yet; ExtractOnlyNewer: only entries newer than an existing file;
//  - SpaceToUnderScore: blanks in file names become "_";
//  - TestZip: every entry is read and checked, nothing is written;
//  - MessageLevel: 0 collects every message, 1 warnings and errors only,
//    2 none (see GetLastMessage).
// Kept with the set but not used by this library (no listing, comment,
// console-output, text-conversion or privilege modes): WriteToStdOut,
// ExtractList, DisplayComment, ConvertCRtoCRLF, Verbose, CaseSensitive,
// Privilege.
//
// Whatever the archive holds, nothing is written outside ExtractDir:
//  - an entry's name is split at both "/" and "\"; with HonorDirectories false
//    only its last component is kept; with true the components "", "." and
//    ".." are dropped;
//  - folders, links and whatever else is not a plain file are skipped, as
//    are names that end up empty, "." or "..", and names holding ":" (a
//    drive or a stream on Windows);
//  - each file is written to a temporary file beside its target and renamed
//    over it only once it was read whole with a correct checksum, so a bad
//    entry or a wrong password never destroys the file it would replace.
//
// Entries that need a password: at the first one, PasswordQuestion is asked
// once for the whole extraction; its answer is used for every such entry. An
// empty answer (or no question set) means no password: those entries are
// skipped for the rest of this extraction.
class CGUnzipFiles
{
public:
    enum Result {
        Ok = 0,        // every entry extracted (or tested)
        Warning = 1,   // some entries skipped (unsafe name, no password, kept file)
        Error = 2,     // some entries could not be read or written
        NoArchive = 9, // the archive could not be opened
    };

    enum class ReplaceAnswer { Replace, Keep, ReplaceNone };

    bool ExtractOnlyNewer = false;
    bool SpaceToUnderScore = false;
    bool PromptOverwrite = false;
    int MessageLevel = 2;
    bool WriteToStdOut = false;
    bool TestZip = false;
    int ExtractList = 0;
    bool ExtractNewer = false;
    bool DisplayComment = false;
    bool HonorDirectories = true;
    bool OverWriteFiles = true;
    bool ConvertCRtoCRLF = false;
    bool Verbose = false;
    bool CaseSensitive = true;
    int Privilege = 0;
    QString ZipFileName;
    QString ExtractDir;

    std::function<QString()> PasswordQuestion;
    std::function<ReplaceAnswer(const QString &fileName)> ReplaceQuestion;

    // A non-empty argument replaces ZipFileName or ExtractDir; then the
    // archive is unpacked. Returns a Result.
    int Unzip(const QString &sZipFileName, const QString &sExtractDir);

    // Everything collected during the last Unzip (see MessageLevel).
    QString GetLastMessage() const { return m_lastMessage; }

    // The path below the extraction folder that an entry named `entryName`
    // is written to; empty when the entry is skipped for its name.
    static QString TargetName(const QString &entryName, bool honorDirectories);

private:
    void print(int level, const QString &text);

    QString m_lastMessage;
};
