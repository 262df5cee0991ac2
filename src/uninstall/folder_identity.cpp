#include "uninstall/folder_identity.h"

#include "uninstall/nt_files.h"
#include "win/path_buffer.h"

namespace {

// What a path told of the folder it names.
enum class Found {
    Folder, // there, and asked
    Absent, // nothing is there
    Untold, // something may be there, but it cannot be opened or asked
};

Found FindFolder(const EntryPolicy& policy, const std::wstring& absolutePath, FileIdentity* identity,
                 std::wstring* finalPath)
{
    OwnedHandle folder = OpenByPath(OpenableForm(absolutePath), 0);
    if (!folder) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Found::Absent : Found::Untold;
    }
    return FolderIdentityOf(policy, folder.get(), identity, finalPath) ? Found::Folder : Found::Untold;
}

} // namespace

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

bool FolderIdentityOf(const EntryPolicy& policy, HANDLE handle, FileIdentity* identity, std::wstring* finalPath)
{
    DWORD attributes = 0;
    DWORD tag = 0;
    if (!QueryAttributeTag(handle, &attributes, &tag) || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !policy.identityOf(handle, identity))
        return false;
    if (finalPath)
        *finalPath = ResolvedPathOf(handle);
    return true;
}

bool GetFolderIdentity(const EntryPolicy& policy, const std::wstring& absolutePath, FileIdentity* identity,
                       std::wstring* finalPath)
{
    return FindFolder(policy, absolutePath, identity, finalPath) == Found::Folder;
}

bool FolderChains::Reach(const std::wstring& absolutePath)
{
    FileIdentity identity;
    std::wstring finalPath;
    switch (FindFolder(policy_, absolutePath, &identity, &finalPath)) {
    case Found::Folder:
        return Reach(absolutePath, identity, finalPath);
    case Found::Absent:
        // Not there yet: it would lie where its spelling says.
        return ChainReaches(ParentPath(absolutePath), true);
    default:
        return true;
    }
}

bool FolderChains::Reach(const std::wstring& absolutePath, const FileIdentity& identity, const std::wstring& finalPath)
{
    if (identity == folder_)
        return true;
    if (ChainReaches(ParentPath(absolutePath), false))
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
    if (FindFolder(policy_, finalPath, &resolved, nullptr) != Found::Folder || !(resolved == identity))
        return true;
    return ChainReaches(ParentPath(finalPath), false);
}

// Walks up from path to its root while the spellings are new; true when one
// of them is the folder. What cannot be told counts as inside: so does a folder
// that cannot be opened or asked, and a root that is not there (a drive
// letter that names nothing, which may still name the folder elsewhere).
// Only below the first folder that is there, and only when absentAllowed,
// may folders be absent: nothing absent can be the folder.
bool FolderChains::ChainReaches(std::wstring path, bool absentAllowed)
{
    for (; !path.empty(); path = ParentPath(path)) {
        if (IsAmong(path, followed_))
            return false; // this spelling and those above it were looked at already
        FileIdentity identity;
        switch (FindFolder(policy_, path, &identity, nullptr)) {
        case Found::Folder:
            if (identity == folder_)
                return true;
            followed_.push_back(path);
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
