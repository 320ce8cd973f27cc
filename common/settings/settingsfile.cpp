#include "settingsfile.h"

#include "lockfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace zelta::settings {
namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

// The file split into lines, with what is needed to write it back. Lines
// are kept as the bytes they were, so a write leaves every other line exactly
// as it stood, whatever its encoding.
struct IniText
{
    QByteArray bom;          // a leading UTF-8 byte-order mark, kept as it was
    QByteArray lineEnd;      // the file's own line end
    QList<QByteArray> lines; // without line ends
};

QByteArray defaultLineEnd()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

IniText parse(QByteArray bytes)
{
    IniText text;
    if (bytes.startsWith(Utf8Bom)) {
        text.bom = Utf8Bom;
        bytes.remove(0, Utf8Bom.size());
    }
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

QString decoded(const QByteArray &line)
{
    return QString::fromLocal8Bit(line);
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
std::pair<qsizetype, qsizetype> findSection(const QList<QByteArray> &lines, const QString &section)
{
    qsizetype begin = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> name = sectionOf(decoded(lines.at(i)));
        if (!name)
            continue;
        if (begin >= 0)
            return {begin, i};
        if (sameName(*name, section))
            begin = i + 1;
    }
    return {begin, lines.size()};
}

qsizetype findKey(const QList<QByteArray> &lines, std::pair<qsizetype, qsizetype> range, const QString &key)
{
    QString k, v;
    for (qsizetype i = range.first; i < range.second; ++i) {
        if (splitKeyLine(decoded(lines.at(i)), &k, &v) && sameName(k, key))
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
    const QByteArray line = (key + QLatin1Char('=') + value).toLocal8Bit();
    const auto range = findSection(text.lines, section);
    if (range.first < 0) {
        text.lines.append((QLatin1Char('[') + section + QLatin1Char(']')).toLocal8Bit());
        text.lines.append(line);
    } else if (const qsizetype at = findKey(text.lines, range, key); at >= 0) {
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

QString cutToBuffer(QString value, int bufferSize)
{
    const int room = qMax(0, bufferSize - 1);
    if (value.size() > room) {
        value.truncate(room);
        if (!value.isEmpty() && value.back().isHighSurrogate())
            value.chop(1); // never hand back half a character
    }
    return value;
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
    const auto range = findSection(text.lines, section.trimmed());
    QHash<QString, QString> values;
    QString k, v;
    for (qsizetype i = qMax<qsizetype>(range.first, 0); range.first >= 0 && i < range.second; ++i) {
        // The first line of a key counts, as for readValue.
        if (splitKeyLine(decoded(text.lines.at(i)), &k, &v) && !values.contains(k.toLower()))
            values.insert(k.toLower(), v);
    }
    return values;
}

QString readValue(const QString &section, const QString &key, const QString &file, int bufferSize)
{
    const QString path = resolveFileName(file);
    QByteArray bytes;
    {
        const FileTurn turn(path);
        QFile f(path);
        if (bufferSize < 1 || !f.open(QIODevice::ReadOnly))
            return QString();
        bytes = f.readAll();
    }
    const IniText text = parse(bytes);
    const auto range = findSection(text.lines, section.trimmed());
    if (range.first < 0)
        return QString();
    const qsizetype at = findKey(text.lines, range, key.trimmed());
    if (at < 0)
        return QString();
    QString k, value;
    splitKeyLine(decoded(text.lines.at(at)), &k, &value);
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
    const auto control = std::find_if(bytes.cbegin(), bytes.cend(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F;
    });
    if (control != bytes.cend())
        return failure(QStringLiteral("metin olmayan baytlar var (%1. baytta)").arg(control - bytes.cbegin() + 1));
    const auto range = findSection(text.lines, section);
    if (range.first < 0)
        return failure(QStringLiteral("[%1] bölümü yok").arg(section));
    for (const QString &key : keys) {
        if (findKey(text.lines, range, key) >= 0)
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
            text.lineEnd = defaultLineEnd();
    }

    for (const auto &[key, value] : values)
        setLine(text, section.trimmed(), key.trimmed(), oneLine(value));
    QByteArray bytes = text.bom;
    for (const QByteArray &l : std::as_const(text.lines))
        bytes += l + text.lineEnd;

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
    // The file holds the merchant's credentials: one that is made here, or
    // one that is given a credential, is readable and writable by its owner
    // only (before the credential is in it); otherwise a file that is there
    // keeps its permissions.
    if ((ownerOnly || !QFileInfo::exists(path)) && !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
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
