/*
 * Sets SIGXFSZ to be ignored, only where the platform defines it.
 */
#include "filesizesignal.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace zelta {

void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace zelta
