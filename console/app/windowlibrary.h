#pragma once

#include "handover/gonderrun.h"
#include "result.h"
#include "startup/startup.h"

namespace zelta::console {

// Opens the window library beside the program (windowLibraryPath) and runs
// the window in it (windowentry.h); its exit status. Fails, in words for the
// technician, when the library is missing or cannot be opened, is not the
// console's, or is of another version than the program.
Result<int> runWindow(int argc, char **argv, startup::RunMode mode, const handover::GonderOutcome *gonder);

} // namespace zelta::console
