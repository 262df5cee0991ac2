#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "uninstall/folder_entry.h"
#include "win/paths.h"

// Folders known by what they are, by the identities an entry policy gives,
// whatever link, drive letter or spelling reaches them.

// The path the system resolves the file or folder behind handle to, links,
// mapped drive letters, short and other-case spellings resolved; empty when
// it cannot tell.
std::wstring ResolvedPathOf(HANDLE handle);

// What the folder behind handle is, by policy's rules, and the path the
// system resolves it to (empty when it cannot tell); false when it is no folder.
bool FolderIdentityOf(const EntryPolicy& policy, HANDLE handle, FileIdentity* identity, std::wstring* finalPath);

// The same for the folder at absolutePath; false when it cannot be opened.
bool GetFolderIdentity(const EntryPolicy& policy, const std::wstring& absolutePath, FileIdentity* identity,
                       std::wstring* finalPath);

// Tells whether folders are one folder or lie beneath it, by policy's
// identities, looking up both each folder's spelling and its resolved path,
// each to its root. What cannot be told counts as beneath: a folder on either
// chain that cannot be opened or asked, a root that is not there, a resolved
// path the system cannot tell or that leads elsewhere. Only a folder that is
// not there at all may lie where its spelling says, below the first folder
// above it that is. A spelling followed once is not followed again.
class FolderChains {
public:
    FolderChains(const EntryPolicy& policy, const FileIdentity& folder) : policy_(policy), folder_(folder) {}

    // Whether the folder at absolutePath is the folder or lies beneath it.
    bool Reach(const std::wstring& absolutePath);
    // The same for a folder already known to be identity and to resolve to finalPath.
    bool Reach(const std::wstring& absolutePath, const FileIdentity& identity, const std::wstring& finalPath);

private:
    bool ChainReaches(std::wstring path, bool absentAllowed);

    const EntryPolicy& policy_;
    const FileIdentity folder_;
    std::vector<std::wstring> followed_; // spellings whose chains up to the root were looked at
};
