#pragma once

#include "uninstall/folder_identity.h"
#include "uninstall/install_folder.h"

// What became of the held folder once the game's files were gone.
enum class FolderRemoval {
    Removed, // gone; the executable waits at folder.waitingExecutable for the command after the exit
    Kept,    // not tried, nothing changed: it holds more than the executable (links
             // kept on purpose), or the executable has nowhere to wait
    Stayed,  // it would not go though its listing showed nothing else (an entry
             // the platform hides, or one put there meanwhile): the executable is back in it
};

// Removes the held folder through its handle, once it holds nothing but the
// executable: the running executable cannot be deleted, but it can move on
// its volume, so it moves out first to wait for the command that deletes it
// after the exit, which is handed that path alone (see tree_walk.h).
// The folder's handle is closed, so that the removal is carried out now;
// when it stays, it is held again.
// Checked again first, against protectedChains (see IsSafeUninstallFolder).
FolderRemoval RemoveEmptiedFolder(InstallFolder& folder, const FolderChains& protectedChains);
