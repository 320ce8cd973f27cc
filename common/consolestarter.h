#pragma once

#include "result.h"

#include <QString>
#include <QStringList>

namespace zelta {

// Starts the console of `applicationFolder` with `arguments`, in that folder,
// and does not wait for it. On Windows it is shown minimised; elsewhere it
// keeps none of the starter's standard channels: the console outlives the
// program that starts it, and whoever started that program may close them (a
// write into a closed pipe would end the console).
//
// Fails when the console is not there ("konsol <path> bulunamadı", followed by
// "; <whenMissing>" when that is given: what the caller's work comes to
// without it) or cannot be started ("konsol <path> başlatılamadı: <why>"). The
// path is written as the system writes it: a technician copies it into a file
// manager or a command.
Status startConsoleDetached(const QString &applicationFolder, const QStringList &arguments = {},
                            const QString &whenMissing = {});

} // namespace zelta
