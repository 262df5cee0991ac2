#pragma once

// How the uninstaller empties its folder, and what it guards against.
//
// Who may change the tree while it runs: any account that may write in the
// game folder or in a folder above it, and under Wine any process of the
// same user. Any of them may rename, delete or create entries at any moment,
// and put a link (a junction, a symbolic link, a mount point, a Unix link)
// where a file or folder was.
//
// What they could gain: an administrator runs the uninstaller elevated, so a
// deletion it is led into outside the game folder is one they could not make
// themselves.
//
// Which defence meets each threat:
// - An entry swapped between the check and the act: what the uninstaller
//   decides about a file or folder it decides and acts on through one handle.
// - A folder on the way swapped for a link: each entry is opened through its
//   folder's handle, by the name the folder lists, never by a path.
// - A link in the tree: no link is ever followed. A link goes itself, or,
//   where the platform cannot remove it without reaching its target (a
//   folder link under Wine), stays.
// - An answer the system cannot give (what a folder is, where a handle
//   lies): what cannot be told counts as inside a folder that must not be
//   emptied, or as left.
// - The command after the exit: it is handed only the waiting executable, in
//   a folder where no process acting in or above the game folder can put a
//   link it would follow.
// Under Wine every process is the same Unix user, so what the platform
// leaves open there (wineserver unlinks a disposed file by the path it stored
// at open) gains nobody a right.

#include <windows.h>

#include <string>

#include "uninstall/deletion_report.h"
#include "uninstall/folder_entry.h"

// Told of each file the deletion dealt with, deleted or not, by its path below
// the start folder as DeletionReport names files; with the context given.
struct ProgressCallback {
    void (*told)(void* context, const std::wstring& path) = nullptr;
    void* context = nullptr;
};

// A file in the start folder that stays without counting as left: the
// running uninstaller, by its name as the folder lists it and by what it is.
// Another name of the same file is left like any other file.
struct KeptFile {
    std::wstring name;
    FileIdentity identity;
};

// Number of files anywhere beneath folder, as a deletion meets them; what
// cannot be listed counts 0.
int CountFilesIn(const OpenedFolder& folder);

// Deletes everything beneath folder, not the folder itself, telling progress
// of each file; keptFile, when given, stays. A folder counts as removed only
// once its name is gone too. Before a run with nothing left is reported, what
// stays is looked at afresh (WhatStaysIn): what appeared meanwhile counts as left.
DeletionReport DeleteTreeIn(const OpenedFolder& folder, const ProgressCallback& progress, const KeptFile* keptFile);

// What stays beneath folder now, each entry judged by what it is now,
// whatever it was when a deletion met it: only keptFile and the folder links
// the platform keeps on purpose (with the folders that hold nothing else) are
// no leftovers. A file that goes meanwhile is not named. everythingGone:
// nothing at all is there.
DeletionReport WhatStaysIn(const OpenedFolder& folder, const KeptFile* keptFile);
