#include "uninstall/folder_identity.h"

#include "win/path_buffer.h"
#include "uninstall/nt_files.h"
#include "uninstall/folder_entry.h"

namespace {

bool StartsWithIgnoringCase(const std::wstring& text, size_t at, const wchar_t* start)
{
    size_t length = wcslen(start);
    return text.size() >= at + length && CompareStringOrdinal(text.c_str() + at, static_cast<int>(length), start,
                                                              static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

bool HasDevicePrefix(const std::wstring& path)
{
    return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') &&
           path[3] == L'\\';
}

// Just past the separator that ends the share of a share path starting at from.
size_t ShareRootEnd(const std::wstring& path, size_t from)
{
    size_t server = path.find(L'\\', from);
    if (server == std::wstring::npos)
        return path.size();
    size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
}

// Length of the root at the start of an absolute path, its separator included:
// "C:\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\", "\\?\Volume{...}\".
size_t RootLength(const std::wstring& path)
{
    size_t start = 0;
    if (HasDevicePrefix(path)) {
        start = 4;
        if (StartsWithIgnoringCase(path, start, L"UNC\\"))
            return ShareRootEnd(path, start + 4);
    } else if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        return ShareRootEnd(path, 2);
    }
    if (path.size() >= start + 2 && path[start + 1] == L':')
        return path.size() > start + 2 ? start + 3 : start + 2;
    size_t separator = path.find(L'\\', start);
    return separator == std::wstring::npos ? path.size() : separator + 1;
}

// What a path told of the folder it names.
enum class Found {
    Folder, // there, and asked
    Absent, // nothing is there
    Untold, // something may be there, but it cannot be opened or asked
};

Found FindFolder(const std::wstring& absolutePath, FileIdentity* identity, std::wstring* finalPath)
{
    OwnedHandle folder = OpenByPath(OpenableForm(absolutePath), 0);
    if (!folder) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Found::Absent : Found::Untold;
    }
    return FolderIdentityOf(folder.get(), identity, finalPath) ? Found::Folder : Found::Untold;
}

// Walks up from path to its root while the spellings are new; true when one
// of them is folder. What cannot be told counts as inside: so does a folder
// that cannot be opened or asked, and a root that is not there (a drive
// letter that names nothing, which may still name the folder elsewhere).
// Only below the first folder that is there, and only when absentAllowed,
// may folders be absent: nothing absent can be folder.
bool ChainReaches(std::wstring path, const FileIdentity& folder, std::set<std::wstring>& visited, bool absentAllowed)
{
    for (; !path.empty(); path = ParentPath(path)) {
        if (visited.count(path))
            return false; // this spelling and those above it were looked at already
        FileIdentity identity;
        switch (FindFolder(path, &identity, nullptr)) {
        case Found::Folder:
            if (identity == folder)
                return true;
            visited.insert(path);
            absentAllowed = false;
            break;
        case Found::Absent:
            if (!absentAllowed || IsRootPath(path))
                return true;
            break;
        default:
            return true;
        }
    }
    return false;
}

} // namespace

std::wstring ParentPath(const std::wstring& path)
{
    size_t root = RootLength(path);
    if (path.size() <= root)
        return std::wstring();
    size_t separator = path.rfind(L'\\');
    if (separator == std::wstring::npos || separator < root)
        return path.substr(0, root);
    return path.substr(0, separator);
}

wchar_t FoldAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring OpenableForm(const std::wstring& absolutePath)
{
    if (HasDevicePrefix(absolutePath))
        return absolutePath;
    if (absolutePath.size() >= 2 && absolutePath[0] == L'\\' && absolutePath[1] == L'\\')
        return L"\\\\?\\UNC\\" + absolutePath.substr(2);
    return L"\\\\?\\" + absolutePath;
}

bool operator==(const FileIdentity& a, const FileIdentity& b) { return PlatformEntryPolicy().sameFile(a, b); }

std::wstring AbsolutePath(const std::wstring& path)
{
    wchar_t full[kPathBufferLength] = {};
    std::wstring result = PathInBuffer(full, GetFullPathNameW(path.c_str(), kPathBufferLength, full, nullptr));
    for (wchar_t& c : result) {
        if (c == L'/')
            c = L'\\';
    }
    while (result.size() > RootLength(result) && result.back() == L'\\')
        result.pop_back();
    return result;
}

bool IsRootPath(const std::wstring& absolutePath) { return absolutePath.size() <= RootLength(absolutePath); }

bool IdentityOf(HANDLE handle, FileIdentity* identity) { return PlatformEntryPolicy().identityOf(handle, identity); }

std::wstring ResolvedPathOf(HANDLE handle)
{
    wchar_t resolved[kPathBufferLength] = {};
    std::wstring path = PathInBuffer(resolved, GetFinalPathNameByHandleW(handle, resolved, kPathBufferLength,
                                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
    // Wine tells no path beyond MAX_PATH so, though its object manager names
    // the file by that DOS path (Windows names a device there instead).
    if (path.empty()) {
        std::wstring name = ObjectName(handle);
        if (name.compare(0, 4, L"\\??\\") == 0)
            path = L"\\\\?\\" + name.substr(4);
    }
    return path.empty() ? path : AbsolutePath(path);
}

bool FolderIdentityOf(HANDLE handle, FileIdentity* identity, std::wstring* finalPath)
{
    DWORD attributes = 0;
    DWORD tag = 0;
    if (!QueryAttributeTag(handle, &attributes, &tag) || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !IdentityOf(handle, identity))
        return false;
    if (finalPath)
        *finalPath = ResolvedPathOf(handle);
    return true;
}

bool GetFolderIdentity(const std::wstring& absolutePath, FileIdentity* identity, std::wstring* finalPath)
{
    return FindFolder(absolutePath, identity, finalPath) == Found::Folder;
}

bool IsAtOrBelow(const std::wstring& absolutePath, const FileIdentity& folder, std::set<std::wstring>& visited)
{
    FileIdentity identity;
    std::wstring finalPath;
    switch (FindFolder(absolutePath, &identity, &finalPath)) {
    case Found::Folder:
        return IsAtOrBelow(absolutePath, identity, finalPath, folder, visited);
    case Found::Absent:
        // Not there yet: it would lie where its spelling says.
        return ChainReaches(ParentPath(absolutePath), folder, visited, true);
    default:
        return true;
    }
}

bool IsAtOrBelow(const std::wstring& absolutePath, const FileIdentity& identity, const std::wstring& finalPath,
                 const FileIdentity& folder, std::set<std::wstring>& visited)
{
    if (identity == folder)
        return true;
    if (ChainReaches(ParentPath(absolutePath), folder, visited, false))
        return true;
    // Through a link or another drive letter, the folders above the resolved
    // path are others than those above the spelling. A resolved path the
    // system cannot tell, or one that does not lead back to the folder (a
    // drive letter Wine still names it by after the letter went), tells
    // nothing of where it lies.
    if (finalPath.empty())
        return true;
    if (EqualIgnoringCase(finalPath, OpenableForm(absolutePath)))
        return false;
    FileIdentity resolved;
    if (FindFolder(finalPath, &resolved, nullptr) != Found::Folder || !(resolved == identity))
        return true;
    return ChainReaches(ParentPath(finalPath), folder, visited, false);
}
