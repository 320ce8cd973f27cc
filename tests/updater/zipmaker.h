#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Real archives for the updater's tests.
namespace zelta::testing {

struct ZipEntry
{
    enum Kind { File, Folder, Link };
    // How the name is stored: Utf8 marks it UTF-8 (general purpose flag 11);
    // Legacy stores its bytes as they are without that mark, the way older
    // zip tools write names in a DOS code page.
    enum NameEncoding { Utf8, Legacy };

    ZipEntry(QByteArray name_, QByteArray data_, Kind kind_ = File, quint32 unixMode_ = 0, QDateTime modified_ = {})
        : name(std::move(name_))
        , data(std::move(data_))
        , kind(kind_)
        , unixMode(unixMode_)
        , modified(std::move(modified_))
    {}

    QByteArray name; // stored as given: "../x", "a\\b", "dir/" …
    QByteArray data; // a link's target for Link
    Kind kind = File;
    quint32 unixMode = 0; // permission bits (0644, 0755); 0: none stored
    // Made on Windows: DOS attributes only, no Unix mode bits at all.
    bool dosAttributes = false;
    QDateTime modified; // invalid: now
    NameEncoding nameEncoding = Utf8;
};

// Writes `entries` with libzip; false with a message on failure.
bool makeZip(const QString &path, const QList<ZipEntry> &entries, QString *error = nullptr);

// The archive `makeZip` writes, as bytes (empty on failure).
QByteArray zipBytes(const QList<ZipEntry> &entries);

// The `zip` command's traditional encryption: `encrypted` entries protected by
// `password`, `plain` ones not, each stored under its bare name.
bool makeZipWithPassword(const QString &path, const QList<ZipEntry> &encrypted, const QString &password,
                         const QList<ZipEntry> &plain, QString *error = nullptr);

} // namespace zelta::testing
