#include "app/module_path.h"

#include <windows.h>

#include "app/path_buffer.h"

std::wstring FolderOfPath(const std::wstring& path)
{
    size_t lastBackslash = path.rfind(L'\\');
    if (lastBackslash == std::wstring::npos)
        return path;
    return path.substr(0, lastBackslash);
}

std::wstring GetModulePath(std::wstring* folder)
{
    wchar_t buffer[kPathBufferLength] = {};
    DWORD length = GetModuleFileNameW(nullptr, buffer, kPathBufferLength);
    // A full buffer means the path was cut, and a cut path names another folder.
    if (length == 0 || length >= kPathBufferLength)
        return std::wstring();
    std::wstring path(buffer);
    if (folder)
        *folder = FolderOfPath(path);
    return path;
}
