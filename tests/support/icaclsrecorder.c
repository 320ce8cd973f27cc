/* A stand-in for Windows' icacls.exe, for the installer check under Wine
 * (whose icacls does not set rights): each call's command line is appended,
 * as one UTF-8 line, to C:\icacls-calls.txt, and the call succeeds. The check
 * compares the lines with the calls the installer must make. */
#include <windows.h>

int wmain(void)
{
    const wchar_t *line = GetCommandLineW();
    char text[32768];
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, text, sizeof text - 2, NULL, NULL);
    if (size <= 0)
        return 1;
    text[size - 1] = '\n';
    HANDLE file = CreateFileW(L"C:\\icacls-calls.txt", FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text, (DWORD)size, &written, NULL);
    CloseHandle(file);
    return ok && written == (DWORD)size ? 0 : 1;
}
