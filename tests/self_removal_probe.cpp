// Stands in for the uninstaller's last steps, run from wherever a test copied
// it: it holds its folder at start-up, as the uninstaller does; with no
// argument it then removes that folder, once it holds nothing but this
// program, launches the command that deletes it after the exit, and ends;
// with "finalize" it removes its uninstall entry instead, as a complete run does.
#include <cstring>

#include "app/self_removal.h"
#include "uninstall/emptied_folder.h"
#include "uninstall/install_folder.h"
#include "uninstall/protected_folders.h"
#include "uninstall/registration_cleanup.h"

int main(int argc, char** argv)
{
    InstallFolder held;
    HoldInstallFolder(&held);
    if (argc > 1 && std::strcmp(argv[1], "finalize") == 0)
        RemoveOwnEntry(held.executable, *held.policy);
    else if (RemoveEmptiedFolder(held, ProtectedFolders()) == FolderRemoval::Removed)
        LaunchSelfRemoval(held);
    return 0;
}
