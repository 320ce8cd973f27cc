#include "settingsfile.h"

#include "lockfiles.h"
#include "owneronly.h"
#include "valueforms/valueforms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace zelta::settings {
namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");
const QByteArray Utf16LeBom("\xFF\xFE");
const QByteArray Utf16BeBom("\xFE\xFF");

// How the file's text is stored. Technicians edit Mfd.dll with whatever
// editor the till has: Notepad saves UTF-8 today (with or without a
// byte-order mark), older editors and the programs this one replaced the
// ANSI code page. Each file is read in the encoding it was saved in and
// written back in it, so an edit by hand and a write by a program never
// leave a file mixing both.
enum class Encoding {
    CodePage, // the ANSI code page of Windows (Windows-1254 on a Turkish till)
    Utf8,
};

// Notepad's "Unicode" (and "Unicode big endian"): UTF-16 with its
// byte-order mark, a form Windows' own profile functions read too. Such a
// file is taken as UTF-8 text inside (lines are UTF-8 bytes), and turned
// back into UTF-16 of the same byte order when written.
enum class Utf16 { None, LittleEndian, BigEndian };

// The file split into lines, with what is needed to write it back. Lines
// are kept as the bytes they were, so a write leaves every other line exactly
// as it stood.
struct IniText
{
    Utf16 utf16 = Utf16::None; // the file is UTF-16 of this byte order
    QByteArray bom;            // a leading UTF-8 byte-order mark, kept as it was
    QByteArray lineEnd;        // the file's own line end
    QList<QByteArray> lines;   // without line ends
    Encoding encoding = Encoding::CodePage;
    // Only ASCII (or nothing): the same text in either encoding, so a write
    // that brings other letters uses the encoding of a new file.
    bool asciiOnly = true;
};

QByteArray defaultLineEnd()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

// A new file is in the system's own 8-bit encoding, as the programs have
// always written it: the ANSI code page on Windows, UTF-8 elsewhere.
Encoding newFileEncoding()
{
#ifdef Q_OS_WIN
    return Encoding::CodePage;
#else
    return Encoding::Utf8;
#endif
}

#ifndef Q_OS_WIN
// Windows-1254 (Turkish) for the bytes 0x80 to 0x9F and the six letters in
// which it differs from Latin-1. The bytes Windows leaves undefined stand
// for the control characters of the same number, as Windows reads them, so
// that every byte reads and writes back unchanged.
constexpr char16_t Cp1254High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
};

char16_t fromCp1254(unsigned char b)
{
    switch (b) {
    case 0xD0:
        return u'\u011E'; // Ğ
    case 0xDD:
        return u'\u0130'; // İ
    case 0xDE:
        return u'\u015E'; // Ş
    case 0xF0:
        return u'\u011F'; // ğ
    case 0xFD:
        return u'\u0131'; // ı
    case 0xFE:
        return u'\u015F'; // ş
    default:
        return b >= 0x80 && b < 0xA0 ? Cp1254High[b - 0x80] : char16_t(b);
    }
}
#endif

// Text in the ANSI code page. Linux has none: a file saved on a Turkish
// Windows (and copied over) is read as Windows-1254.
QString fromCodePage(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(bytes);
#else
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = QChar(fromCp1254(static_cast<unsigned char>(bytes.at(i))));
    return text;
#endif
}

// The bytes of `text` in the code page; nothing when a character has none
// there (the caller then writes UTF-8 rather than lose it).
std::optional<QByteArray> toCodePage(const QString &text)
{
#ifdef Q_OS_WIN
    QByteArray bytes = text.toLocal8Bit();
#else
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int b = c < 0x80 ? c : -1;
        for (int candidate = 0x80; b < 0 && candidate <= 0xFF; ++candidate) {
            if (fromCp1254(static_cast<unsigned char>(candidate)) == c)
                b = candidate;
        }
        if (b < 0)
            return std::nullopt;
        bytes[i] = char(b);
    }
#endif
    if (fromCodePage(bytes) != text)
        return std::nullopt;
    return bytes;
}

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(bytes));
    return !decoder.hasError();
}

// UTF-8 when the file says so with a byte-order mark, or when its other bytes
// are UTF-8 through and through (Windows-1254 text almost never is: its
// Turkish letters stand alone where UTF-8 needs a lead byte and a follower).
// A file mixing both, a line added in one editor to a file saved by another,
// is the code page: each of its bytes is one character there, so nothing is
// lost and the keys written in ASCII still read.
// The order of a UTF-16 file by its byte-order mark; None without one.
Utf16 utf16Of(const QByteArray &bytes)
{
    return bytes.startsWith(Utf16LeBom)   ? Utf16::LittleEndian
           : bytes.startsWith(Utf16BeBom) ? Utf16::BigEndian
                                          : Utf16::None;
}

// The text of a UTF-16 file (after its mark) as UTF-8 bytes; any other file
// as it is. A lone byte at the end of a UTF-16 file, or a lone surrogate,
// reads as U+FFFD.
QByteArray eightBitText(const QByteArray &bytes)
{
    const Utf16 order = utf16Of(bytes);
    if (order == Utf16::None)
        return bytes;
    QStringDecoder decoder(order == Utf16::LittleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                           QStringDecoder::Flag::Stateless);
    return QString(decoder(QByteArrayView(bytes).sliced(2))).toUtf8();
}

// The bytes of the whole file as written: lines in the 8-bit encoding
// joined, or for a UTF-16 file their text in UTF-16 of the same order, after
// its mark.
QByteArray fileBytes(const IniText &text)
{
    QByteArray body = text.bom;
    for (const QByteArray &l : text.lines)
        body += l + text.lineEnd;
    if (text.utf16 == Utf16::None)
        return body;
    QStringEncoder encoder(text.utf16 == Utf16::LittleEndian ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE,
                           QStringEncoder::Flag::Stateless);
    return (text.utf16 == Utf16::LittleEndian ? Utf16LeBom : Utf16BeBom) + QByteArray(encoder(QString::fromUtf8(body)));
}

IniText parse(QByteArray bytes)
{
    IniText text;
    text.utf16 = utf16Of(bytes);
    if (text.utf16 != Utf16::None) {
        bytes = eightBitText(bytes);
        text.encoding = Encoding::Utf8;
    }
    if (bytes.startsWith(Utf8Bom)) {
        text.bom = Utf8Bom;
        bytes.remove(0, Utf8Bom.size());
    }
    text.asciiOnly = isAscii(bytes);
    text.encoding = !text.bom.isEmpty() || text.utf16 != Utf16::None ? Encoding::Utf8
                    : text.asciiOnly                                 ? newFileEncoding()
                    : isUtf8(bytes)                                  ? Encoding::Utf8
                                                                     : Encoding::CodePage;
    // A file with CR alone at its line ends (saved by an old Mac editor, or
    // cut from a mail) has lines all the same: they are split there and
    // written back so.
    const bool crOnly = !bytes.contains('\n') && bytes.contains('\r');
    text.lineEnd = bytes.contains("\r\n") ? QByteArrayLiteral("\r\n")
                   : bytes.contains('\n') ? QByteArrayLiteral("\n")
                   : crOnly               ? QByteArrayLiteral("\r")
                                          : defaultLineEnd();
    if (bytes.isEmpty())
        return text;
    text.lines = bytes.split(crOnly ? '\r' : '\n');
    if (text.lines.last().isEmpty()) // the final line end
        text.lines.removeLast();
    for (QByteArray &line : text.lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return text;
}

QString decoded(const IniText &text, const QByteArray &line)
{
    return text.encoding == Encoding::Utf8 ? QString::fromUtf8(line) : fromCodePage(line);
}

// `line` in the file's encoding. A character that the code page cannot hold
// (a value pasted from elsewhere) turns the whole file into UTF-8, every
// other line with it, rather than be written as a question mark.
QByteArray encoded(IniText &text, const QString &line)
{
    if (text.encoding == Encoding::CodePage) {
        if (std::optional<QByteArray> bytes = toCodePage(line))
            return *bytes;
        for (QByteArray &other : text.lines)
            other = fromCodePage(other).toUtf8();
        text.encoding = Encoding::Utf8;
    }
    return line.toUtf8();
}

// The section name of a line "[name]"; nothing for other lines.
std::optional<QString> sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

// Splits "key=value"; false for lines without '='.
bool splitKeyLine(const QString &line, QString *key, QString *value)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1);
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index range [begin, end) of the body of the first section named `section`;
// begin is -1 when there is no such section.
std::pair<qsizetype, qsizetype> findSection(const IniText &text, const QString &section)
{
    const QList<QByteArray> &lines = text.lines;
    qsizetype begin = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> name = sectionOf(decoded(text, lines.at(i)));
        if (!name)
            continue;
        if (begin >= 0)
            return {begin, i};
        if (sameName(*name, section))
            begin = i + 1;
    }
    return {begin, lines.size()};
}

qsizetype findKey(const IniText &text, std::pair<qsizetype, qsizetype> range, const QString &key)
{
    QString k, v;
    for (qsizetype i = range.first; i < range.second; ++i) {
        if (splitKeyLine(decoded(text, text.lines.at(i)), &k, &v) && sameName(k, key))
            return i;
    }
    return -1;
}

bool validName(const QString &name)
{
    const QString t = name.trimmed();
    return !t.isEmpty() && !t.contains(QLatin1Char('\n')) && !t.contains(QLatin1Char('\r'))
           && !t.contains(QLatin1Char('=')) && !t.contains(QLatin1Char(']')) && !t.startsWith(QLatin1Char('['));
}

QString oneLine(QString value)
{
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

// Replaces the key's line in its section or adds it (creating the section
// when missing).
void setLine(IniText &text, const QString &section, const QString &key, const QString &value)
{
    const auto range = findSection(text, section);
    // Encoded after the section is found: a character the code page lacks
    // re-encodes every line first.
    const QByteArray line = encoded(text, key + QLatin1Char('=') + value);
    if (range.first < 0) {
        text.lines.append(encoded(text, QLatin1Char('[') + section + QLatin1Char(']')));
        text.lines.append(line);
    } else if (const qsizetype at = findKey(text, range, key); at >= 0) {
        text.lines[at] = line;
    } else {
        // After the section's last non-blank line, before blank lines that
        // separate it from the next section.
        qsizetype insertAt = range.second;
        while (insertAt > range.first && text.lines.at(insertAt - 1).trimmed().isEmpty())
            --insertAt;
        text.lines.insert(insertAt, line);
    }
}

// Readers and writers of one settings file take turns: a write reads the file,
// changes one line and puts the whole file back, and two programs doing that
// at once would lose one another's keys (or, where a file system does not
// rename atomically, read no file at all). The turn is a lock file beside
// the settings file; where none can be made (a read-only folder) the access
// goes ahead without it.
class FileTurn
{
public:
    explicit FileTurn(const QString &file) : m_lock(file + QLatin1String(".lock"))
    {
        m_lock.setStaleLockTime(0); // only the lock of a program that has gone is stale
        // Busy past the time or Unavailable: the access goes ahead without.
        (void)zelta::takeTurn(m_lock, file + QLatin1String(".lock"), 10000);
        // The file holds the merchant's credentials: readable by its owner
        // only, also when it was made readable by others before.
        zelta::keepToOwner(file);
    }

private:
    QLockFile m_lock;
};

} // namespace

QString resolveFileName(const QString &file)
{
    const QFileInfo info(file);
    if (info.exists())
        return file;
    const QDir dir = info.absoluteDir();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (sameName(entry, info.fileName()))
            return dir.filePath(entry);
    }
    return file;
}

namespace {

// The file's text and the line of the key (-1 when it has none).
std::pair<IniText, qsizetype> findLine(const QString &section, const QString &key, const QString &file)
{
    const QString path = resolveFileName(file);
    QByteArray bytes;
    {
        const FileTurn turn(path);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {IniText(), -1};
        bytes = f.readAll();
    }
    IniText text = parse(bytes);
    const auto range = findSection(text, section.trimmed());
    const qsizetype at = range.first < 0 ? -1 : findKey(text, range, key.trimmed());
    return {std::move(text), at};
}

} // namespace

QString cutToBuffer(QString value, int bufferSize)
{
    // The buffer's last place holds the terminating zero.
    return valueforms::leadingCharacters(value, qMax(0, bufferSize - 1));
}

QHash<QString, QString> readSection(const QString &section, const QString &file)
{
    const QString path = resolveFileName(file);
    QByteArray bytes;
    {
        const FileTurn turn(path);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        bytes = f.readAll();
    }
    const IniText text = parse(bytes);
    const auto range = findSection(text, section.trimmed());
    QHash<QString, QString> values;
    QString k, v;
    for (qsizetype i = qMax<qsizetype>(range.first, 0); range.first >= 0 && i < range.second; ++i) {
        // The first line of a key counts, as for readValue.
        if (splitKeyLine(decoded(text, text.lines.at(i)), &k, &v) && !values.contains(k.toLower()))
            values.insert(k.toLower(), v);
    }
    return values;
}

QString readText(const QString &file)
{
    const QString path = resolveFileName(file);
    QByteArray bytes;
    {
        const FileTurn turn(path);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        bytes = f.readAll();
    }
    const IniText text = parse(bytes);
    QStringList lines;
    for (const QByteArray &line : text.lines)
        lines << decoded(text, line);
    return lines.join(QLatin1Char('\n'));
}

bool hasKey(const QString &section, const QString &key, const QString &file)
{
    return findLine(section, key, file).second >= 0;
}

QString readValue(const QString &section, const QString &key, const QString &file, int bufferSize)
{
    if (bufferSize < 1)
        return QString();
    const auto [text, at] = findLine(section, key, file);
    if (at < 0)
        return QString();
    QString k, value;
    splitKeyLine(decoded(text, text.lines.at(at)), &k, &value);
    return cutToBuffer(value, bufferSize);
}

Status checkFile(const QString &file, const QString &section, const QStringList &keys)
{
    const QString path = resolveFileName(file);
    QByteArray bytes;
    {
        const FileTurn turn(path);
        QFile f(path);
        if (!f.exists())
            return {}; // a till not set up yet
        if (!f.open(QIODevice::ReadOnly))
            return failure(QStringLiteral("dosya açılamadı: ") + f.errorString());
        bytes = f.readAll();
    }
    const IniText text = parse(bytes);
    if (text.lines.isEmpty())
        return failure(QStringLiteral("dosya boş"));
    // Text has no control characters but tabs and line ends; a file that
    // has them is not a settings file (or was overwritten by something else).
    // A UTF-16 file is judged by its text, not by the zero bytes of its form.
    bytes = eightBitText(bytes);
    const auto control = std::find_if(bytes.cbegin(), bytes.cend(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F;
    });
    if (control != bytes.cend())
        return failure(QStringLiteral("metin olmayan baytlar var (%1. baytta)").arg(control - bytes.cbegin() + 1));
    const auto range = findSection(text, section);
    if (range.first < 0)
        return failure(QStringLiteral("[%1] bölümü yok").arg(section));
    for (const QString &key : keys) {
        if (findKey(text, range, key) >= 0)
            return {};
    }
    return failure(QStringLiteral("[%1] bölümünde programların hiçbir ayarı yok").arg(section));
}

Status writeValue(const QString &section, const QString &key, const QString &value, const QString &file, bool ownerOnly)
{
    return writeValues(section, {{key, value}}, file, ownerOnly);
}

Status writeValues(const QString &section, const QList<QPair<QString, QString>> &values, const QString &file,
                   bool ownerOnly)
{
    if (!validName(section))
        return failure(QStringLiteral("ayar adı kullanılamaz: [%1]").arg(section));
    for (const auto &[key, value] : values) {
        if (!validName(key))
            return failure(QStringLiteral("ayar adı kullanılamaz: [%1] %2").arg(section, key));
    }
    const QString path = resolveFileName(file);
    const FileTurn turn(path);

    IniText text;
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            text = parse(f.readAll());
        else if (QFileInfo::exists(path)) // there, but not readable: never overwrite it
            return failure(QStringLiteral("%1 okunamadı: %2").arg(path, f.errorString()));
        else
            text = parse(QByteArray());
    }

    for (const auto &[key, value] : values)
        setLine(text, section.trimmed(), key.trimmed(), oneLine(value));
    const QByteArray bytes = fileBytes(text);

    // A temporary file beside it, renamed over it only once it holds every
    // byte (QSaveFile also syncs it to the disk before the rename): a full
    // disk or any other failure on the way leaves the file as it was, and
    // the temporary file goes.
    QSaveFile out(path);
    const auto cannotWrite = [&out, &path] {
        const QString why = out.errorString();
        out.cancelWriting();
        return failure(QStringLiteral("%1 yazılamadı: %2").arg(path, why));
    };
    if (!out.open(QIODevice::WriteOnly))
        return cannotWrite();
        // The file holds the merchant's credentials: readable and writable by its
        // owner only (before the credential is in it) where the system has such
        // permissions; on Windows a file that is there keeps its attributes
        // unless it is given a credential.
#ifdef Q_OS_WIN
    const bool tighten = ownerOnly || !QFileInfo::exists(path);
#else
    Q_UNUSED(ownerOnly); // every file is the owner's only
    const bool tighten = true;
#endif
    if (tighten && !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return cannotWrite();
    // flush() shows a write the buffer took in but the disk refused; the
    // size, one that the system cut short.
    if (out.write(bytes) != bytes.size() || !out.flush())
        return cannotWrite();
    if (out.size() != bytes.size()) {
        out.cancelWriting();
        return failure(
            QStringLiteral("%1 yazılamadı: %2 bayttan %3 bayt yazıldı").arg(path).arg(bytes.size()).arg(out.size()));
    }
    if (!out.commit())
        return failure(QStringLiteral("%1 yazılamadı: %2").arg(path, out.errorString()));
    return {};
}

} // namespace zelta::settings
