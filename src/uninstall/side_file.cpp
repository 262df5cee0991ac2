#include "uninstall/side_file.h"

#include <windows.h>

#include "app/path_buffer.h"
#include "uninstall/folder_entry.h"
#include "uninstall/folder_identity.h"
#include "uninstall/opened_path.h"

namespace {

// Where the file or folder behind handle really lies: links, drive letters,
// short names and case resolved by the system. Empty when it cannot be asked.
std::wstring FinalPathOf(HANDLE handle)
{
    wchar_t final[kPathBufferLength] = {};
    DWORD length = GetFinalPathNameByHandleW(handle, final, kPathBufferLength, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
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

// What lies at or below the Windows folder is never touched; what cannot be
// located counts as inside.
bool LiesInWindowsFolder(const std::wstring& finalPath)
{
    wchar_t windows[kPathBufferLength] = {};
    UINT length = GetSystemWindowsDirectoryW(windows, kPathBufferLength);
    if (length == 0 || length >= kPathBufferLength || finalPath.empty())
        return true;
    OpenedPath windowsFolder(windows);
    std::wstring windowsPath = windowsFolder.opened() ? FinalPathOf(windowsFolder.get()) : std::wstring();
    return windowsPath.empty() || IsSameOrBelow(windowsPath, finalPath);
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

void DeleteSideFile(const EntryPolicy& policy, const std::wstring& path)
{
    if (!IsAbsolutePath(path))
        return;
    std::wstring fullPath = FullPathOf(path);
    size_t separator = fullPath.rfind(L'\\');
    if (separator == std::wstring::npos || separator + 1 == fullPath.size())
        return;
    // The folder that holds it is opened by its path, links on the way
    // followed as the entry means them; the file itself only through that
    // folder's handle, so that what is checked is what goes.
    OpenedPath holder(OpenableForm(fullPath.substr(0, separator + 1)), kListAccess);
    if (!holder.opened() || LiesInWindowsFolder(FinalPathOf(holder.get())))
        return;
    // The entry may spell the name in another case than the folder lists it.
    const std::wstring name = ListedName(holder.get(), fullPath.substr(separator + 1));
    if (name.empty())
        return;
    const std::wstring place = policy.placeOf(holder.get());
    OpenedEntry entry = policy.openFile(holder.get(), place, name, kDeleteAccess);
    DWORD attributes = 0;
    DWORD tag = 0;
    switch (entry.kind) {
    case EntryKind::File:
        // A folder named as a side file is never touched, nor is a file, or
        // a link's target, in the Windows folder.
        if (QueryAttributeTag(entry.handle.get(), &attributes, &tag) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !LiesInWindowsFolder(FinalPathOf(entry.handle.get())))
            DeleteOnClose(entry.handle.get());
        return;
    case EntryKind::FileLink:
        // The link goes, its target stays.
        policy.removeLink(holder.get(), place, name, entry);
        return;
    default:
        return;
    }
}
