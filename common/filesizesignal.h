#pragma once

namespace zelta {

// A write beyond the file-size limit a process was started with (POSIX
// RLIMIT_FSIZE) sends it SIGXFSZ, which by default ends it at once: without
// a word, its lock files left behind, a settings or store write cut short.
// Ignored, the write fails with EFBIG and is reported like any other failed
// write (a full disk). Each program calls it first; nothing on Windows.
void ignoreFileSizeSignal();

} // namespace zelta
