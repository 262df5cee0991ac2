#pragma once

#include <windows.h>

#include <string>

#include "uninstall/nt_files.h"

// One entry of a folder, opened through the folder's handle and judged on the
// handle that opened it. On Windows that handle is a link itself when the
// entry is one. Wine follows Unix links whatever the flags: there a file's
// handle is asked where it lies (the name the object manager gives it), and
// a link is known by lying elsewhere; a folder link shows in the listing, and
// a folder is entered only when its handle is the very folder listed, so one
// swapped for a link since is not.

enum class EntryKind {
    File,        // a file at its place, or on Windows a link itself, whose deletion never reaches its target
    Folder,      // a folder at its place, to be walked through this handle
    FolderLink,  // a link to a folder: never entered
    FileLink,    // under Wine, a link to a file (or to one gone): its handle is its target's, so it goes by its name
    Gone,        // no longer there
    Unreachable, // there, but it cannot be opened, or where it lies cannot be told
};

struct OpenedEntry {
    EntryKind kind;
    OwnedHandle handle; // for File, Folder and, on Windows, FolderLink
    std::wstring real;  // under Wine, a Folder's real place, ending in a backslash
};

// The entry of the folder behind folder that a path would name by name: the
// one of exactly that name, else the first that matches it ignoring case, as
// Windows matches names; spelled as the folder lists it. Empty when none.
std::wstring ListedName(HANDLE folder, const std::wstring& name);

// Under Wine, where the folder behind folder really lies, ending in a
// backslash; elsewhere, and when it cannot be told, empty.
std::wstring RealPlaceOf(HANDLE folder);

// The entry name of the folder behind folder, opened to be deleted; real is
// the folder's RealPlaceOf.
OpenedEntry OpenFileEntry(HANDLE folder, const std::wstring& real, const std::wstring& name);

// The entry listed as a folder, opened to be walked and, with toDelete, to be
// removed once empty (when it turns out to be a file, to be deleted).
OpenedEntry OpenFolderEntry(HANDLE folder, const std::wstring& real, const ListedEntry& listed, bool toDelete);

// Whether a handle's own attributes and reparse tag make it a link: junctions,
// symbolic links and mount points stand for another name. Other tags (cloud
// files, deduplication, ...) mark a file's or folder's own contents.
bool MarksALink(DWORD attributes, DWORD reparseTag);

// Removes, through its handle (opened to delete), a folder whose entries are
// all gone, or on Windows a folder link itself. Waits a little for entries
// that others are still deleting.
bool RemoveOpenedFolder(HANDLE folder);

// Under Wine: removes the file link name of the folder behind folder itself,
// never its target: an empty file of our own takes its place and is deleted.
bool RemoveFileLink(HANDLE folder, const std::wstring& real, const std::wstring& name);
