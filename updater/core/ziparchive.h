#pragma once

#include "result.h"

#include <QString>

#include <zip.h>

namespace zelta::updater {

// Opens the archive at `path` with libzip (zip_open's `flags`); the caller
// closes it. The failure is libzip's text for why it could not be opened.
//
// A path may hold any letter on every system: zip_open takes a file name as
// bytes, which libzip (1.7) reads as UTF-8 on Windows and hands to the C
// library unchanged elsewhere, while the ANSI code page of a Windows (1254 on
// a Turkish one) spells "Ö" as a byte that is not UTF-8. So on Windows the
// archive is opened by its UTF-16 name; elsewhere by the name as the file
// system spells it (QFile::encodeName).
Result<zip_t *> openArchive(const QString &path, int flags);

} // namespace zelta::updater
