#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "uninstall/folder_identity.h"
#include "win/owners.h"

// Folders an uninstall must never empty, nor any folder that holds one: every
// known folder of the system and the current user, the profile of every
// account and the Default profile, the native Program Files with its Common
// Files, and the temp folder.
std::vector<std::wstring> ProtectedFolders();

// The folders of that list and every folder above them, by policy's
// identities (see FolderChains); folders the system does not name are passed over.
FolderChains ProtectedFolderChains(const EntryPolicy& policy);

// The chains of ProtectedFolders(), made on a thread of its own from the
// moment this is made (at start-up, while the question is up), so that the
// checks after OK need neither wait for the list nor open its folders. The
// thread writes the chains, and they are read only once the thread has ended.
class BackgroundProtectedFolders {
public:
    explicit BackgroundProtectedFolders(const EntryPolicy& policy);
    ~BackgroundProtectedFolders();
    BackgroundProtectedFolders(const BackgroundProtectedFolders&) = delete;
    BackgroundProtectedFolders& operator=(const BackgroundProtectedFolders&) = delete;

    // Waits until the chains are made; made here when no thread could be started.
    const FolderChains& Chains();

private:
    static DWORD WINAPI Run(LPVOID lister);

    FolderChains chains_;
    OwnedHandle thread_;
    bool ready_ = false;
};

// The Windows folder itself: nothing at or below it is ever an installation folder.
std::wstring WindowsFolder();

// Whether the folder at absolutePath, known to be identity (by policy's rules)
// and to resolve to finalPath, is the Windows folder or lies below it,
// whatever spelling or link reaches it; what cannot be told counts as inside.
bool IsAtOrBelowWindows(const EntryPolicy& policy, const std::wstring& absolutePath, const FileIdentity& identity,
                        const std::wstring& finalPath);
