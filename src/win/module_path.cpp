#include "win/module_path.h"

#include <windows.h>

#include "win/path_buffer.h"

std::wstring FolderOfPath(const std::wstring& path)
{
    size_t lastBackslash = path.rfind(L'\\');
    if (lastBackslash == std::wstring::npos)
        return path;
    return path.substr(0, lastBackslash);
}

std::wstring GetModulePath()
{
    wchar_t buffer[kPathBufferLength] = {};
    return PathInBuffer(buffer, GetModuleFileNameW(nullptr, buffer, kPathBufferLength));
}
