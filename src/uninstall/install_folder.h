#pragma once

#include <windows.h>

#include <string>

#include "uninstall/folder_entry.h"
#include "uninstall/folder_identity.h"
#include "uninstall/nt_files.h"

// The folder the running uninstaller lies in, opened once at start-up and
// held open: every later check and the deletion itself act on this handle,
// so a folder swapped for another under its path (a link put in its place)
// is never what they see.
struct InstallFolder {
    const EntryPolicy* policy = nullptr; // the rules its entries are judged by, chosen at start-up
    OwnedHandle handle;                  // empty when the folder could not be shown to hold the executable
    std::wstring path;                   // the folder, as the executable's path spells it
    std::wstring executable;             // the executable's full path
    std::wstring executableName;         // its name, as the folder lists it
    FileIdentity executableIdentity;     // what the running executable is
};

// Opens the folder of executable and checks on its handle, by policy's rules,
// that it holds that very file (by identity, not name, and not a link to
// it). The handle shares everything, so it stands in nobody's way.
bool OpenInstallFolder(const std::wstring& executable, const EntryPolicy& policy, InstallFolder* folder);

// Main thread, at start-up, before anything is shown: holds the running
// executable's folder in folder, by the platform's rules (the policy is set
// even when the folder cannot be held).
void HoldInstallFolder(InstallFolder* folder);

// Whether the held folder holds nothing but the executable and its path
// still leads to it: only then can a command that names the folder by its
// path remove it.
bool HoldsOnlyTheExecutable(const InstallFolder& folder);

// Renames the executable, through the held folder's handle, to a name of its
// own that no other folder holds, so that a command deleting it by that name
// reaches nothing else even where a link has taken the folder's place. The
// new full path; empty when it could not be renamed. *asideIdentity is what
// the file is under its new name: a FAT volume numbers a file by where its
// entry lies.
std::wstring SetExecutableAside(const InstallFolder& folder, FileIdentity* asideIdentity);

// Gives it back its own name, when the command could not be started.
void PutExecutableBack(const InstallFolder& folder, const std::wstring& asidePath, const FileIdentity& asideIdentity);
