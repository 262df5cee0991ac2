#pragma once

#include <windows.h>

#include <string>

// Whether the open folder behind folder, spelled spelling, may be emptied and
// removed as an installation folder: it is not empty, not a drive or share
// root, not at or below the Windows folder, and neither is nor holds one of
// the system's or the users' own folders (Program Files, a profile,
// Documents, AppData, ...), whatever link, drive letter or spelling reaches
// either of them. What it is comes from the handle, so a path swapped for
// another since it was opened changes nothing.
bool IsSafeUninstallFolder(HANDLE folder, const std::wstring& spelling);
