#pragma once

#include <string>

struct InstallFolder;

// What the hidden command interpreter is started with.
struct SelfRemovalCommand {
    std::wstring interpreter;
    std::wstring parameters;
    std::wstring workingFolder;
};

// The command that waits about a second and then deletes the file at
// waitingExecutable, and nothing else: cmd.exe of the system folder (empty
// when the system does not tell that folder), handed a pattern that matches
// files only, never a folder, and where interpreterPassesLinksBy, no link.
SelfRemovalCommand BuildSelfRemovalCommand(const std::wstring& waitingExecutable, bool interpreterPassesLinksBy);

// The running exe cannot delete itself: once its emptied folder is gone
// (RemoveEmptiedFolder), a hidden command interpreter deletes it after this
// process has ended.
void LaunchSelfRemoval(const InstallFolder& held);
