#pragma once

#include <string>

#include "uninstall/folder_entry.h"
#include "uninstall/tree_walk.h"

// The folder the running uninstaller lies in, opened once at start-up and
// held open: every later check and the deletion itself act on this handle,
// whatever its path leads to later. Its policy is set even when it cannot be
// held; its handle is then empty.
struct InstallFolder : OpenedFolder {
    std::wstring path;               // the folder, as the executable's path spells it
    std::wstring executable;         // the executable's full path
    std::wstring executableName;     // its name, as the folder lists it
    FileIdentity executableIdentity; // what the running executable is, by the folder's rules
    std::wstring waitingExecutable;  // where it waits once the folder is gone (see RemoveEmptiedFolder)
};

// Opens the folder of the executable started as startedAs and checks on its
// handle, by policy's rules, that it holds that very file (by identity, not
// name, and not a link to it). The handle shares everything, so it stands in
// nobody's way. Started by a short (8.3) path, as Windows then gives the
// module's path, the executable and its folder are named in their long form
// all the same, as listings and uninstall entries spell them.
bool OpenInstallFolder(const std::wstring& startedAs, const EntryPolicy& policy, InstallFolder* folder);

// Main thread, at start-up, before anything is shown: holds the running
// executable's folder in folder, by the platform's rules.
void HoldInstallFolder(InstallFolder* folder);

// The running executable, as the walks keep it: by its name and what it is.
KeptFile KeptExecutable(const InstallFolder& folder);

// Whether the held folder holds nothing but the executable, under its own
// name, and its path still leads to it.
bool HoldsOnlyTheExecutable(const InstallFolder& folder);
