#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "uninstall/folder_identity.h"

// Folders an uninstall must never empty, nor any folder that holds one: every
// known folder of the system and the current user, the profile of every
// account and the Default profile, the native Program Files with its Common
// Files, and the temp folder.
std::vector<std::wstring> ProtectedFolders();

// The same list, made on a thread of its own from the moment this is made
// (at start-up, while the question is up), so that the check after OK need
// not wait for it. The thread writes the list, and it is read only once the
// thread has ended.
class ProtectedFoldersLook {
public:
    ProtectedFoldersLook();
    ~ProtectedFoldersLook();
    ProtectedFoldersLook(const ProtectedFoldersLook&) = delete;
    ProtectedFoldersLook& operator=(const ProtectedFoldersLook&) = delete;

    // Waits until the list is made; made here when no thread could be started.
    const std::vector<std::wstring>& Folders();

private:
    static DWORD WINAPI Run(LPVOID look);

    HANDLE thread_;
    std::vector<std::wstring> folders_;
    bool ready_ = false;
};

// The known folders of the fixed table used where the system cannot list its
// own; empty paths for those it does not know.
std::vector<std::wstring> FixedTableKnownFolders();

// The Windows folder itself: nothing at or below it is ever an installation folder.
std::wstring WindowsFolder();

// Whether the folder at absolutePath, known to be identity (by policy's rules)
// and to resolve to finalPath, is the Windows folder or lies below it,
// whatever spelling or link reaches it; what cannot be told counts as inside.
bool IsAtOrBelowWindows(const EntryPolicy& policy, const std::wstring& absolutePath, const FileIdentity& identity,
                        const std::wstring& finalPath);

// The system's path for a known folder; empty when it names none.
std::wstring KnownFolderPath(REFKNOWNFOLDERID id);
