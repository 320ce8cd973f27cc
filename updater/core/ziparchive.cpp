#include "ziparchive.h"

#include <QFile>

#include <string>

namespace zelta::updater {

zip_t *openArchive(const QString &path, int flags, int *errorCode)
{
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
    if (!archive && errorCode)
        *errorCode = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return archive;
#else
    return zip_open(QFile::encodeName(path).constData(), flags, errorCode);
#endif
}

} // namespace zelta::updater
