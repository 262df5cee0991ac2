// Keeps Wine's default desktop in use for a whole test run. A desktop nobody
// uses makes its explorer.exe quit; the next GUI test then starts a new one
// that inherits the test's output, and CTest waits until that explorer quits.
// Usage: desktop_keeper.exe <file to create once the desktop is up>
#include <windows.h>

#include <cstdlib>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // Never shown, so no test or screenshot ever sees it. Creating it starts
    // the desktop's explorer.exe, with this program's output.
    if (__argc != 2 || !CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr))
        return 1;
    HANDLE ready = CreateFileW(__wargv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(ready);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
