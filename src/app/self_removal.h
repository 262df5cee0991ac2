#pragma once

#include <string>

struct InstallFolder;

// What the hidden command interpreter is started with.
struct SelfRemovalCommand {
    std::wstring interpreter;
    std::wstring parameters;
    std::wstring workingFolder;
};

// The command that waits about a second, deletes executable and then removes
// folder, which by then holds nothing else; comspec is the COMSPEC value,
// empty when it is unset or unusable: then cmd.exe in the system folder runs
// it (no interpreter at all when that folder is unknown).
SelfRemovalCommand BuildSelfRemovalCommand(const std::wstring& folder, const std::wstring& executable,
                                           const std::wstring& comspec);

// Whether the held folder may be handed to the interpreter at all.
bool CanRemoveFolderAtExit(const InstallFolder& folder);

// The running exe cannot delete itself: a hidden command interpreter removes
// its folder once this process has ended.
void LaunchSelfRemoval(const InstallFolder& held);
