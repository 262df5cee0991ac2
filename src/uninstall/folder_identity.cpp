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

void FolderChains::Add(const std::wstring& absolutePath)
{
    if (absolutePath.empty()) {
        untold_ = true; // a path that could not even be made absolute
        return;
    }
    FileIdentity identity;
    std::wstring finalPath;
    switch (FindFolder(*policy_, absolutePath, &identity, &finalPath)) {
    case Found::Folder:
        Add(absolutePath, identity, finalPath);
        break;
    case Found::Absent:
        // Not there yet: it would lie where its spelling says.
        AddChain(ParentPath(absolutePath), true);
        break;
    default:
        untold_ = true;
    }
}

void FolderChains::Add(const std::wstring& absolutePath, const FileIdentity& identity, const std::wstring& finalPath)
{
    folders_.push_back(identity);
    AddChain(ParentPath(absolutePath), false);
    // Through a link or another drive letter, the folders above the resolved
    // path are others than those above the spelling. A resolved path the
    // system cannot tell, or one that does not lead back to the folder (a
    // drive letter Wine still names it by after the letter went), tells
    // nothing of where it lies.
    if (finalPath.empty()) {
        untold_ = true;
        return;
    }
    if (EqualIgnoringCase(finalPath, OpenableForm(absolutePath)))
        return;
    FileIdentity resolved;
    if (FindFolder(*policy_, finalPath, &resolved, nullptr) != Found::Folder || !(resolved == identity)) {
        untold_ = true;
        return;
    }
    AddChain(ParentPath(finalPath), false);
}

bool FolderChains::Contains(const FileIdentity& folder) const
{
    if (untold_)
        return true;
    for (const FileIdentity& known : folders_) {
        if (known == folder)
            return true;
    }
    return false;
}

// Walks up from path to its root while the spellings are new. A folder that
// cannot be opened or asked leaves the chain untold, and so does a root that
// is not there (a drive letter that names nothing, which may still name a
// folder elsewhere). Only below the first folder that is there, and only
// when absentAllowed, may folders be absent: nothing absent is on a chain.
void FolderChains::AddChain(std::wstring path, bool absentAllowed)
{
    for (; !path.empty(); path = ParentPath(path)) {
        if (IsAmong(path, followed_))
            return; // this spelling and those above it were looked at already
        FileIdentity identity;
        switch (FindFolder(*policy_, path, &identity, nullptr)) {
        case Found::Folder:
            folders_.push_back(identity);
            followed_.push_back(path);
            absentAllowed = false;
            break;
        case Found::Absent:
            if (!absentAllowed || IsRootPath(path)) {
                untold_ = true;
                return;
            }
            break;
        default:
            untold_ = true;
            return;
        }
    }
}
