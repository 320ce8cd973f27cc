// A window library of another version than the console's: the console must
// refuse it rather than run a window whose outcome it lays out differently.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT const char *zeltaWindowVersion()
{
    return "0.0.1";
}

extern "C" Q_DECL_EXPORT int zeltaRunWindow(int, char **, int, const void *)
{
    return 99;
}
