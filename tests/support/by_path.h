#pragma once

#include <functional>
#include <string>

#include "uninstall/folder_entry.h"
#include "uninstall/tree_walk.h"

// The walks and checks on a folder named by its path, as tests use them; links to the
// folder itself followed. Entries are judged by policy's rules.

// The folder at path, opened now to be listed (and with more access besides).
OpenedFolder OpenFolderAt(const std::wstring& path, const EntryPolicy& policy = PlatformEntryPolicy(),
                          ACCESS_MASK more = 0);

// Told each file a deletion dealt with by a path: below the start folder
// (Telling), or in full (the functions below).
using PathCallback = std::function<void(const std::wstring&)>;

// Progress that calls told, when it is not empty, with each path as the
// deletion tells it; told must outlive the deletion.
ProgressCallback Telling(const PathCallback& told);

// Told each file a deletion dealt with by its full path: the folder given,
// a backslash, then its path below that folder.
using FilePathCallback = PathCallback;

int CountFiles(const std::wstring& folder, const EntryPolicy& policy = PlatformEntryPolicy());

// Deletes everything beneath folder, not folder itself.
DeletionReport DeleteBeneath(const std::wstring& folder, const FilePathCallback& told,
                             const EntryPolicy& policy = PlatformEntryPolicy(), const KeptFile* keptFile = nullptr);

// Deletes everything beneath folder and then folder itself; true when folder itself is gone.
bool DeleteTree(const std::wstring& folder, const FilePathCallback& told,
                const EntryPolicy& policy = PlatformEntryPolicy());

// The folder check on the folder at path, opened now, as tests ask it.
bool IsSafeUninstallFolder(const std::wstring& folder);
