#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

// The system's path for a known folder; empty when it names none.
std::wstring KnownFolderPath(REFKNOWNFOLDERID id);

// The folders the product protects (ProtectedFolders) as it lists them where
// the system cannot list its own known folders: while it lists them here, the
// system refuses to make the known-folder manager.
std::vector<std::wstring> ProtectedFoldersWithoutTheSystemsList();
