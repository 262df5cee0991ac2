#pragma once

#include <string>

#include "uninstall/folder_identity.h"

// Whether the open folder, spelled spelling, may be emptied and removed as an
// installation folder: it is not empty, not a drive or share root, not at or
// below the Windows folder, and is on none of protectedChains (made by the
// folder's rules from the system's and the users' own folders: Program Files,
// a profile, Documents, AppData, ... as ProtectedFolders lists them), whatever
// link, drive letter or spelling reaches either of them. What it is comes
// from the handle, not from where spelling leads now.
bool IsSafeUninstallFolder(const OpenedFolder& folder, const std::wstring& spelling,
                           const FolderChains& protectedChains);
