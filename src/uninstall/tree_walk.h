#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "uninstall/deletion_report.h"
#include "uninstall/folder_entry.h"

// Told each file the deletion dealt with, deleted or not: the folder holding
// it by its path below the start folder (empty, or ending in a backslash),
// and its name as listed.
using ProgressCallback = std::function<void(const std::wstring& folder, const std::wstring& name)>;

// How the walks go: each folder is listed through its own handle, and each
// entry is opened through its folder's handle by the name listed and judged
// on that handle by the platform's rules, so a folder or file swapped for a
// link after it was listed leads nowhere outside. No link is ever entered
// and no link's target is touched: a link is removed itself, or, where the
// platform cannot do that (a folder link under Wine), stays.

// A file in the start folder that stays without counting as left: the
// running uninstaller, by its name as the folder lists it and by what it is.
// Another name of the same file is left like any other file.
struct KeptFile {
    std::wstring name;
    FileIdentity identity;
};

// Number of files anywhere beneath the folder behind folder, as a deletion
// meets them; what cannot be listed counts 0.
int CountFilesIn(const EntryPolicy& policy, HANDLE folder);

// Deletes everything beneath the folder behind folder, not the folder itself,
// telling callback (when it is not empty) of each file; keptFile, when given,
// stays. A folder counts as removed only once its name is gone too. Before a
// run with nothing left is reported, what stays is looked at afresh
// (WhatStaysIn): what appeared meanwhile counts as left.
DeletionReport DeleteTreeIn(const EntryPolicy& policy, HANDLE folder, const ProgressCallback& callback,
                            const KeptFile* keptFile);

// What stays beneath the folder behind folder now, each entry judged by what
// it is now, whatever it was when a deletion met it: only keptFile and the
// folder links the platform keeps on purpose (with the folders that hold
// nothing else) are no leftovers. A file that goes meanwhile is not named.
// everythingGone: nothing at all is there.
DeletionReport WhatStaysIn(const EntryPolicy& policy, HANDLE folder, const KeptFile* keptFile);
