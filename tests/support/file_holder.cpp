// Holds a file open as a running game holds its data: without FILE_SHARE_DELETE,
// so that nobody can delete it, until told to stop or killed.
// Arguments: the file, the name of an event it sets once the file is open,
// and the name of an event that tells it to stop.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (!ready || !stop)
        return 2;
    SetEvent(ready);
    WaitForSingleObject(stop, INFINITE);
    CloseHandle(file);
    return 0;
}
