#include "unzipper.h"

#include "ziparchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStorageInfo>

#include <algorithm>
#include <memory>
#include <optional>

namespace zelta::updater {

namespace {

// Message levels of collect(): Info is collected at messageLevel 0, Problem at
// 0 and 1.
constexpr int Info = 0;
constexpr int Problem = 1;

// Unix file types in the upper half of the external attributes.
constexpr quint32 TypeMask = 0170000;
constexpr quint32 RegularFile = 0100000;
constexpr quint32 DosDirectory = 0x10;

struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

struct EntryCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// The characters of code page 857 (the DOS code page of a Turkish Windows)
// for the bytes 0x80 to 0xFF. Its three unassigned bytes (0xD5, 0xE7, 0xF2)
// keep their meaning in code page 437.
constexpr char16_t Cp857[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x0131, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x0130, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x015E, 0x015F, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x011E,
    0x011F, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00BA, 0x00AA, 0x00CA, 0x00CB, 0x00C8, 0x2552, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x03C4,
    0x00D7, 0x00DA, 0x00DB, 0x00D9, 0x00EC, 0x00FF, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2265, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The entry's name. A name marked UTF-8 (flag or Unicode path field), or one
// that reads as UTF-8, is UTF-8. Any other name comes from a zip tool that
// wrote it in a DOS code page: the ZIP format says 437, but the tools of a
// Turkish Windows (its Explorer, 7-Zip) write the system's DOS code page 857,
// which agrees with 437 on ASCII and on ç, ö, ü and adds ğ, ı, İ and ş, so
// such a name is read as 857. Nothing when the name cannot be read.
std::optional<QString> entryName(zip_t *archive, zip_uint64_t index)
{
    const char *raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    // The guess converts a name it takes for CP437 and returns any other unchanged.
    const char *guessed = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!raw || !guessed)
        return std::nullopt;
    if (qstrcmp(raw, guessed) == 0)
        return QString::fromUtf8(raw);
    QString name;
    for (const char *c = raw; *c; ++c) {
        const uchar byte = uchar(*c);
        name += byte < 0x80 ? QChar(byte) : QChar(Cp857[byte - 0x80]);
    }
    return name;
}

// True when the entry is a folder, a link or anything else that is not a plain file.
bool isNotAPlainFile(zip_t *archive, zip_uint64_t index, const QString &name)
{
    if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))
        return true;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    if (attributes & DosDirectory)
        return true;
    if (system == ZIP_OPSYS_UNIX) {
        const quint32 type = (attributes >> 16) & TypeMask;
        return type != 0 && type != RegularFile;
    }
    return false;
}

// Sets the file's mode to exactly `mode` (Unix only; Windows has none).
void applyPermissions(const QString &path, quint32 mode)
{
#ifdef Q_OS_UNIX
    QFile::Permissions p;
    const std::pair<quint32, QFile::Permissions> bits[] = {{0400, QFile::ReadOwner | QFile::ReadUser},
                                                           {0200, QFile::WriteOwner | QFile::WriteUser},
                                                           {0100, QFile::ExeOwner | QFile::ExeUser},
                                                           {0040, QFile::ReadGroup},
                                                           {0020, QFile::WriteGroup},
                                                           {0010, QFile::ExeGroup},
                                                           {0004, QFile::ReadOther},
                                                           {0002, QFile::WriteOther},
                                                           {0001, QFile::ExeOther}};
    for (const auto &[bit, permission] : bits) {
        if (mode & bit)
            p |= permission;
    }
    QFile::setPermissions(path, p);
#else
    Q_UNUSED(path);
    Q_UNUSED(mode);
#endif
}

// The free space of the disk that `folder` is on, or would be on once made
// (the nearest folder above it that is there): -1 when unknown.
qint64 systemFreeSpace(const QString &folder)
{
    QFileInfo existing(folder);
    while (!existing.exists() && !existing.isRoot() && existing.absolutePath() != existing.absoluteFilePath())
        existing = QFileInfo(existing.absolutePath());
    const QStorageInfo storage(existing.absoluteFilePath());
    return storage.isValid() ? storage.bytesAvailable() : qint64(-1);
}

using OpenArchive = std::unique_ptr<zip_t, ArchiveCloser>;

// Opens the archive for reading; the failure is libzip's text.
Result<OpenArchive> openForReading(const QString &path)
{
    const Result<zip_t *> archive = openArchive(path, ZIP_RDONLY);
    if (!archive)
        return failure(archive.error());
    return OpenArchive(*archive);
}

// The failure of an archive that cannot be opened, for a person.
QString notAnArchive(const QString &openError)
{
    return QStringLiteral("güncelleme dosyası bir zip arşivi değil (%1)").arg(openError);
}

void applyModificationTime(const QString &path, const QDateTime &time)
{
    if (!time.isValid())
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Whether Windows can hold `component` as a file or folder name (see the
// class's description); the same rule on every system, so that an archive
// installs alike everywhere.
bool isUsableComponent(const QString &component)
{
    if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
        return false;
    static const QString forbidden = QStringLiteral("<>:\"|?*");
    for (const QChar c : component) {
        if (c.unicode() < 32 || forbidden.contains(c))
            return false;
    }
    if (component.endsWith(QLatin1Char('.')) || component.endsWith(QLatin1Char(' ')))
        return false;
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])( *\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return !device.match(component).hasMatch();
}

bool isEncrypted(const zip_stat_t &stat)
{
    return (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
}

} // namespace

QString Unzipper::targetName(const QString &entryName, bool honorDirectories)
{
    QString normalised = entryName;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList components = normalised.split(QLatin1Char('/'));
    if (!honorDirectories)
        components = QStringList{components.last()};
    else if (!isUsableComponent(components.last()))
        return {}; // the name itself, not a folder of it
    QStringList kept;
    for (const QString &component : std::as_const(components)) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            continue;
        if (!isUsableComponent(component))
            return {};
        kept << component;
    }
    return kept.join(QLatin1Char('/'));
}

QStringList Unzipper::Plan::targets() const
{
    QStringList names;
    for (const File &file : files)
        names << file.target;
    return names;
}

void Unzipper::collect(int level, const QString &text)
{
    if (level < messageLevel)
        return;
    m_lastMessage += text + QStringLiteral("\r\n");
}

bool Unzipper::isProtected(const QString &target) const
{
    // The name as written, and the name of the file it would replace (a
    // short name such as "PAYCEL~1.MDB" reaches the long one on Windows).
    const QString path = QDir(protectedFolder.isEmpty() ? extractDir : protectedFolder).filePath(target);
    QStringList names{QFileInfo(path).fileName()};
    const QString existing = QFileInfo(path).canonicalFilePath();
    if (!existing.isEmpty())
        names << QFileInfo(existing).fileName();
    return std::any_of(names.cbegin(), names.cend(), [this](const QString &name) {
        return std::any_of(protectedNames.cbegin(), protectedNames.cend(), [&name](const QString &p) {
            if (p.endsWith(QLatin1Char('*')))
                return name.startsWith(p.chopped(1), Qt::CaseInsensitive);
            return name.compare(p, Qt::CaseInsensitive) == 0;
        });
    });
}

bool Unzipper::isProgram(const QString &target) const
{
    const QString name = QFileInfo(target).fileName();
    return std::any_of(programNames.cbegin(), programNames.cend(),
                       [&name](const QString &p) { return name.compare(p, Qt::CaseInsensitive) == 0; });
}

Result<Unzipper::Plan, UnzipResult> Unzipper::plan()
{
    const Result<OpenArchive> opened = openForReading(zipFileName);
    if (!opened)
        return failure(notAnArchive(opened.error()), UnzipResult::NoArchive);
    zip_t *archive = opened->get();
    Plan plan;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        const std::optional<QString> name = entryName(archive, index);
        zip_stat_t stat;
        if (!name || zip_stat_index(archive, index, 0, &stat) != 0 || isNotAPlainFile(archive, index, *name))
            continue;
        const QString target = targetName(*name, honorDirectories);
        if (target.isEmpty() || isProtected(target))
            continue;
        if (isEncrypted(stat))
            return failure(QStringLiteral("%1 parolalı; imzalı bir güncelleme parola istemez").arg(target),
                           UnzipResult::Refused);
        const qint64 size = (stat.valid & ZIP_STAT_SIZE) ? qint64(qMin<zip_uint64_t>(stat.size, 1ULL << 62)) : 0;
        const qint64 packed =
            (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(qMin<zip_uint64_t>(stat.comp_size, 1ULL << 62)) : 0;
        if (size > RatioCheckSize && size / qMax<qint64>(packed, 1) > maxRatio)
            return failure(QStringLiteral("%1 şüpheli biçimde sıkıştırılmış (%2 kat)")
                               .arg(target)
                               .arg(size / qMax<qint64>(packed, 1)),
                           UnzipResult::Refused);
        plan.totalSize += size;
        if (plan.totalSize > maxTotalSize)
            return failure(QStringLiteral("güncelleme açıldığında %1 baytı aşıyor").arg(maxTotalSize),
                           UnzipResult::Refused);
        plan.files.append(Plan::File{target, size});
    }
    const qint64 free = freeSpace ? freeSpace(extractDir) : systemFreeSpace(extractDir);
    if (free >= 0 && plan.totalSize > free)
        return failure(QStringLiteral("diskte yer yok (%1 bayt gerekli, %2 bayt boş)").arg(plan.totalSize).arg(free),
                       UnzipResult::Refused);
    return plan;
}

Result<std::optional<QByteArray>> Unzipper::readFile(const QString &target, qint64 limit)
{
    const Result<OpenArchive> opened = openForReading(zipFileName);
    if (!opened)
        return failure(notAnArchive(opened.error()));
    zip_t *archive = opened->get();
    // The last entry of that name: the one extract leaves in place.
    std::optional<zip_uint64_t> found;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        const std::optional<QString> name = entryName(archive, index);
        if (name && !isNotAPlainFile(archive, index, *name)
            && targetName(*name, honorDirectories).compare(target, Qt::CaseInsensitive) == 0)
            found = index;
    }
    if (!found)
        return std::optional<QByteArray>();
    zip_stat_t stat;
    if (zip_stat_index(archive, *found, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || isEncrypted(stat))
        return failure(QStringLiteral("%1 okunamadı").arg(target));
    if (stat.size > zip_uint64_t(limit))
        return failure(QStringLiteral("%1 %2 bayttan büyük").arg(target).arg(limit));
    const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, *found, 0));
    QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
    if (!entry || zip_fread(entry.get(), data.data(), stat.size) != zip_int64_t(stat.size))
        return failure(QStringLiteral("%1 okunamadı").arg(target));
    // Read once more to the end: the library checks the checksum there.
    char more = 0;
    if (zip_fread(entry.get(), &more, 1) != 0)
        return failure(QStringLiteral("%1 bozuk").arg(target));
    return std::optional<QByteArray>(data);
}

Extraction Unzipper::extract(const QString &zipFile, const QString &folder)
{
    if (!zipFile.isEmpty())
        zipFileName = zipFile;
    if (!folder.isEmpty())
        extractDir = folder;
    m_lastMessage.clear();
    m_skippedProtected.clear();
    m_skippedUnusable.clear();

    const Result<OpenArchive> archive = openForReading(zipFileName);
    if (!archive) {
        collect(Problem, QStringLiteral("%1: %2").arg(zipFileName, archive.error()));
        return failure(notAnArchive(archive.error()), UnzipResult::NoArchive);
    }
    if (!QDir(extractDir).mkpath(QStringLiteral("."))) {
        collect(Problem, QStringLiteral("%1 klasörü açılamadı").arg(extractDir));
        return failure(QStringLiteral("%1 klasörü açılamadı").arg(extractDir), UnzipResult::Error);
    }
    if (const Result<Plan, UnzipResult> planned = plan(); !planned) {
        collect(Problem, QStringLiteral("reddedildi: %1").arg(planned.error()));
        return failure(planned.error(), planned.kind());
    }
    return extractEntries(archive->get(), extractDir);
}

Extraction Unzipper::extractEntries(zip_t *archive, const QString &dir)
{
    UnzipResult result = UnzipResult::Ok;
    QString firstProblem;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const Extraction entry = extractEntry(archive, zip_uint64_t(i), dir);
        if (!entry && firstProblem.isEmpty())
            firstProblem = entry.error();
        result = std::max(result, entry ? *entry : entry.kind());
    }
    if (result == UnzipResult::Error)
        return failure(firstProblem, UnzipResult::Error);
    return result;
}

Extraction Unzipper::extractEntry(zip_t *archive, quint64 index, const QString &dir)
{
    const std::optional<QString> readName = entryName(archive, index);
    zip_stat_t stat;
    if (!readName || zip_stat_index(archive, index, 0, &stat) != 0) {
        collect(Problem, QStringLiteral("hata: %1. kayıt okunamadı").arg(index + 1));
        return failure(QStringLiteral("arşivin %1. kaydı okunamadı").arg(index + 1), UnzipResult::Error);
    }
    const QString &name = *readName;
    if (isNotAPlainFile(archive, index, name)) {
        collect(Info, QStringLiteral("atlandı: %1 (dosya değil)").arg(name));
        return UnzipResult::Ok;
    }
    const QString target = targetName(name, honorDirectories);
    if (target.isEmpty()) {
        collect(Problem, QStringLiteral("atlandı: %1 (kullanılamaz ad)").arg(name));
        m_skippedUnusable << name;
        return UnzipResult::Warning;
    }
    if (isProtected(target)) {
        collect(Problem, QStringLiteral("atlandı: %1 (güncelleme bu dosyayı değiştirmez)").arg(name));
        m_skippedProtected << target;
        return UnzipResult::Ok;
    }
    if (const Status unpacked = unpackEntry(archive, index, stat, name, target, QDir(dir).filePath(target)); !unpacked)
        return failure(unpacked.error(), UnzipResult::Error);
    return UnzipResult::Ok;
}

Status Unzipper::unpackEntry(zip_t *archive, quint64 index, const zip_stat_t &stat, const QString &name,
                             const QString &target, const QString &path)
{
    // An entry the library cannot unpack is refused before it is opened:
    // opening it fails anyway, and the library (1.7) then keeps memory it
    // never gives back.
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0)) {
        collect(Problem, QStringLiteral("hata: %1: desteklenmeyen sıkıştırma").arg(name));
        return failure(QStringLiteral("%1 açılamadı (desteklenmeyen sıkıştırma)").arg(name));
    }
    const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        collect(Problem, QStringLiteral("hata: %1: %2").arg(name, QString::fromUtf8(zip_strerror(archive))));
        return failure(QStringLiteral("%1 açılamadı").arg(name));
    }
    if (const Status written =
            writeEntry(entry.get(), name, target, path, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0);
        !written)
        return written;
    applyModificationTime(path,
                          (stat.valid & ZIP_STAT_MTIME) ? QDateTime::fromSecsSinceEpoch(stat.mtime) : QDateTime());
    applyPermissions(path, isProgram(target) ? 0755 : 0644);
    collect(Info, QStringLiteral("açıldı: %1").arg(target));
    return {};
}

Status Unzipper::writeEntry(zip_file *entry, const QString &name, const QString &target, const QString &path,
                            quint64 declared)
{
    // Written to a temporary file beside the target, renamed over it once
    // read whole.
    auto cannotWrite = [&](const QString &why) {
        collect(Problem, QStringLiteral("hata: %1: %2").arg(target, why));
        return Status(failure(QStringLiteral("%1 yazılamadı: %2").arg(target, why)));
    };
    if (honorDirectories && !QDir().mkpath(QFileInfo(path).path()))
        return cannotWrite(QStringLiteral("klasörü açılamadı"));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return cannotWrite(out.errorString());
    quint64 written = 0;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
        if (n < 0) {
            collect(Problem, QStringLiteral("hata: %1: %2").arg(name, QString::fromUtf8(zip_file_strerror(entry))));
            out.cancelWriting();
            return failure(QStringLiteral("%1 bozuk").arg(name));
        }
        if (n == 0)
            break;
        written += quint64(n);
        if (written > declared) {
            collect(Problem, QStringLiteral("hata: %1: bildirdiğinden büyük").arg(name));
            out.cancelWriting();
            return failure(QStringLiteral("%1 bildirdiğinden büyük").arg(name));
        }
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            return cannotWrite(out.errorString());
        }
    }
    // flush() first: a write the buffer took in but the disk refused (a full
    // disk) shows there; commit() alone could rename a cut-short file.
    if (!out.flush()) {
        out.cancelWriting();
        return cannotWrite(out.errorString());
    }
    if (!out.commit())
        return cannotWrite(out.errorString());
    return {};
}

} // namespace zelta::updater
