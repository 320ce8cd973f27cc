// Loaded into a program with LD_PRELOAD: every rename and hard link it makes
// takes SLOW_RENAME_MS milliseconds longer (before the call), so that a kill
// lands between the steps of an update's move as it would on a slow disk or
// under a virus scanner.
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

namespace {

void slowDown()
{
    static const long ms = [] {
        const char *text = std::getenv("SLOW_RENAME_MS");
        return text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    if (ms > 0)
        ::usleep(useconds_t(ms * 1000));
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int rename(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    slowDown();
    return real(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    slowDown();
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    slowDown();
    return real(fromDir, from, toDir, to, flags);
}

int link(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("link");
    slowDown();
    return real(from, to);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    slowDown();
    return real(fromDir, from, toDir, to, flags);
}
}
