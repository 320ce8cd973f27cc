#include "stagedupdate.h"

#include "apppaths.h"
#include "updaterecovery.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zelta {

namespace {

constexpr char JournalHeader[] = "zelta-guncelleme 1";
// A journal line: whether the name replaces a file ("var": there is one;
// "yok": there is none), a tab, the name.
constexpr char Replaces[] = "var";
constexpr char Adds[] = "yok";

struct Item
{
    QString name;
    bool replaces = false;
};

// A file or a link (even one that leads nowhere) at `path`.
bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Renames `from` to `to` in one call of the system, never a copy
// (QFile::rename copies when a rename fails, which a full disk could cut
// short). `to` must not exist unless `replacing`: then it is replaced in
// that one call, so that a program looking for `to` finds the old file or
// the new one, never none.
Status moveFile(const QString &from, const QString &to, bool replacing)
{
    if (!replacing && present(to))
        return failure(QStringLiteral("%1 taşınamadı: %2 zaten var").arg(from, to));
#ifdef Q_OS_WIN
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
    const bool moved = MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                                   reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()), flags);
#else
    const bool moved = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
    if (!moved)
        return failure(QStringLiteral("%1 taşınamadı: %2").arg(from, qt_error_string()));
    return {};
}

Status renameFile(const QString &from, const QString &to)
{
    return moveFile(from, to, false);
}

Status replaceFile(const QString &from, const QString &to)
{
    return moveFile(from, to, true);
}

// A copy of `from` at `to`, which appears there only whole (QSaveFile writes
// a temporary file, syncs it and renames it): a kill in the middle leaves no
// half file under the name.
Status copyWhole(const QString &from, const QString &to)
{
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return failure(
            QStringLiteral("%1 kopyalanamadı: %2").arg(from, in.isOpen() ? out.errorString() : in.errorString()));
    out.setPermissions(in.permissions());
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1024 * 1024);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return failure(QStringLiteral("%1 kopyalanamadı: %2").arg(from, out.errorString()));
        }
    }
    if (!out.flush() || !out.commit())
        return failure(QStringLiteral("%1 kopyalanamadı: %2").arg(from, out.errorString()));
    return {};
}

// Keeps the file at `target` under the name `aside` too, without taking it
// from its place: a second name for the same file (a hard link), or a whole
// copy where the file system has no links.
Status keepAside(const QString &target, const QString &aside)
{
    if (present(aside))
        return failure(QStringLiteral("%1 kenara alınamadı: %2 zaten var").arg(target, aside));
#ifdef Q_OS_WIN
    // A file another program holds open without letting it be deleted cannot
    // be replaced; nor could its second name be removed again when the move
    // is taken back. Found before the second name is made.
    const HANDLE held = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return failure(QStringLiteral("%1 taşınamadı: başka bir program dosyayı açık tutuyor (Windows hatası %2)")
                           .arg(QDir::toNativeSeparators(target))
                           .arg(GetLastError()));
    CloseHandle(held);
    const bool linked =
        CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(aside).utf16()),
                        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()), nullptr);
#else
    const bool linked = ::link(QFile::encodeName(target).constData(), QFile::encodeName(aside).constData()) == 0;
#endif
    return linked ? Status() : copyWhole(target, aside);
}

// Whether the two files hold the same bytes (two names of one file do).
bool sameContent(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        if (first.read(1024 * 1024) != second.read(1024 * 1024))
            return false;
    }
    return true;
}

// Puts the staged file in the place of the one it replaces, which is kept
// aside already: one rename over it. Windows refuses that over the file of a
// running program (the updater itself, its libraries); that file is renamed
// out of the way first (Windows allows it), so only a name whose program
// runs at that moment is missing for the moment between the two renames.
Status replaceInPlace(const QString &staged, const QString &target, const QString &aside)
{
    const Status replaced = replaceFile(staged, target);
#ifdef Q_OS_WIN
    if (!replaced) {
        if (const Status out = renameFile(target, aside + QLatin1String(".calisiyor")); !out)
            return out;
        return renameFile(staged, target);
    }
#else
    Q_UNUSED(aside);
#endif
    return replaced;
}

// Makes the renames inside `folder` reach the disk before what follows
// (POSIX; NTFS keeps its metadata changes in order by itself).
void syncFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

bool usableName(const QString &name)
{
    static const QString forbidden = QStringLiteral("/\\\t\r\n");
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return forbidden.contains(c); });
}

Status writeJournal(const QString &path, const QList<Item> &items)
{
    QByteArray text = QByteArray(JournalHeader) + '\n';
    for (const Item &item : items)
        text += QByteArray(item.replaces ? Replaces : Adds) + '\t' + item.name.toUtf8() + '\n';
    QSaveFile file(path);
    // flush() before commit(): a write the buffer took in but the disk
    // refused (a full disk) shows there, and commit() then never renames.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush() || !file.commit())
        return failure(QStringLiteral("güncelleme günlüğü yazılamadı: %1").arg(file.errorString()));
    return {};
}

Result<QList<Item>> readJournal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("güncelleme günlüğü okunamadı: %1").arg(file.errorString()));
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.value(0) != JournalHeader)
        return failure(QStringLiteral("güncelleme günlüğü okunamadı: %1 bu programın günlüğü değil").arg(path));
    QList<Item> items;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty())
            continue;
        const qsizetype tab = lines.at(i).indexOf('\t');
        const QByteArray kind = lines.at(i).left(tab);
        const QString name = QString::fromUtf8(lines.at(i).mid(tab + 1));
        if (tab < 0 || (kind != Replaces && kind != Adds) || !usableName(name))
            return failure(QStringLiteral("güncelleme günlüğü okunamadı: %1. satırı bozuk").arg(i + 1));
        items.append(Item{name, kind == Replaces});
    }
    return items;
}

// Takes back whatever part of the move of `items` was done, the last name
// first: the file kept aside for a replaced name goes back over what is in
// its place (one rename: the name is never missing), and a name the update
// added goes back into the staging folder (moved, not deleted: Windows moves
// the file of a running program, but will not delete it). Every step looks
// at what is on disk, so the undo may itself be interrupted and run again.
Status undo(const QString &folder, const QList<Item> &items)
{
    const QDir dir(folder);
    const QDir staging(updateStagingPath(folder));
    const QDir aside(updateAsidePath(folder));
    if (!staging.mkpath(QStringLiteral(".")))
        return failure(QStringLiteral("%1 klasörü açılamadı").arg(staging.path()));
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        const QString target = dir.filePath(item->name);
        const QString staged = staging.filePath(item->name);
        const QString old = aside.filePath(item->name);
        // Kept aside, and no longer (or not yet) the file in place; a second
        // name of the file in place goes (the aside folder then holds a
        // replaced file only after a finished move).
        if (item->replaces && present(old)) {
            if (sameContent(old, target))
                QFile::remove(old);
            else if (const Status back = replaceFile(old, target); !back)
                return back;
        }
        // An added name: moved in when it is in place and no longer staged.
        if (!item->replaces && present(target) && !present(staged)) {
            if (const Status moved = renameFile(target, staged); !moved)
                return moved;
        }
    }
    syncFolder(folder);
    return {};
}

Status removeJournal(const QString &folder)
{
    QFile journal(updateJournalPath(folder));
    if (!journal.remove())
        return failure(QStringLiteral("güncelleme günlüğü silinemedi: %1").arg(journal.errorString()));
    syncFolder(folder);
    return {};
}

// Where updaters before the staging folder set their own running file aside.
QString setAsideUpdaterPath(const QString &folder)
{
    return programPath(folder, QLatin1String(UpdaterProgram)) + QLatin1String(".eski");
}

// A move that was done (its journal gone) but cut off before the console it
// replaced was kept as the dated backup: that console becomes the backup
// of today (the day the update is finished), as the updater would have made
// it, before the aside folder goes.
void keepFinishedMovesConsole(const QString &folder)
{
    const QString console = QFileInfo(programPath(folder, QLatin1String(ConsoleProgram))).fileName();
    const QString aside = QDir(updateAsidePath(folder)).filePath(console);
    if (!present(aside))
        return;
    const QString backup = QDir(folder).filePath(consoleBackupFileName(QDate::currentDate()));
    QFile::remove(backup);
    (void)renameFile(aside, backup);
}

void removeWorkFolders(const QString &folder)
{
    QDir(updateStagingPath(folder)).removeRecursively();
    QDir(updateAsidePath(folder)).removeRecursively();
}

// Asks `check` (when there is one) before step `step` of a move: a step it
// refuses fails as one the system refused, naming `what`.
Status stepAllowed(const MoveStepCheck &check, int step, const QString &what)
{
    if (!check || check(step))
        return {};
    return failure(QStringLiteral("%1: sistem izin vermedi").arg(what));
}

// What a move of `names` into `folder` is to do, once it may start: every
// name is staged, no journal of an unfinished move waits, and the aside
// folder is there and empty.
Result<QList<Item>> itemsToMove(const QString &folder, const QStringList &names)
{
    const QDir dir(folder);
    const QDir staging(updateStagingPath(folder));
    const QDir aside(updateAsidePath(folder));
    QList<Item> items;
    for (const QString &name : names) {
        if (!usableName(name) || !QFileInfo(staging.filePath(name)).isFile())
            return failure(QStringLiteral("%1 güncelleme için hazırlanmamış").arg(name));
        items.append(Item{name, present(dir.filePath(name))});
    }
    if (present(updateJournalPath(folder)))
        return failure(QStringLiteral("yarım kalmış bir güncellemenin günlüğü var"));
    if (!aside.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        || !aside.mkpath(QStringLiteral(".")))
        return failure(QStringLiteral("%1 klasörü boş değil ya da açılamadı").arg(aside.path()));
    return items;
}

// Moves each item in, in order: the file it replaces is kept in the aside
// folder under a second name (step 1 + 2n), then its new file is renamed
// over it (step 2 + 2n); a name that replaces none is renamed into place.
// The name is never missing from the folder: a program started at any moment
// finds the old file or the new one. Stops at the first step that fails.
Status moveItems(const QString &folder, const QList<Item> &items, const MoveStepCheck &check)
{
    const QDir dir(folder);
    const QDir staging(updateStagingPath(folder));
    const QDir aside(updateAsidePath(folder));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        const int step = 1 + 2 * int(i);
        const QString target = dir.filePath(item.name);
        Status setAside = stepAllowed(check, step, target);
        if (setAside && item.replaces)
            setAside = keepAside(target, aside.filePath(item.name));
        if (!setAside)
            return setAside;
        Status movedIn = stepAllowed(check, step + 1, target);
        if (movedIn)
            movedIn = item.replaces ? replaceInPlace(staging.filePath(item.name), target, aside.filePath(item.name))
                                    : renameFile(staging.filePath(item.name), target);
        if (!movedIn)
            return movedIn;
    }
    return {};
}

// Takes back a move of `items` that failed as `why`: every file as it was,
// the journal and the work folders deleted. Fails with `why`, or with why
// the folder could not be put back as well.
Status takeBack(const QString &folder, const QList<Item> &items, const Status &why)
{
    if (const Status undone = undo(folder, items); !undone)
        return failure(QStringLiteral("%1; geri alınamadı (%2), programın bir sonraki açılışında geri alınacak")
                           .arg(why.error(), undone.error()));
    if (const Status removed = removeJournal(folder); !removed)
        return failure(QStringLiteral("%1; geri alındı, ama %2").arg(why.error(), removed.error()));
    removeWorkFolders(folder);
    return why;
}

// Tells `setAside` where each replaced file lies in the aside folder.
void handOverSetAside(const QString &folder, const QList<Item> &items,
                      const std::function<void(const QString &, const QString &)> &setAside)
{
    const QDir aside(updateAsidePath(folder));
    for (const Item &item : items) {
        if (item.replaces)
            setAside(item.name, aside.filePath(item.name));
    }
}

} // namespace

QString updateStagingPath(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(UpdateStagingFolderName));
}

QString updateAsidePath(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(UpdateAsideFolderName));
}

QString updateJournalPath(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(UpdateJournalFileName));
}

Status moveStagedFiles(const QString &folder, const QStringList &names, const MoveStepCheck &check,
                       const std::function<void(const QString &, const QString &)> &setAside)
{
    const Result<QList<Item>> items = itemsToMove(folder, names);
    if (!items)
        return failure(items.error());

    const QString journalPath = updateJournalPath(folder);
    Status journal = stepAllowed(check, 0, journalPath);
    if (journal)
        journal = writeJournal(journalPath, *items);
    if (!journal) {
        QFile::remove(journalPath);
        removeWorkFolders(folder);
        return journal;
    }

    Status moved = moveItems(folder, *items, check);
    syncFolder(folder);
    if (moved)
        moved = stepAllowed(check, 1 + 2 * int(items->size()), journalPath);
    if (moved)
        moved = removeJournal(folder);
    if (!moved)
        return takeBack(folder, *items, moved);

    // Done: the journal is gone.
    if (setAside)
        handOverSetAside(folder, *items, setAside);
    removeWorkFolders(folder);
    return {};
}

Status undoInterruptedMove(const QString &folder)
{
    const QString path = updateJournalPath(folder);
    if (!present(path))
        return {};
    const Result<QList<Item>> items = readJournal(path);
    if (!items)
        return failure(items.error());
    if (const Status undone = undo(folder, *items); !undone)
        return undone;
    if (const Status removed = removeJournal(folder); !removed)
        return removed;
    removeWorkFolders(folder);
    return {};
}

bool hasUpdateLeftovers(const QString &folder)
{
    return present(updateJournalPath(folder)) || present(updateStagingPath(folder)) || present(updateAsidePath(folder))
           || present(setAsideUpdaterPath(folder));
}

Status removeUpdateLeftovers(const QString &folder)
{
    if (!present(updateJournalPath(folder))) {
        keepFinishedMovesConsole(folder);
        removeWorkFolders(folder);
        QFile::remove(setAsideUpdaterPath(folder));
    }
    if (hasUpdateLeftovers(folder))
        return failure(QStringLiteral("önceki güncellemeden kalan dosyalar silinemedi (%1, %2)")
                           .arg(QLatin1String(UpdateStagingFolderName), QLatin1String(UpdateAsideFolderName)));
    return {};
}

} // namespace zelta
