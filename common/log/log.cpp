#include "log.h"

#include "lockfiles.h"
#include "owneronly.h"
#include "valueforms/textbounds.h"
#include "valueforms/valueforms.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zelta::log {

namespace {

struct State
{
    QMutex mutex;
    QString program;
    QString path; // empty until start()
    QStringList secrets;
    QtMessageHandler previousHandler = nullptr;
};

State &state()
{
    static State s;
    return s;
}

// A line written from inside the log (a Qt warning raised while writing) is
// not logged again.
thread_local bool writing = false;

bool escapedInLog(char16_t c)
{
    // C0 and C1 controls, DEL, the line and paragraph separators, the
    // bidirectional embeddings, overrides and isolates.
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

// One line of at most textbounds::LogLineCharacters characters, marked when
// cut, in which no character moves a terminal's cursor, rings its bell or
// turns the text around: line breaks and tabs become blanks, every other
// control character is written as an escape ("\x1b", "\u202e"). Whatever a
// caller forgot to pass through outsidetext::logged stays harmless here.
QString oneLine(const QString &text)
{
    QString line = text;
    if (line.size() > textbounds::LogLineCharacters) {
        line = valueforms::leadingCharacters(line, textbounds::LogLineCharacters)
               + QStringLiteral(" … (satır kısaltıldı)");
    }
    if (std::none_of(line.cbegin(), line.cend(), [](QChar c) { return escapedInLog(c.unicode()); }))
        return line;
    QString out;
    out.reserve(line.size() + 16);
    for (const QChar c : std::as_const(line)) {
        const char16_t u = c.unicode();
        if (u == '\r' || u == '\n' || u == '\t')
            out += QLatin1Char(' ');
        else if (!escapedInLog(u))
            out += c;
        else if (u < 0x100)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return out;
}

void rotate(const QString &path)
{
    QFile::remove(path + QLatin1Char('.') + QString::number(KeptFiles - 1));
    for (int i = KeptFiles - 2; i >= 1; --i)
        QFile::rename(path + QLatin1Char('.') + QString::number(i), path + QLatin1Char('.') + QString::number(i + 1));
    QFile::rename(path, path + QLatin1String(".1"));
    // Kept files made readable by others before are made the owner's too.
    for (int i = 1; i < KeptFiles; ++i)
        zelta::keepToOwner(path + QLatin1Char('.') + QString::number(i));
}

void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    State &s = state();
    if (s.previousHandler)
        s.previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    if (type == QtDebugMsg)
        return;
    // Qt's own texts are English and many are harmless (a window system that
    // cannot raise a window, DPI scaling it cannot change): a technician
    // reading HATA would look for a fault. They are warnings, marked as
    // Qt's; the programs say in Turkish, as HATA, what fails because of one.
    write(Level::Warning, QStringLiteral("Qt uyarısı: ") + text);
}

// A text far longer than a line is cut before the secrets are looked for
// in it (a regular expression over a 200 MB text takes seconds); the slack
// keeps whole any secret that oneLine's cut runs through, so that it is
// masked, not shown in part.
QString precut(const QString &text)
{
    constexpr int Slack = 4096;
    if (text.size() <= textbounds::LogLineCharacters + Slack)
        return text;
    return valueforms::leadingCharacters(text, textbounds::LogLineCharacters + Slack);
}

} // namespace

QString levelName(Level level)
{
    switch (level) {
    case Level::Info:
        return QStringLiteral("BİLGİ");
    case Level::Warning:
        return QStringLiteral("UYARI");
    case Level::Error:
        break;
    }
    return QStringLiteral("HATA");
}

QString maskSecrets(const QString &text, const QStringList &secrets)
{
    QString out = text;
    for (const QString &secret : secrets) {
        if (secret.size() >= 4)
            out.replace(secret, QStringLiteral("***"));
    }
    // Whatever the caller forgot to register: a header's value, a bearer
    // token, a token in an answer. A value ends at the line's end, or at the
    // quote that closes it in a JSON document (an answer that echoes the
    // request's headers, as a string or inside one as \"), so that the
    // document around it stays readable.
    static const QRegularExpression authorization(
        QStringLiteral("(Authorization(?:\\\\?\")?\\s*[:=]\\s*(?:\\\\?\")?)(?:[^\\r\\n\"\\\\]|\\\\[^\\r\\n\"])*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"',;\\\\]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression token(
        QStringLiteral(
            "((?:\\\\?\")?(?:access_token|refresh_token|secret_?key|api_?key)(?:\\\\?\")?\\s*[:=]\\s*(?:\\\\?\")?)"
            "[^\"\\s,;}&\\\\]+"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(authorization, QStringLiteral("\\1***"));
    out.replace(bearer, QStringLiteral("\\1***"));
    out.replace(token, QStringLiteral("\\1***"));
    return out;
}

QString masked(const QString &text)
{
    QStringList secrets;
    {
        State &s = state();
        QMutexLocker locker(&s.mutex);
        secrets = s.secrets;
    }
    return maskSecrets(text, secrets);
}

QString formatLine(const QDateTime &at, const QString &program, Level level, const QString &text)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(' ') + program + QLatin1Char(' ')
           + levelName(level) + QLatin1Char(' ') + oneLine(text);
}

bool appendLine(const QString &path, const QString &line, qint64 rotateBytes)
{
    // The same turn as the settings file's: a lock file beside the log; only
    // the lock of a program that has gone is stale. Without the turn (a
    // program hung while holding it) the line is still appended, but no
    // rotation happens.
    const QString lockPath = path + QLatin1String(".lock");
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    const bool haveTurn = zelta::takeTurn(lock, lockPath, 5000) == zelta::Turn::Taken;
    if (haveTurn && rotateBytes > 0 && QFileInfo(path).size() >= rotateBytes)
        rotate(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Readable by its owner only, whether this program made it or found it
    // made readable by others (by an older program, or copied in).
    zelta::keepToOwner(file.handle());
    const QByteArray bytes = line.toUtf8() + '\n';
    const qint64 before = file.size();
    // flush() shows what the buffer took in but the disk refused; a line
    // cut short by a full disk is taken back, so that the next one starts
    // on a line of its own.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (!written)
        file.resize(before);
    file.close();
    return written;
}

void start(const QString &program, const QString &folder)
{
    State &s = state();
    {
        QMutexLocker locker(&s.mutex);
        s.program = program;
        s.path = QDir(folder).filePath(QLatin1String(FileName));
    }
    QtMessageHandler previous = qInstallMessageHandler(&qtMessage);
    if (previous != &qtMessage)
        s.previousHandler = previous;
}

void startProgram(const QString &program, const QString &folder)
{
    start(program, folder);
    info(QStringLiteral("%1 sürüm %2 başladı").arg(program, productVersion().toString()));
}

namespace {

// Appends the line to the log; tells whether it is there. Nothing is
// written before log::start.
bool writeToLog(Level level, const QString &text)
{
    if (writing)
        return true;
    writing = true;
    State &s = state();
    bool written = true;
    {
        QMutexLocker locker(&s.mutex);
        if (!s.path.isEmpty())
            written = appendLine(s.path, formatLine(QDateTime::currentDateTime(), s.program, level,
                                                    maskSecrets(precut(text), s.secrets)));
    }
    writing = false;
    return written;
}

// Standard error as a person or an installer's script reads it. A Windows
// console window shows its own code page (857 in a Turkish cmd), in which
// the bytes of the ANSI code page are other letters: text goes to a console
// as UTF-16, which it always shows right. Anything else (a file, a pipe)
// gets UTF-8. The same for standard output, where a program without a
// console of its own (`attach`) writes into its parent's.
void putStandardStream(FILE *stream, bool attach, const QString &text)
{
#ifdef Q_OS_WIN
    const DWORD which = stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    HANDLE handle = GetStdHandle(which);
    if ((handle == nullptr || handle == INVALID_HANDLE_VALUE) && attach && AttachConsole(ATTACH_PARENT_PROCESS))
        handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        DWORD written = 0;
        if (WriteConsoleW(handle, reinterpret_cast<const wchar_t *>(text.utf16()), DWORD(text.size()), &written,
                          nullptr))
            return;
    }
#else
    Q_UNUSED(attach);
#endif
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

void putStandardError(const QString &text)
{
    putStandardStream(stderr, false, text);
}

void writeToStandardError(const QString &text)
{
    QString program;
    QStringList secrets;
    {
        State &s = state();
        QMutexLocker locker(&s.mutex);
        program = s.program;
        secrets = s.secrets;
    }
    const QString line = oneLine(maskSecrets(precut(text), secrets));
    putStandardError((program.isEmpty() ? QString() : program + QLatin1String(": ")) + line + QLatin1Char('\n'));
}

} // namespace

void write(Level level, const QString &text)
{
    // A failure must be seen somewhere: when the log cannot take it (a full
    // disk, a folder without write permission), it goes to standard error.
    if (!writeToLog(level, text) && level != Level::Info)
        writeToStandardError(text);
}

void report(Level level, const QString &text)
{
    writeToStandardError(text);
    (void)writeToLog(level, text); // already on standard error
}

void addSecret(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.size() < 4)
        return;
    State &s = state();
    QMutexLocker locker(&s.mutex);
    if (!s.secrets.contains(trimmed))
        s.secrets.append(trimmed);
}

void printToStandardOutput(const QString &text)
{
    putStandardStream(stdout, true, text);
}

} // namespace zelta::log
