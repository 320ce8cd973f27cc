#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Real archives for the updater's tests.
namespace zipmaker {

struct Entry
{
    enum Kind { File, Folder, Link };

    Entry(QByteArray name_, QByteArray data_, Kind kind_ = File, quint32 unixMode_ = 0, QDateTime modified_ = {})
        : name(std::move(name_)), data(std::move(data_)), kind(kind_), unixMode(unixMode_), modified(std::move(modified_))
    {
    }

    QByteArray name;      // stored as given: "../x", "a\\b", "dir/" …
    QByteArray data;      // a link's target for Link
    Kind kind = File;
    quint32 unixMode = 0; // permission bits (0644, 0755); 0: none stored
    QDateTime modified;   // invalid: now
};

// Writes `entries` with libzip; false with a message on failure.
bool make(const QString &path, const QList<Entry> &entries, QString *error = nullptr);

// The archive `make` writes, as bytes (empty on failure).
QByteArray bytes(const QList<Entry> &entries);

// The `zip` command's traditional encryption: `encrypted` entries protected by
// `password`, `plain` ones not, each stored under its bare name.
bool makeWithPassword(const QString &path, const QList<Entry> &encrypted, const QString &password,
                      const QList<Entry> &plain, QString *error = nullptr);

} // namespace zipmaker
