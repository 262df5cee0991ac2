#include "uninstall/install_folder.h"

#include "uninstall/nt_files.h"
#include "win/decimal.h"
#include "win/module_path.h"

namespace {

// The path, opened again now, still leads to the folder that is held.
bool PathLeadsToHeldFolder(const InstallFolder& folder)
{
    FileIdentity held;
    FileIdentity now;
    std::wstring absolute = AbsolutePath(folder.path);
    return !absolute.empty() && IdentityOf(folder.handle.get(), &held) && GetFolderIdentity(absolute, &now, nullptr) &&
           now == held;
}

} // namespace

bool OpenInstallFolder(const std::wstring& executable, const EntryPolicy& policy, InstallFolder* folder)
{
    folder->policy = &policy;
    std::wstring path = FolderOfPath(executable);
    // A bare drive ("E:") would name the current folder of the drive.
    if (path.empty() || path == executable || (path.size() == 2 && path[1] == L':'))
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
        if (!running || !IdentityOf(running.get(), &image) || !QueryAttributeTag(running.get(), &attributes, &tag) ||
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
    }
    OwnedHandle held = OpenByPath(OpenableForm(absoluteFolder), kListAccess);
    if (!held)
        return false;
    // The path may spell the name in another case than the folder lists it.
    // Started through a link in another folder, the link is no executable.
    std::wstring name = ListedName(held.get(), executable.substr(path.size() + 1));
    if (name.empty() || !OpenTheFile(policy, held.get(), policy.placeOf(held.get()), name, image, kAskAccess, nullptr))
        return false;
    folder->handle = std::move(held);
    folder->path = path;
    folder->executable = executable;
    folder->executableName = name;
    folder->executableIdentity = image;
    return true;
}

void HoldInstallFolder(InstallFolder* folder)
{
    std::wstring executable = GetModulePath();
    if (!executable.empty())
        OpenInstallFolder(executable, PlatformEntryPolicy(), folder);
    else
        folder->policy = &PlatformEntryPolicy();
}

bool HoldsOnlyTheExecutable(const InstallFolder& folder)
{
    OwnedHandle fresh;
    if (!folder.handle || !NT_SUCCESS(OpenFresh(folder.handle.get(), &fresh)))
        return false;
    const std::wstring place = folder.policy->placeOf(folder.handle.get());
    FolderListing listing(fresh.get());
    ListedEntry entry;
    int entries = 0;
    while (listing.Next(&entry)) {
        if (++entries > 1 || (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) || entry.name != folder.executableName ||
            !OpenTheFile(*folder.policy, folder.handle.get(), place, entry.name, folder.executableIdentity, kAskAccess,
                         nullptr))
            return false;
    }
    return entries == 1 && !listing.failed() && PathLeadsToHeldFolder(folder);
}

std::wstring SetExecutableAside(const InstallFolder& folder, FileIdentity* asideIdentity)
{
    const std::wstring& name = folder.executableName;
    const std::wstring aside =
        name + L"." + DecimalText(GetCurrentProcessId()) + L"-" + DecimalText(GetTickCount()) + L".removing";
    OwnedHandle file;
    if (!folder.handle ||
        !OpenTheFile(*folder.policy, folder.handle.get(), folder.policy->placeOf(folder.handle.get()), name,
                     folder.executableIdentity, DELETE | kAskAccess, &file) ||
        !NT_SUCCESS(MoveOver(file.get(), folder.handle.get(), aside)))
        return std::wstring();
    *asideIdentity = folder.executableIdentity;
    IdentityOf(file.get(), asideIdentity);
    return folder.path + L"\\" + aside;
}

void PutExecutableBack(const InstallFolder& folder, const std::wstring& asidePath, const FileIdentity& asideIdentity)
{
    OwnedHandle file;
    if (OpenTheFile(*folder.policy, folder.handle.get(), folder.policy->placeOf(folder.handle.get()),
                    asidePath.substr(folder.path.size() + 1), asideIdentity, DELETE | kAskAccess, &file))
        MoveOver(file.get(), folder.handle.get(), folder.executableName);
}
