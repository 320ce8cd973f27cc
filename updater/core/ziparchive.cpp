/*
 * Opens a libzip archive by a path that may hold any letter. On Windows it goes through a win32
 * source built from the path's UTF-16 name; elsewhere it uses the file system's byte spelling of
 * the path. Either way, a failure becomes libzip's text for its error code.
 */
#include "ziparchive.h"

#include <QFile>

#include <string>

namespace zelta::updater {

namespace {

// libzip's text for the error code `code` of zip_open.
QString openErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

} // namespace

Result<zip_t *> openArchive(const QString &path, int flags)
{
    int code = 0;
#ifdef Q_OS_WIN
    zip_error_t error;
    zip_error_init(&error);
    const std::wstring name = path.toStdWString();
    zip_t *archive = nullptr;
    if (zip_source_t *source = zip_source_win32w_create(name.c_str(), 0, -1, &error)) {
        archive = zip_open_from_source(source, flags, &error);
        if (!archive)
            zip_source_free(source);
    }
    // A failed source creation and a failed open both leave their code in `error`, so this one
    // code covers either step.
    if (!archive)
        code = zip_error_code_zip(&error);
    zip_error_fini(&error);
#else
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), flags, &code);
#endif
    if (!archive)
        return failure(openErrorText(code));
    return archive;
}

} // namespace zelta::updater
