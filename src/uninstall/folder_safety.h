#pragma once

#include <string>
#include <vector>

#include "uninstall/folder_entry.h"

// Whether the open folder, spelled spelling, may be emptied and removed as an
// installation folder: it is not empty, not a drive or share root, not at or
// below the Windows folder, and neither is nor holds one of protectedFolders
// (the system's and the users' own: Program Files, a profile, Documents,
// AppData, ... as ProtectedFolders lists them), whatever link, drive letter
// or spelling reaches either of them, by the folder's rules. What it is comes
// from the handle, not from where spelling leads now.
bool IsSafeUninstallFolder(const OpenedFolder& folder, const std::wstring& spelling,
                           const std::vector<std::wstring>& protectedFolders);
