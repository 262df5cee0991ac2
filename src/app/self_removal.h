#pragma once

struct InstallFolder;

// The running exe cannot delete itself: once its emptied folder is gone
// (RemoveEmptiedFolder), a hidden command interpreter waits about a second
// and then deletes the executable where it waits, after this process has
// ended. The command deletes that one file and nothing else: a name there
// that has become a folder, or a link where held's rules let the interpreter
// pass links by, is left as it is.
void LaunchSelfRemoval(const InstallFolder& held);
