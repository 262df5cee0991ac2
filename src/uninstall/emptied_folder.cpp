#include "uninstall/emptied_folder.h"

#include "uninstall/folder_identity.h"
#include "uninstall/folder_safety.h"
#include "uninstall/nt_files.h"
#include "uninstall/protected_folders.h"
#include "win/decimal.h"

namespace {

// Where the executable waits: a folder on its volume where no process acting
// in or above the game folder can put a link at its name that the command
// would follow. Windows' del passes links by, so beside the game folder will
// do. Wine's follows a file link to its target and sees no other link, so
// there it waits in the Windows temp folder, which is never in or above a
// game folder (nothing at or below the Windows folder is one). Empty when
// there is none.
std::wstring WaitingFolder(const InstallFolder& folder)
{
    if (folder.policy->interpreterPassesLinksBy) {
        std::wstring absolute = AbsolutePath(folder.path);
        return absolute.empty() ? absolute : ParentPath(absolute);
    }
    std::wstring windows = WindowsFolder();
    return windows.empty() ? windows : windows + L"\\Temp";
}

// A folder that is any process's current folder cannot be removed: this
// one's moves to where the executable waits.
void MoveCurrentFolderOutOf(const OpenedFolder& folder, const FileIdentity& identity, const std::wstring& elsewhere)
{
    FileIdentity current;
    OwnedHandle opened = OpenByPath(L".", 0);
    if (opened && folder.policy->identityOf(opened.get(), &current) && current == identity)
        SetCurrentDirectoryW(elsewhere.c_str());
}

// The folder at path now, when it is still the one that was identity; empty otherwise.
OpenedFolder FolderStillAt(const EntryPolicy& policy, const std::wstring& path, const FileIdentity& identity)
{
    FileIdentity now;
    std::wstring absolute = AbsolutePath(path);
    OpenedFolder opened(policy, absolute.empty() ? OwnedHandle() : OpenByPath(OpenableForm(absolute), kListAccess));
    if (opened.handle && !(policy.identityOf(opened.handle.get(), &now) && now == identity))
        opened.handle.Close();
    return opened;
}

} // namespace

FolderRemoval RemoveEmptiedFolder(InstallFolder& folder, const FolderChains& protectedChains)
{
    FileIdentity identity;
    if (!folder.handle || !folder.policy->identityOf(folder.handle.get(), &identity) ||
        !IsSafeUninstallFolder(folder, folder.path, protectedChains) || !HoldsOnlyTheExecutable(folder))
        return FolderRemoval::Kept;
    const std::wstring waiting = WaitingFolder(folder);
    const std::wstring aside = folder.executableName + L"." + DecimalText(GetCurrentProcessId()) + L"-" +
                               DecimalText(GetTickCount()) + L".removing";
    const std::wstring waitingExecutable = waiting + L'\\' + aside;
    // The command interpreter expands % even between quotation marks: such a
    // path would reach del as another.
    if (waiting.empty() || waitingExecutable.find(L'%') != std::wstring::npos)
        return FolderRemoval::Kept;
    MoveCurrentFolderOutOf(folder, identity, waiting);
    // del is not forced, which would take read-only off whatever a link or a
    // second name led it to: the executable is made writable beforehand.
    OwnedHandle room = OpenByPath(OpenableForm(waiting), kListAccess);
    OwnedHandle emptied;
    OwnedHandle executable;
    if (!room || !NT_SUCCESS(OpenInFolder(folder.handle.get(), L"", DELETE | kAskAccess, &emptied)) ||
        !folder.OpenTheFile(folder.executableName, folder.executableIdentity,
                            DELETE | kAskAccess | FILE_WRITE_ATTRIBUTES, &executable) ||
        !NT_SUCCESS(ClearReadOnly(executable.get())) || !NT_SUCCESS(MoveInto(executable.get(), room.get(), aside)))
        return FolderRemoval::Kept;

    if (!RemoveOpenedFolder(emptied.get())) {
        MoveInto(executable.get(), folder.handle.get(), folder.executableName);
        return FolderRemoval::Stayed;
    }
    // Carried out once the last handle closes; then what the path leads to tells.
    emptied.Close();
    folder.handle.Close();
    OpenedFolder again = FolderStillAt(*folder.policy, folder.path, identity);
    if (!again.handle) {
        folder.waitingExecutable = waitingExecutable;
        return FolderRemoval::Removed;
    }
    // Held again, with the executable back under its own name, for a later run.
    MoveInto(executable.get(), again.handle.get(), folder.executableName);
    static_cast<OpenedFolder&>(folder) = std::move(again);
    return FolderRemoval::Stayed;
}
