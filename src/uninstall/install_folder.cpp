#include "uninstall/install_folder.h"

#include "uninstall/folder_identity.h"
#include "uninstall/nt_files.h"
#include "win/module_path.h"
#include "win/path_buffer.h"

namespace {

// A path's long form: Windows keeps the short (8.3) form a program was
// started by in its module path, which no listing or uninstall entry spells.
std::wstring LongForm(const std::wstring& path)
{
    wchar_t buffer[kPathBufferLength] = {};
    std::wstring longPath = PathInBuffer(buffer, GetLongPathNameW(path.c_str(), buffer, kPathBufferLength));
    return longPath.empty() ? path : longPath;
}

// The path, opened again now, still leads to the folder that is held.
bool PathLeadsToHeldFolder(const InstallFolder& folder)
{
    FileIdentity held;
    FileIdentity now;
    std::wstring absolute = AbsolutePath(folder.path);
    return !absolute.empty() && folder.policy->identityOf(folder.handle.get(), &held) &&
           GetFolderIdentity(*folder.policy, absolute, &now, nullptr) && now == held;
}

} // namespace

bool OpenInstallFolder(const std::wstring& startedAs, const EntryPolicy& policy, InstallFolder* folder)
{
    folder->policy = &policy;
    const std::wstring executable = LongForm(startedAs);
    std::wstring path = FolderOfPath(executable);
    // A bare drive would name the current folder of the drive.
    if (path.empty() || path == executable || IsBareDrive(path))
        return false;
    std::wstring absoluteFolder = AbsolutePath(path);
    std::wstring absoluteImage = AbsolutePath(executable);
    if (absoluteFolder.empty() || absoluteImage.empty())
        return false;
    FileIdentity image;
    {
        OwnedHandle running = OpenByPath(OpenableForm(absoluteImage), FILE_READ_ATTRIBUTES);
        DWORD attributes = 0;
        DWORD tag = 0;
        if (!running || !policy.identityOf(running.get(), &image) ||
            !QueryAttributeTag(running.get(), &attributes, &tag) || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
    }
    OpenedFolder held(policy, OpenByPath(OpenableForm(absoluteFolder), kListAccess));
    if (!held.handle)
        return false;
    // The path may spell the name in another case than the folder lists it.
    // Started through a link in another folder, the link is no executable.
    std::wstring name = ListedName(held.handle.get(), NameOfPath(executable));
    if (name.empty() || !held.OpenTheFile(name, image, kAskAccess, nullptr))
        return false;
    static_cast<OpenedFolder&>(*folder) = std::move(held);
    folder->path = path;
    folder->executable = executable;
    folder->executableName = name;
    folder->executableIdentity = image;
    return true;
}

void HoldInstallFolder(InstallFolder* folder)
{
    std::wstring executable = GetModulePath();
    // The result can be ignored: on failure the handle stays empty, and the functions below that
    // check it refuse.
    if (!executable.empty())
        OpenInstallFolder(executable, PlatformEntryPolicy(), folder);
    else
        folder->policy = &PlatformEntryPolicy();
}

KeptFile KeptExecutable(const InstallFolder& folder) { return {folder.executableName, folder.executableIdentity}; }

bool HoldsOnlyTheExecutable(const InstallFolder& folder)
{
    OwnedHandle fresh;
    if (!folder.handle || !NT_SUCCESS(OpenFresh(folder.handle.get(), &fresh)))
        return false;
    FolderListing listing(fresh.get());
    ListedEntry entry;
    int entries = 0;
    while (listing.Next(&entry)) {
        if (++entries > 1 || (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) || entry.name != folder.executableName ||
            !folder.OpenTheFile(entry.name, folder.executableIdentity, kAskAccess, nullptr))
            return false;
    }
    return entries == 1 && !listing.failed() && PathLeadsToHeldFolder(folder);
}
