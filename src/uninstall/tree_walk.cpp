#include "uninstall/tree_walk.h"

#include <windows.h>

namespace {

// A folder search, closed when the level of the walk that opened it ends.
class FolderSearch {
public:
    explicit FolderSearch(const std::wstring& prefix)
    {
        std::wstring pattern = prefix + L"*.*";
        handle_ = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &entry_, FindExSearchNameMatch, nullptr, 0);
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
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW entry_{};
};

std::wstring FolderPrefix(const std::wstring& folder)
{
    std::wstring prefix = folder;
    if (!prefix.empty() && prefix.back() != L'/' && prefix.back() != L'\\')
        prefix += L'\\';
    return prefix;
}

bool IsDotEntry(const wchar_t* name)
{
    return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

bool IsFolder(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Entering a folder link would walk a tree outside the folder, and removing one
// is unsafe on some platforms (it can take the target with it): leave it alone.
bool IsFolderLink(const WIN32_FIND_DATAW& entry)
{
    return IsFolder(entry) && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

int CountFiles(const std::wstring& folder)
{
    std::wstring prefix = FolderPrefix(folder);
    FolderSearch search(prefix);
    if (!search.opened())
        return 0;
    int count = 0;
    do {
        const WIN32_FIND_DATAW& entry = search.entry();
        if (IsDotEntry(entry.cFileName) || IsFolderLink(entry))
            continue;
        if (IsFolder(entry))
            count += CountFiles(prefix + entry.cFileName + L'/');
        else
            ++count;
    } while (search.Next());
    return count;
}

bool DeleteTree(const std::wstring& folder, const ProgressCallback& callback)
{
    std::wstring prefix = FolderPrefix(folder);
    bool allDeleted = true;
    {
        FolderSearch search(prefix);
        if (!search.opened())
            return RemoveDirectoryW(prefix.c_str()) != FALSE;
        do {
            const WIN32_FIND_DATAW& entry = search.entry();
            if (IsDotEntry(entry.cFileName))
                continue;
            if (IsFolderLink(entry)) {
                allDeleted = false; // its parent cannot be removed while it stays
                continue;
            }
            std::wstring path = prefix + entry.cFileName;
            if (IsFolder(entry)) {
                if (!DeleteTree(path + L'/', callback))
                    allDeleted = false;
                continue;
            }
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(path.c_str()))
                allDeleted = false;
            if (callback)
                callback(path);
        } while (search.Next());
    }
    if (!allDeleted)
        return false;
    return RemoveDirectoryW(prefix.c_str()) != FALSE;
}

bool ContainsFolderLink(const std::wstring& folder)
{
    std::wstring prefix = FolderPrefix(folder);
    FolderSearch search(prefix);
    if (!search.opened())
        return false;
    do {
        const WIN32_FIND_DATAW& entry = search.entry();
        if (IsDotEntry(entry.cFileName) || !IsFolder(entry))
            continue;
        if (IsFolderLink(entry) || ContainsFolderLink(prefix + entry.cFileName + L'/'))
            return true;
    } while (search.Next());
    return false;
}

bool HasLeftovers(const std::wstring& folder, const std::wstring& keptFile)
{
    std::wstring prefix = FolderPrefix(folder);
    FolderSearch search(prefix);
    if (!search.opened())
        return false;
    do {
        const WIN32_FIND_DATAW& entry = search.entry();
        if (IsDotEntry(entry.cFileName) || IsFolderLink(entry))
            continue;
        std::wstring path = prefix + entry.cFileName;
        if (IsFolder(entry)) {
            if (HasLeftovers(path + L'/', keptFile))
                return true;
            continue;
        }
        bool kept = CompareStringOrdinal(path.c_str(), static_cast<int>(path.size()), keptFile.c_str(),
                                         static_cast<int>(keptFile.size()), TRUE) == CSTR_EQUAL;
        if (!kept)
            return true;
    } while (search.Next());
    return false;
}
