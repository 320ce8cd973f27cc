#include "settingsfile.h"

#include "lockfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringList>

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
    text.lineEnd = bytes.contains("\r\n") ? QByteArrayLiteral("\r\n")
                   : bytes.contains('\n') ? QByteArrayLiteral("\n")
                                          : defaultLineEnd();
    if (bytes.isEmpty())
        return text;
    text.lines = bytes.split('\n');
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

// Readers and writers of one settings file take turns: a write reads the file,
// changes one line and puts the whole file back, and two programs doing that
// at once would lose one another's keys (or, where a file system does not
// rename atomically, read no file at all). The turn is a lock file beside
// the settings file; where none can be made (a read-only folder) the access
// goes ahead without it.
class Turn
{
public:
    explicit Turn(const QString &file) : m_lock(file + QLatin1String(".lock"))
    {
        m_lock.setStaleLockTime(0); // only the lock of a program that has gone is stale
        zelta::takeTurn(m_lock, file + QLatin1String(".lock"), 10000);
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

QString readValue(const QString &section, const QString &key, const QString &file, int bufferSize)
{
    const QString path = resolveFileName(file);
    QByteArray bytes;
    {
        const Turn turn(path);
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
    const int room = bufferSize - 1;
    if (value.size() > room) {
        value.truncate(room);
        if (!value.isEmpty() && value.back().isHighSurrogate())
            value.chop(1); // never hand back half a character
    }
    return value;
}

bool writeValue(const QString &section, const QString &key, const QString &value, const QString &file, bool ownerOnly)
{
    if (!validName(section) || !validName(key))
        return false;
    const QString path = resolveFileName(file);
    const Turn turn(path);

    IniText text;
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            text = parse(f.readAll());
        else if (QFileInfo::exists(path))
            return false; // there, but not readable: never overwrite it
        else
            text.lineEnd = defaultLineEnd();
    }

    const QByteArray line = (key.trimmed() + QLatin1Char('=') + oneLine(value)).toLocal8Bit();
    const auto range = findSection(text.lines, section.trimmed());
    if (range.first < 0) {
        text.lines.append((QLatin1Char('[') + section.trimmed() + QLatin1Char(']')).toLocal8Bit());
        text.lines.append(line);
    } else if (const qsizetype at = findKey(text.lines, range, key.trimmed()); at >= 0) {
        text.lines[at] = line;
    } else {
        // After the section's last non-blank line, before blank lines that
        // separate it from the next section.
        qsizetype insertAt = range.second;
        while (insertAt > range.first && text.lines.at(insertAt - 1).trimmed().isEmpty())
            --insertAt;
        text.lines.insert(insertAt, line);
    }

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The file holds the merchant's credentials: one that is made here, or
    // one that is given a credential, is readable and writable by its owner
    // only (before the credential is in it); otherwise a file that is there
    // keeps its permissions.
    if ((ownerOnly || !QFileInfo::exists(path)) && !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return false;
    QByteArray bytes = text.bom;
    for (const QByteArray &l : std::as_const(text.lines))
        bytes += l + text.lineEnd;
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

} // namespace zelta::settings
