#include "uninstall/side_file.h"

#include <windows.h>

#include "app/path_buffer.h"
#include "uninstall/opened_path.h"

namespace {

// Where path really lies: links, drive letters, short names and case resolved
// by the system. Empty when it does not exist or cannot be asked.
std::wstring FinalPathOf(const std::wstring& path)
{
    OpenedPath opened(path);
    if (!opened.opened())
        return std::wstring();
    wchar_t final[kPathBufferLength] = {};
    DWORD length =
        GetFinalPathNameByHandleW(opened.get(), final, kPathBufferLength, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kPathBufferLength)
        return std::wstring();
    return final;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "X:\..." or "\\server\share\...": a path that names one file wherever the
// program was started from. "name", "\name" and "X:name" depend on the current folder.
bool IsAbsolutePath(const std::wstring& path)
{
    bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                 path[1] == L':' && IsSeparator(path[2]);
    bool share = path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
    return drive || share;
}

std::wstring FullPathOf(const std::wstring& path)
{
    wchar_t full[kPathBufferLength] = {};
    DWORD length = GetFullPathNameW(path.c_str(), kPathBufferLength, full, nullptr);
    if (length == 0 || length >= kPathBufferLength)
        return std::wstring();
    return full;
}

// The file, and the folder that holds it, each where it really lies: a link in
// an ordinary folder can lead into the Windows folder, and a link there out of it.
bool LiesInWindowsFolder(const std::wstring& fullPath)
{
    wchar_t windows[kPathBufferLength] = {};
    UINT length = GetSystemWindowsDirectoryW(windows, kPathBufferLength);
    std::wstring windowsFolder = (length == 0 || length >= kPathBufferLength) ? std::wstring() : FinalPathOf(windows);
    std::wstring file = FinalPathOf(fullPath);
    std::wstring holder = FinalPathOf(fullPath.substr(0, fullPath.rfind(L'\\') + 1));
    // What cannot be located counts as inside.
    if (windowsFolder.empty() || file.empty() || holder.empty())
        return true;
    return IsSameOrBelow(windowsFolder, file) || IsSameOrBelow(windowsFolder, holder);
}

} // namespace

bool IsSameOrBelow(const std::wstring& folder, const std::wstring& path)
{
    if (folder.empty() || path.size() < folder.size())
        return false;
    bool boundary = path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
    return boundary && CompareStringOrdinal(folder.c_str(), static_cast<int>(folder.size()), path.c_str(),
                                            static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

void DeleteSideFile(const std::wstring& path)
{
    if (!IsAbsolutePath(path))
        return;
    std::wstring fullPath = FullPathOf(path);
    if (fullPath.empty() || LiesInWindowsFolder(fullPath))
        return;
    DWORD attributes = GetFileAttributesW(fullPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    // A read-only shortcut would refuse the deletion.
    SetFileAttributesW(fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(fullPath.c_str());
}
