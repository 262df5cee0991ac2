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

// Every folder on the way from some folders up to their roots, by policy's
// identities, along each spelling and along the path the system resolves it
// to: looked at once, so that any folder can then be told to be one of them
// or not without opening anything again. What cannot be told counts as one of
// them: a folder on a chain that cannot be opened or asked, a root that is not
// there, a resolved path the system cannot tell or that leads elsewhere. Only
// a folder that is not there at all may lie where its spelling says, below
// the first folder above it that is. A spelling followed once is not
// followed again.
class FolderChains {
public:
    explicit FolderChains(const EntryPolicy& policy) : policy_(&policy) {}

    // Adds the folder at absolutePath and every folder above it; an empty
    // path (one that could not be made absolute) cannot be told.
    void Add(const std::wstring& absolutePath);
    // The same for a folder already known to be identity and to resolve to finalPath.
    void Add(const std::wstring& absolutePath, const FileIdentity& identity, const std::wstring& finalPath);

    // Whether folder, known by the same rules, is one of the folders added or
    // lies above one of them; always so once one of them could not be told.
    bool Contains(const FileIdentity& folder) const;
    const EntryPolicy& policy() const { return *policy_; }

private:
    void AddChain(std::wstring path, bool absentAllowed);

    const EntryPolicy* policy_;
    std::vector<FileIdentity> folders_;
    std::vector<std::wstring> followed_; // spellings whose chains up to the root were looked at
    bool untold_ = false;
};
