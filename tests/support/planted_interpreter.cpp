// Stands in for a program a user put in COMSPEC: run, it leaves the file
// "ran" beside itself, so that a test can tell that it was started.
#include <windows.h>

#include <string>

int wmain()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring mark = self;
    mark = mark.substr(0, mark.rfind(L'\\')) + L"\\ran";
    CloseHandle(CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return 0;
}
