#include "uninstall/install_folder.h"

#include "app/module_path.h"
#include "uninstall/folder_entry.h"
#include "uninstall/opened_path.h"
#include "win/decimal.h"

InstallFolder g_installFolder;

namespace {

constexpr ACCESS_MASK kAskAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;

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

bool OpenInstallFolder(const std::wstring& executable, InstallFolder* folder)
{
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
        OpenedPath running(OpenableForm(absoluteImage), FILE_READ_ATTRIBUTES);
        DWORD attributes = 0;
        DWORD tag = 0;
        if (!running.opened() || !IdentityOf(running.get(), &image) ||
            !QueryAttributeTag(running.get(), &attributes, &tag) || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
    }
    OwnedHandle held = OpenByPath(OpenableForm(absoluteFolder), kListAccess);
    if (!held)
        return false;
    // The path may spell the name in another case than the folder lists it.
    std::wstring name = ListedName(held.get(), executable.substr(path.size() + 1));
    OwnedHandle entry;
    FileIdentity inFolder;
    if (name.empty() || !NT_SUCCESS(OpenInFolder(held.get(), name, kAskAccess, &entry)) ||
        !IdentityOf(entry.get(), &inFolder) || !(inFolder == image))
        return false;
    folder->handle = std::move(held);
    folder->path = path;
    folder->executable = executable;
    folder->executableName = name;
    folder->executableIdentity = image;
    return true;
}

void HoldInstallFolder()
{
    std::wstring executable = GetModulePath();
    if (!executable.empty())
        OpenInstallFolder(executable, &g_installFolder);
}

bool HoldsOnlyTheExecutable(const InstallFolder& folder)
{
    OwnedHandle fresh;
    if (!folder.handle || !NT_SUCCESS(OpenFresh(folder.handle.get(), &fresh)))
        return false;
    FolderListing listing(fresh.get());
    ListedEntry entry;
    int entries = 0;
    while (listing.Next(&entry)) {
        OwnedHandle file;
        FileIdentity identity;
        if (++entries > 1 || (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) || entry.name != folder.executableName ||
            !NT_SUCCESS(OpenInFolder(folder.handle.get(), entry.name, kAskAccess, &file)) ||
            !IdentityOf(file.get(), &identity) || !(identity == folder.executableIdentity))
            return false;
    }
    return entries == 1 && !listing.failed() && PathLeadsToHeldFolder(folder);
}

std::wstring SetExecutableAside(const InstallFolder& folder)
{
    const std::wstring& name = folder.executableName;
    const std::wstring aside =
        name + L"." + DecimalText(GetCurrentProcessId()) + L"-" + DecimalText(GetTickCount()) + L".removing";
    OwnedHandle file;
    FileIdentity identity;
    if (!folder.handle ||
        !NT_SUCCESS(OpenInFolder(folder.handle.get(), name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &file)) ||
        !IdentityOf(file.get(), &identity) || !(identity == folder.executableIdentity) ||
        !NT_SUCCESS(MoveOver(file.get(), folder.handle.get(), aside)))
        return std::wstring();
    return folder.path + L"\\" + aside;
}

void PutExecutableBack(const InstallFolder& folder, const std::wstring& asidePath)
{
    OwnedHandle file;
    if (NT_SUCCESS(
            OpenInFolder(folder.handle.get(), asidePath.substr(folder.path.size() + 1), DELETE | SYNCHRONIZE, &file)))
        MoveOver(file.get(), folder.handle.get(), folder.executableName);
}
