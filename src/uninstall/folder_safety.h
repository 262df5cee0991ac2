#pragma once

#include <string>

// Whether folder may be emptied and removed as an installation folder: not
// empty, not a drive or share root, and not one of the system's own folders
// (Windows, Program Files, the user's profile, ...) or a folder above one.
bool IsSafeUninstallFolder(const std::wstring& folder);
