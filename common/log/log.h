#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The application's log: `zelta.log` in the application folder, shared by the
// console, the exporter and the updater. One line per event:
//   2026-12-13 06:40:01.123 yazarkasa HATA <text>
// (local time, program, level, text with line breaks and tabs turned into
// blanks and every other control character, line separator and
// bidirectional control written as an escape such as "\x1b"; a text longer
// than textbounds::LogLineCharacters is cut, and the line says so).
// The file is rotated at RotateBytes, keeping KeptFiles files in all
// (`zelta.log`, `zelta.log.1`, `zelta.log.2`). Programs write at once: every
// line is appended under a lock file beside the log, so no line is lost or
// torn, and rotation happens under the same lock. A file the log creates is
// readable by its owner only (POSIX).
//
// No secret ever reaches a line: values passed to addSecret() are masked, and
// so are an `Authorization` header's value, a bearer token and an
// `access_token` in any text. A failure to write the log is never an error of
// the program: the line is dropped.
namespace zelta::log {

enum class Level { Info, Warning, Error };

inline constexpr char FileName[] = "zelta.log";
inline constexpr qint64 RotateBytes = 1024 * 1024;
inline constexpr int KeptFiles = 3;

// Starts logging for `program` into `folder` (the application folder). Until
// it is called, lines go nowhere. Also routes Qt's own messages into the log,
// as UYARI lines that start "Qt uyarısı: " (they still reach standard error
// as before).
void start(const QString &program, const QString &folder);

// start(), then one line with the version the program was built with: the
// first thing each program of the product does.
void startProgram(const QString &program, const QString &folder);

// Appends one line at `level`.
void write(Level level, const QString &text);
inline void info(const QString &text)
{
    write(Level::Info, text);
}
inline void warning(const QString &text)
{
    write(Level::Warning, text);
}
inline void error(const QString &text)
{
    write(Level::Error, text);
}

// Writes "<program>: <text>" as one line to standard error (nobody may be
// at the screen; an installer reads these) and appends the text to the log.
// A console window gets the text as Unicode, so a Turkish cmd shows its
// letters; a file or a pipe gets UTF-8.
void report(Level level, const QString &text);

// A value that must never appear in the log (an api key, a secret key, a
// token). Values shorter than four characters are not masked: they would
// blank out ordinary words.
void addSecret(const QString &value);

// `text` masked as a line of the log is: the values given to addSecret(),
// `Authorization` values, bearer tokens and tokens in answers. What the
// product keeps of a service's answers (the store) goes through it too.
QString masked(const QString &text);

// The pieces, for tests.
QString maskSecrets(const QString &text, const QStringList &secrets);
QString formatLine(const QDateTime &at, const QString &program, Level level, const QString &text);
QString levelName(Level level);

// Appends `line` (one line, without its line break) to the log file at
// `path`, rotating first when the file has reached `rotateBytes`. Returns
// false when the line could not be written.
bool appendLine(const QString &path, const QString &line, qint64 rotateBytes = RotateBytes);

// `text` on standard output as standard error gets the log's lines: a
// console window (the parent's, for a program without one) as Unicode, a
// file or a pipe as UTF-8.
void printToStandardOutput(const QString &text);

} // namespace zelta::log
