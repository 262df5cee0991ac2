#include "uninstall/side_file.h"

#include <windows.h>

#include "uninstall/folder_identity.h"
#include "uninstall/nt_files.h"
#include "uninstall/protected_folders.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "X:\..." or "\\server\share\...": a path that names one file wherever the
// program was started from. "name", "\name" and "X:name" depend on the current folder.
bool IsAbsolutePath(const std::wstring& path)
{
    bool drive = path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2]);
    bool share = path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
    return drive || share;
}

} // namespace

void DeleteSideFile(const EntryPolicy& policy, const std::wstring& path)
{
    if (!IsAbsolutePath(path))
        return;
    const std::wstring fullPath = AbsolutePath(path);
    const std::wstring holderPath = ParentPath(fullPath);
    if (holderPath.empty())
        return;
    // The folder that holds it is opened by its path, links on the way
    // followed as the entry means them, and judged by what it is; the file
    // itself is reached through that folder's handle.
    OpenedFolder holder(policy, OpenByPath(OpenableForm(holderPath), kListAccess));
    FileIdentity identity;
    std::wstring finalPath;
    if (!holder.handle || !FolderIdentityOf(policy, holder.handle.get(), &identity, &finalPath) ||
        IsAtOrBelowWindows(policy, holderPath, identity, finalPath))
        return;
    // The entry may spell the name in another case than the folder lists it.
    const std::wstring name = ListedName(holder.handle.get(), NameOfPath(fullPath));
    if (name.empty())
        return;
    OpenedEntry entry = holder.OpenFile(name, kDeleteAccess);
    DWORD attributes = 0;
    DWORD tag = 0;
    switch (entry.kind) {
    case EntryKind::File:
        // A folder named as a side file is never touched.
        if (QueryAttributeTag(entry.handle.get(), &attributes, &tag) && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteOnClose(entry.handle.get());
        return;
    case EntryKind::FileLink:
        // The link goes, its target stays.
        holder.RemoveLink(name, entry);
        return;
    default:
        return;
    }
}
