#pragma once

#include "result.h"

#include <QString>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

// The settings module: one INI-format text file (the product's `Mfd.dll`),
// read and written one key at a time, with the results of the Windows
// profile functions:
//  - a missing file, section or key reads as "";
//  - section and key names compare without regard to letter case;
//  - a write replaces the key's line in its section or adds it, creating the
//    file and the section when missing; every other line (other keys and
//    sections, comments, blank lines) stays as it was;
//  - a value comes back cut to what fits a buffer of `bufferSize` characters
//    beside its terminating NUL (1023 characters for the usual 1024).
// The file is text in whichever encoding it was saved in: UTF-16 (little- or
// big-endian) when it starts with that byte-order mark (Notepad's
// "Unicode"), UTF-8 when it starts with a byte-order mark or its bytes are
// UTF-8 holding other letters than ASCII, the ANSI code page otherwise (Windows-1254 on Linux,
// which has none). A write keeps the file's encoding and its byte-order
// mark; a new file, and an ASCII one given other letters, takes the system's
// own (the ANSI code page on Windows, UTF-8 elsewhere), and a code-page file
// given a character the code page lacks becomes UTF-8 as a whole.
//
// A value is returned exactly as it stands after the '=' (no blanks or
// quotes removed), so that every value written reads back unchanged.
//
// A write never loses the file: the new content goes to a temporary file in
// the same folder, which is then renamed over the old one.
namespace zelta::settings {

inline constexpr int DefaultBufferSize = 1024;

QString readValue(const QString &section, const QString &key, const QString &file, int bufferSize = DefaultBufferSize);

// Every key of `section` with its value (keys in lower case; the first line
// of a key counts), in one read of the file: for a reader of many keys.
QHash<QString, QString> readSection(const QString &section, const QString &file);
// `value` cut to what fits a buffer of `bufferSize` characters, as readValue
// cuts it.
QString cutToBuffer(QString value, int bufferSize);
// The whole file as text, read in its encoding, its lines joined by "\n";
// "" when it cannot be read. For a copy to look at (the support bundle).
QString readText(const QString &file);
// Whether the file holds a line for the key in the section, even an empty
// one: what a technician has set, and an installer leaves alone.
bool hasKey(const QString &section, const QString &key, const QString &file);

// Why a settings file that is there cannot be read as one (Turkish, for the
// window and the log): it cannot be opened, it is empty, it holds bytes that
// are not text, it has no `section`, or that section holds none of `keys`.
// A file that is not there passes: a till not set up yet has none.
Status checkFile(const QString &file, const QString &section, const QStringList &keys);

// Fails when the file could not be written (the file is then as it was) or
// the section or key name cannot stand in an INI file (empty, or holding a
// line break, "=" or "]"); the failure says why (Turkish, for the log).
// Line breaks inside `value` are written as blanks: a value is one line, and
// text such as a service's multi-line answer must not add lines (and so keys)
// of its own to the file. The file written is readable and writable by its
// owner only where the system has such permissions (POSIX: also a file found
// readable by others, as every read of it makes it too); on Windows a file
// that is there keeps its attributes unless `ownerOnly`, for a value that is
// a credential.
Status writeValue(const QString &section, const QString &key, const QString &value, const QString &file,
                  bool ownerOnly = false);

// Several keys of one section in one write (one replacement of the file),
// in their order; as writeValue otherwise.
Status writeValues(const QString &section, const QList<QPair<QString, QString>> &values, const QString &file,
                   bool ownerOnly = false);

// The path under which `file` exists, found without regard to the letter case
// of its name (so "MFD.dll" and "Mfd.dll" name one file); `file` itself when
// no such file exists.
QString resolveFileName(const QString &file);

} // namespace zelta::settings
