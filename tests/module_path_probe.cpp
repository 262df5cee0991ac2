// Prints what GetModulePath reports for this exe, wherever a test copied it:
// a "path=" line in UTF-8.
#include <windows.h>

#include <string>

#include "win/module_path.h"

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
    WriteUtf8Line("path=", GetModulePath());
    return 0;
}
