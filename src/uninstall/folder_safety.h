#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Whether the open folder behind folder, spelled spelling, may be emptied and
// removed as an installation folder: it is not empty, not a drive or share
// root, not at or below the Windows folder, and neither is nor holds one of
// protectedFolders (the system's and the users' own: Program Files, a
// profile, Documents, AppData, ... as ProtectedFolders lists them), whatever
// link, drive letter or spelling reaches either of them. What it is comes
// from the handle, so a path swapped for another since it was opened changes nothing.
bool IsSafeUninstallFolder(HANDLE folder, const std::wstring& spelling,
                           const std::vector<std::wstring>& protectedFolders);
