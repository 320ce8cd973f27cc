/*
 * Builds real zip archives for tests from ZipEntry lists. makeZip uses libzip and stores names,
 * kinds, Unix or DOS attributes, name encodings and times exactly as given. zipBytes runs makeZip
 * inside a temporary folder and returns the file's bytes. makeZipWithPassword writes each entry as
 * a file in a staging folder and runs the external zip command twice on one archive: once for the
 * encrypted list, once for the plain one.
 */
#include "zipmaker.h"

#include "ziparchive.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace zelta::testing {

bool makeZip(const QString &path, const QList<ZipEntry> &entries, QString *error)
{
    auto failed = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const Result<zip_t *> opened = zelta::updater::openArchive(path, ZIP_CREATE | ZIP_TRUNCATE);
    if (!opened)
        return failed(QStringLiteral("zip_open: %1").arg(opened.error()));
    zip_t *archive = *opened;
    for (const ZipEntry &e : entries) {
        // ZIP_FL_ENC_GUESS stores the bytes without the UTF-8 mark, whatever they hold.
        const zip_flags_t encoding = e.nameEncoding == ZipEntry::Utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
        zip_int64_t index = -1;
        if (e.kind == ZipEntry::Folder) {
            index = zip_dir_add(archive, e.name.constData(), encoding);
        } else {
            // libzip keeps the buffer until zip_close: copy it (an empty
            // entry needs none; libzip would not free an empty one).
            void *copy = nullptr;
            if (!e.data.isEmpty()) {
                copy = malloc(size_t(e.data.size()));
                memcpy(copy, e.data.constData(), size_t(e.data.size()));
            }
            zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(e.data.size()), copy ? 1 : 0);
            // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry instead of failing
            // the add.
            index = zip_file_add(archive, e.name.constData(), source, encoding | ZIP_FL_OVERWRITE);
            // After a failed add the source is still the caller's to free; after a successful one
            // the archive owns it.
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            const QString text = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            return failed(QStringLiteral("%1: %2").arg(QString::fromUtf8(e.name), text));
        }
        // The type bits follow st_mode: 0120000 symlink, 0040000 directory, 0100000 regular file.
        // A file with mode 0644 stores (0100000 | 0644) << 16, which puts 0100644 in the high 16
        // bits of the external attributes.
        quint32 type = e.kind == ZipEntry::Link ? 0120000 : e.kind == ZipEntry::Folder ? 0040000 : 0100000;
        // A link without its own mode gets 0777; any other entry without one stores no attributes
        // and keeps libzip's default.
        quint32 mode = e.unixMode ? e.unixMode : (e.kind == ZipEntry::Link ? 0777 : 0);
        // DOS attributes take precedence over a Unix mode: 0x10 marks a directory, 0x20 sets a
        // file's archive bit.
        if (e.dosAttributes)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_DOS,
                                             e.kind == ZipEntry::Folder ? 0x10 : 0x20);
        else if (mode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (type | mode) << 16);
        if (e.modified.isValid())
            zip_file_set_mtime(archive, zip_uint64_t(index), time_t(e.modified.toSecsSinceEpoch()), 0);
    }
    // Nothing reaches the disk before zip_close, so write errors show up here, after every entry
    // was accepted.
    if (zip_close(archive) != 0) {
        const QString text = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        return failed(text);
    }
    return true;
}

QByteArray zipBytes(const QList<ZipEntry> &entries)
{
    // f is declared after dir, so it is destroyed and closed first, before QTemporaryDir deletes
    // the folder and the archive.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.zip"));
    QFile f(path);
    if (!makeZip(path, entries) || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool makeZipWithPassword(const QString &path, const QList<ZipEntry> &encrypted, const QString &password,
                         const QList<ZipEntry> &plain, QString *error)
{
    QTemporaryDir staging;
    // The names are stored relative to the staging folder, because zip runs there. A list with no
    // entries writes nothing and counts as success.
    auto run = [&](const QStringList &arguments, const QList<ZipEntry> &entries) {
        QStringList names;
        for (const ZipEntry &e : entries) {
            QFile f(staging.filePath(QString::fromUtf8(e.name)));
            if (!f.open(QIODevice::WriteOnly) || f.write(e.data) != e.data.size())
                return false;
            names << QString::fromUtf8(e.name);
        }
        if (names.isEmpty())
            return true;
        QProcess zip;
        zip.setWorkingDirectory(staging.path());
        zip.start(QStringLiteral("zip"), arguments + QStringList{QFileInfo(path).absoluteFilePath()} + names);
        if (!zip.waitForFinished(30000) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
            if (error)
                *error = QStringLiteral("zip: %1 %2")
                             .arg(zip.errorString(), QString::fromLocal8Bit(zip.readAllStandardError()));
            return false;
        }
        return true;
    };
    // zip adds to an existing archive, so a leftover file is removed first; the second run relies
    // on that behaviour to join the plain entries to the encrypted ones.
    QFile::remove(path);
    return run({QStringLiteral("-q"), QStringLiteral("-P"), password}, encrypted) && run({QStringLiteral("-q")}, plain);
}

} // namespace zelta::testing
