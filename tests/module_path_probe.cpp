// Prints what GetModulePath reports for this exe, wherever a test copied it:
// "path=" and "folder=" lines in UTF-8. The folder output starts as
// "<untouched>", so a failure that leaves it alone shows.
#include <windows.h>

#include <string>

#include "app/module_path.h"

namespace {

void WriteUtf8Line(const char* label, const std::wstring& text)
{
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string line(label);
    std::string bytes(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length, nullptr, nullptr);
    line += bytes + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace

int main()
{
    std::wstring folder = L"<untouched>";
    std::wstring path = GetModulePath(&folder);
    WriteUtf8Line("path=", path);
    WriteUtf8Line("folder=", folder);
    return 0;
}
