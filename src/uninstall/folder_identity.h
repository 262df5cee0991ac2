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

// Spellings whose chains of folders up to the root were followed already,
// for the same folder, and are not followed again.
using FollowedSpellings = std::vector<std::wstring>;

// Whether the folder at absolutePath is folder or lies beneath it, looking up
// both its spelling and its resolved path, each to its root, by policy's
// identities. What cannot be told counts as beneath: a folder on either chain
// that cannot be opened or asked, a root that is not there, a resolved path
// the system cannot tell or that leads elsewhere. Only a folder that is not
// there at all may lie where its spelling says, below the first folder above
// it that is. Spellings in followed are skipped; new ones are added.
bool IsAtOrBelow(const EntryPolicy& policy, const std::wstring& absolutePath, const FileIdentity& folder,
                 FollowedSpellings& followed);

// The same for a folder already known to be identity and to resolve to finalPath.
bool IsAtOrBelow(const EntryPolicy& policy, const std::wstring& absolutePath, const FileIdentity& identity,
                 const std::wstring& finalPath, const FileIdentity& folder, FollowedSpellings& followed);
