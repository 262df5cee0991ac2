// Stands in for the uninstaller's last steps, run from wherever a test copied
// it: it holds its folder at start-up, as the uninstaller does; with no
// argument it then removes that folder, once it holds nothing but this
// program, launches the command that deletes it after the exit, and ends;
// with "finalize" it removes its uninstall entry instead, as a complete run
// does. With "command WAITING FOLDER" it only launches the command after the
// exit, as for an executable that waits at WAITING once FOLDER has gone.
#include <cwchar>

#include "app/self_removal.h"
#include "uninstall/emptied_folder.h"
#include "uninstall/install_folder.h"
#include "uninstall/protected_folders.h"
#include "uninstall/registration_cleanup.h"

int wmain(int argc, wchar_t** argv)
{
    InstallFolder held;
    if (argc == 4 && std::wcscmp(argv[1], L"command") == 0) {
        held.policy = &PlatformEntryPolicy();
        held.waitingExecutable = argv[2];
        held.path = argv[3];
        LaunchSelfRemoval(held);
        return 0;
    }
    HoldInstallFolder(&held);
    if (argc > 1 && std::wcscmp(argv[1], L"finalize") == 0)
        RemoveOwnEntry(held.executable, *held.policy);
    else if (RemoveEmptiedFolder(held, ProtectedFolderChains(*held.policy)) == FolderRemoval::Removed)
        LaunchSelfRemoval(held);
    return 0;
}
