#pragma once

#include "handover/gonderrun.h"

// The console is two files in the application folder: the program
// Zelta_POS_Paycell, which runs the hand-over of run mode "gonder" with Qt
// Core, Network and Sql alone, and its window library zelta-pencere, which
// holds the window, its forms and the widget toolkit. The program opens the
// library only when a person is at the till: every run mode but "gonder", and
// a run of "gonder" whose outcome needs a person (a notice, nothing to send).
// A hand-over then waits for no font, style or window-system library.
namespace zelta::console {

// The version the library was built as (MAJOR.MINOR.PATCH). The program runs
// a library of its own version only: the outcome of "gonder" crosses between
// the two as it lies in memory.
using WindowVersionFunction = const char *(*)();
inline constexpr char WindowVersionSymbol[] = "zeltaWindowVersion";

// Runs the window for `mode` with the program's own arguments and returns the
// program's exit status. `gonder` is the outcome of the run of "gonder" that
// the window shows, or null when none ran.
using RunWindowFunction = int (*)(int argc, char **argv, int mode, const handover::GonderOutcome *gonder);
inline constexpr char RunWindowSymbol[] = "zeltaRunWindow";

} // namespace zelta::console
