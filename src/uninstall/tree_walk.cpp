#include "uninstall/tree_walk.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "uninstall/running_on_wine.h"
#include "uninstall/wine_file_links.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool HasExactPrefix(const std::wstring& path) { return path.compare(0, 4, L"\\\\?\\") == 0; }

std::wstring FolderPrefix(const std::wstring& folder)
{
    std::wstring prefix = folder;
    if (!prefix.empty() && !IsSeparator(prefix.back()))
        prefix += L'\\';
    return prefix;
}

// A drive or share path without "." or ".." among its names.
bool IsPlainAbsolute(const std::wstring& path)
{
    bool drive = path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]);
    bool share = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    if (!drive && !share)
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i]))
            continue;
        std::wstring name = path.substr(start, i - start);
        if (name == L"." || name == L"..")
            return false;
        start = i + 1;
    }
    return true;
}

// The \\?\ full path of a folder prefix, backslashes only and ending in one;
// empty when none can be made. Built by hand, as the usual full-path rules
// would drop a name's trailing dots and blanks.
std::wstring ExactSpelling(const std::wstring& prefix)
{
    std::wstring full = prefix;
    if (!IsPlainAbsolute(full)) {
        DWORD size = GetFullPathNameW(prefix.c_str(), 0, nullptr, nullptr);
        if (size == 0)
            return std::wstring();
        full.assign(size, L'\0');
        DWORD length = GetFullPathNameW(prefix.c_str(), size, &full[0], nullptr);
        if (length == 0 || length >= size)
            return std::wstring();
        full.resize(length);
    }
    std::wstring exact = L"\\\\?\\";
    size_t start = 0;
    if (full.size() >= 4 && IsSeparator(full[0]) && IsSeparator(full[1]) && full[2] == L'.' && IsSeparator(full[3])) {
        start = 4;
    } else if (IsSeparator(full[0]) && IsSeparator(full[1])) {
        exact += L"UNC\\";
        start = 2;
    }
    for (size_t i = start; i < full.size(); ++i) {
        if (!IsSeparator(full[i]))
            exact += full[i];
        else if (exact.back() != L'\\')
            exact += L'\\';
    }
    if (exact.back() != L'\\')
        exact += L'\\';
    return exact;
}

bool EndsInDotOrBlank(const wchar_t* name)
{
    size_t length = std::wcslen(name);
    return length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' ');
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, with any extension:
// by its plain path such a name is a device.
bool IsDeviceName(const wchar_t* name)
{
    size_t length = 0;
    while (name[length] != L'\0' && name[length] != L'.' && name[length] != L':')
        ++length;
    while (length > 0 && name[length - 1] == L' ')
        --length;
    if (length == 3)
        return _wcsnicmp(name, L"CON", 3) == 0 || _wcsnicmp(name, L"PRN", 3) == 0 || _wcsnicmp(name, L"AUX", 3) == 0 ||
               _wcsnicmp(name, L"NUL", 3) == 0;
    if (length == 4 && (_wcsnicmp(name, L"COM", 3) == 0 || _wcsnicmp(name, L"LPT", 3) == 0))
        return (name[3] >= L'1' && name[3] <= L'9') || name[3] == L'\u00B9' || name[3] == L'\u00B2' ||
               name[3] == L'\u00B3';
    return false;
}

// One folder of a walk by every spelling that reaches it, each ending in its separator.
struct Folder {
    std::wstring plain; // the walk's own path, the one handed on
    std::wstring exact; // the \\?\ full path; empty when plain is that already, or none can be made
    std::wstring real;  // under Wine: where its files lie unless they are links; empty when unknown
    bool plainIsExact;  // no name on the way ends in a dot or blank, which its plain path would drop
    wchar_t separator;  // put after a subfolder's name
};

Folder StartFolder(const std::wstring& path, bool needsRealPlace)
{
    Folder folder;
    folder.plain = FolderPrefix(path);
    bool givenExact = HasExactPrefix(folder.plain);
    if (!givenExact)
        folder.exact = ExactSpelling(folder.plain);
    folder.plainIsExact = true;
    // "/" is no separator in a \\?\ path.
    folder.separator = givenExact ? L'\\' : L'/';
    if (needsRealPlace && RunningOnWine()) {
        folder.real = RealFolderPath(folder.plain);
        if (folder.real.empty() && !folder.exact.empty())
            folder.real = RealFolderPath(folder.exact);
    }
    return folder;
}

Folder Subfolder(const Folder& parent, const wchar_t* name)
{
    Folder folder;
    folder.plain = parent.plain + name + parent.separator;
    if (!parent.exact.empty())
        folder.exact = parent.exact + name + L'\\';
    if (!parent.real.empty())
        folder.real = parent.real + RealEntryName(name) + L'\\';
    folder.plainIsExact = parent.plainIsExact && !EndsInDotOrBlank(name);
    folder.separator = parent.separator;
    return folder;
}

// The spelling that surely names the entry itself.
std::wstring ExactPath(const Folder& folder, const wchar_t* name)
{
    return (folder.exact.empty() ? folder.plain : folder.exact) + name;
}

// A folder search, closed when the level of the walk that opened it ends.
class FolderSearch {
public:
    explicit FolderSearch(const Folder& folder)
    {
        handle_ = Open(folder.plain);
        if (handle_ == INVALID_HANDLE_VALUE && !folder.exact.empty())
            handle_ = Open(folder.exact);
    }
    ~FolderSearch()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            FindClose(handle_);
    }
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
    const WIN32_FIND_DATAW& entry() const { return entry_; }
    bool Next() { return FindNextFileW(handle_, &entry_) != FALSE; }

private:
    HANDLE Open(const std::wstring& prefix)
    {
        std::wstring pattern = prefix + L"*.*";
        return FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &entry_, FindExSearchNameMatch, nullptr, 0);
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW entry_{};
};

bool IsDotEntry(const wchar_t* name)
{
    return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

bool IsFolder(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Entering a folder link would walk a tree outside the folder, and removing one
// is unsafe on some platforms (it can take the target with it): leave it alone.
// Junctions and symbolic links stand for another name; Wine reports a folder
// link with tag 0. Other tags (cloud-file placeholders, deduplicated folders)
// mark the folder's own contents, which are walked like any other.
bool IsFolderLink(const WIN32_FIND_DATAW& entry)
{
    if (!IsFolder(entry) || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    return entry.dwReserved0 == 0 || IsReparseTagNameSurrogate(entry.dwReserved0);
}

// Under Wine, where the file listed as name really lies.
FilePlace PlaceOnWine(const Folder& folder, const wchar_t* name)
{
    if (folder.real.empty())
        return FilePlace::Unreachable;
    return WhereFileIs(ExactPath(folder, name), folder.real + RealEntryName(name));
}

int CountIn(const Folder& folder)
{
    FolderSearch search(folder);
    if (!search.opened())
        return 0;
    int count = 0;
    do {
        const WIN32_FIND_DATAW& entry = search.entry();
        if (IsDotEntry(entry.cFileName) || IsFolderLink(entry))
            continue;
        if (IsFolder(entry))
            count += CountIn(Subfolder(folder, entry.cFileName));
        else
            ++count;
    } while (search.Next());
    return count;
}

constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Only a read-only file needs its attributes cleared first; access denied
// otherwise (the listing can be out of date) gets one more try without them.
// A file that still cannot be deleted gets its attributes back.
bool DeleteFileBy(const std::wstring& path, DWORD attributes)
{
    bool cleared = (attributes & FILE_ATTRIBUTE_READONLY) && SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(path.c_str()))
        return true;
    if (!cleared && GetLastError() == ERROR_ACCESS_DENIED) {
        DWORD actual = GetFileAttributesW(path.c_str());
        if (actual != INVALID_FILE_ATTRIBUTES)
            attributes = actual;
        cleared = SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) != FALSE;
        if (cleared && DeleteFileW(path.c_str()))
            return true;
    }
    if (cleared) {
        DWORD kept = attributes & kSettableAttributes;
        SetFileAttributesW(path.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
    }
    return false;
}

enum class FileOutcome { Deleted, Kept, Link };

FileOutcome DeleteAtItsPlace(const std::wstring& spelling, const std::wstring& expected, DWORD attributes)
{
    switch (WhereFileIs(spelling, expected)) {
    case FilePlace::AtItsPlace:
        return DeleteFileBy(spelling, attributes) ? FileOutcome::Deleted : FileOutcome::Kept;
    case FilePlace::Elsewhere:
        return FileOutcome::Link;
    default:
        return FileOutcome::Kept;
    }
}

// Under Wine a spelling is used only when it reaches the file at its own
// place: a file link, or a plain path that names a device, reaches another.
FileOutcome DeleteOnWine(const Folder& folder, const wchar_t* name, DWORD attributes, const std::wstring& plainPath)
{
    if (folder.real.empty())
        return FileOutcome::Kept;
    std::wstring expected = folder.real + RealEntryName(name);
    if (folder.exact.empty())
        return DeleteAtItsPlace(plainPath, expected, attributes);
    bool plainReachesIt = folder.plainIsExact && !EndsInDotOrBlank(name) && !IsDeviceName(name);
    if (plainReachesIt && WhereFileIs(plainPath, expected) == FilePlace::AtItsPlace &&
        DeleteFileBy(plainPath, attributes))
        return FileOutcome::Deleted;
    return DeleteAtItsPlace(folder.exact + name, expected, attributes);
}

FileOutcome DeleteOneFile(const Folder& folder, const WIN32_FIND_DATAW& entry, const std::wstring& plainPath)
{
    if (RunningOnWine())
        return DeleteOnWine(folder, entry.cFileName, entry.dwFileAttributes, plainPath);
    if (DeleteFileBy(plainPath, entry.dwFileAttributes))
        return FileOutcome::Deleted;
    return !folder.exact.empty() && DeleteFileBy(folder.exact + entry.cFileName, entry.dwFileAttributes)
               ? FileOutcome::Deleted
               : FileOutcome::Kept;
}

bool RemoveFolder(const Folder& folder)
{
    if (RemoveDirectoryW(folder.plain.c_str()))
        return true;
    return !folder.exact.empty() && RemoveDirectoryW(folder.exact.c_str());
}

bool DeleteIn(const Folder& folder, const ProgressCallback& callback)
{
    bool allDeleted = true;
    // Wine file links go once the listing has ended: removing one adds an entry to the folder.
    std::vector<std::wstring> links;
    {
        FolderSearch search(folder);
        if (!search.opened())
            return RemoveFolder(folder);
        do {
            const WIN32_FIND_DATAW& entry = search.entry();
            if (IsDotEntry(entry.cFileName))
                continue;
            if (IsFolderLink(entry)) {
                allDeleted = false; // its parent cannot be removed while it stays
                continue;
            }
            if (IsFolder(entry)) {
                if (!DeleteIn(Subfolder(folder, entry.cFileName), callback))
                    allDeleted = false;
                continue;
            }
            std::wstring path = folder.plain + entry.cFileName;
            FileOutcome outcome = DeleteOneFile(folder, entry, path);
            if (outcome == FileOutcome::Link) {
                links.push_back(std::move(path));
                continue;
            }
            if (outcome == FileOutcome::Kept)
                allDeleted = false;
            if (callback)
                callback(path);
        } while (search.Next());
    }
    for (const std::wstring& path : links) {
        const wchar_t* name = path.c_str() + folder.plain.size();
        if (!RemoveFileLink(ExactPath(folder, name), folder.real + RealEntryName(name)))
            allDeleted = false;
        if (callback)
            callback(path);
    }
    if (!allDeleted)
        return false;
    return RemoveFolder(folder);
}

bool LinkIn(const Folder& folder)
{
    FolderSearch search(folder);
    if (!search.opened())
        return false;
    do {
        const WIN32_FIND_DATAW& entry = search.entry();
        if (IsDotEntry(entry.cFileName))
            continue;
        if (IsFolderLink(entry))
            return true;
        if (IsFolder(entry)) {
            if (LinkIn(Subfolder(folder, entry.cFileName)))
                return true;
            continue;
        }
        // Where the files' real place is unknown, any of them could be a link.
        if (RunningOnWine() && (folder.real.empty() || PlaceOnWine(folder, entry.cFileName) == FilePlace::Elsewhere))
            return true;
    } while (search.Next());
    return false;
}

// There at all, whether or not it can be listed.
bool FolderExists(const Folder& folder)
{
    DWORD attributes = GetFileAttributesW((folder.exact.empty() ? folder.plain : folder.exact).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool LeftoverIn(const Folder& folder, const std::wstring& keptFile)
{
    FolderSearch search(folder);
    // A folder that is there but cannot be listed may hold anything.
    if (!search.opened())
        return FolderExists(folder);
    do {
        const WIN32_FIND_DATAW& entry = search.entry();
        if (IsDotEntry(entry.cFileName) || IsFolderLink(entry))
            continue;
        if (IsFolder(entry)) {
            if (LeftoverIn(Subfolder(folder, entry.cFileName), keptFile))
                return true;
            continue;
        }
        std::wstring path = folder.plain + entry.cFileName;
        bool kept = CompareStringOrdinal(path.c_str(), static_cast<int>(path.size()), keptFile.c_str(),
                                         static_cast<int>(keptFile.size()), TRUE) == CSTR_EQUAL;
        if (kept)
            continue;
        if (RunningOnWine() && PlaceOnWine(folder, entry.cFileName) == FilePlace::Elsewhere)
            continue; // a link left on purpose
        return true;
    } while (search.Next());
    return false;
}

} // namespace

int CountFiles(const std::wstring& folder) { return CountIn(StartFolder(folder, false)); }

bool DeleteTree(const std::wstring& folder, const ProgressCallback& callback)
{
    return DeleteIn(StartFolder(folder, true), callback);
}

bool ContainsFolderLink(const std::wstring& folder) { return LinkIn(StartFolder(folder, true)); }

bool HasLeftovers(const std::wstring& folder, const std::wstring& keptFile)
{
    return LeftoverIn(StartFolder(folder, true), keptFile);
}
