#pragma once

#include <windows.h>

#include <string>

#include "uninstall/folder_identity.h"
#include "uninstall/nt_files.h"

// One entry of a folder, opened through the folder's handle and judged on the
// handle that opened it. How it is judged, and how a link goes, differs by
// platform: Windows opens a link itself and knows it by its reparse tag;
// Wine follows Unix links whatever the flags, so there a link is known by
// where its handle lies. Each platform's rules are one EntryPolicy, chosen
// once at start-up; the walk, the held install folder and the side files ask
// it and never branch on the platform themselves.

enum class EntryKind {
    File,        // a file at its place, whose deletion through this handle reaches nothing else
    Folder,      // a folder at its place, to be walked through this handle
    FolderLink,  // a link to a folder: never entered
    FileLink,    // a link to a file, or to nothing any more: only its own name may go
    Gone,        // no longer there
    Unreachable, // there, but it cannot be opened, or what it is cannot be told
};

struct OpenedEntry {
    EntryKind kind;
    OwnedHandle handle; // for File and Folder; for a link, the link itself where the platform opens one
    std::wstring place; // a Folder's place, for the entries opened through it (see EntryPolicy::placeOf)
};

enum class LinkRemoval {
    Removed,
    KeptOnPurpose, // the platform cannot remove it without reaching its target
    Failed,
    FolderMoved, // the folder holding it no longer lies where it did: nothing more is done in it
};

struct EntryPolicy {
    // Where the folder behind folder lies, for judging what is opened through
    // it; empty where the rules need no place, or it cannot be told.
    std::wstring (*placeOf)(HANDLE folder);
    // The entry name, listed as a file in the folder behind folder, which lies
    // at place; opened with access.
    OpenedEntry (*openFile)(HANDLE folder, const std::wstring& place, const std::wstring& name, ACCESS_MASK access);
    // The entry listed as a folder, opened to be walked and, with toDelete, to
    // be removed once empty (when it turns out to be a file, to be deleted).
    OpenedEntry (*openFolder)(HANDLE folder, const std::wstring& place, const ListedEntry& listed, bool toDelete);
    // Removes the entry name that was opened as link (a FileLink or FolderLink):
    // the link itself goes, never its target.
    LinkRemoval (*removeLink)(HANDLE folder, const std::wstring& place, const std::wstring& name, OpenedEntry& link);
    // What the file or folder behind handle is, as sameFile tells files
    // apart; false when the system does not say.
    bool (*identityOf)(HANDLE handle, FileIdentity* identity);
    // Whether two identities are one file.
    bool (*sameFile)(const FileIdentity& a, const FileIdentity& b);
    // A folder link stays on purpose: the platform cannot remove one without
    // reaching its target, so it is no leftover of the game's.
    bool keepsFolderLinks;
    // The system's command interpreter, deleting by a name, passes links by
    // (Windows' del with /a:-l). Wine's sees no link, and its del deletes
    // what a file link leads to.
    bool interpreterPassesLinksBy;
};

// The rules of the platform this process runs on; asked once.
const EntryPolicy& PlatformEntryPolicy();

const EntryPolicy& WindowsEntryPolicy();
const EntryPolicy& WineEntryPolicy();

// Opens the entry name of the folder behind folder, which lies at place, and
// checks that it is the very file identity (not a link to it, not a namesake).
bool OpenTheFile(const EntryPolicy& policy, HANDLE folder, const std::wstring& place, const std::wstring& name,
                 const FileIdentity& identity, ACCESS_MASK access, OwnedHandle* opened);

// The entry of the folder behind folder that a path would name by name: the
// one of exactly that name, else the first that matches it ignoring case, as
// Windows matches names; spelled as the folder lists it. Empty when none.
std::wstring ListedName(HANDLE folder, const std::wstring& name);

// Whether a handle's own attributes and reparse tag make it a link: junctions,
// symbolic links and mount points stand for another name. Other tags (cloud
// files, deduplication, ...) mark a file's or folder's own contents.
bool MarksALink(DWORD attributes, DWORD reparseTag);

// Removes, through its handle (opened to delete), a folder whose entries are
// all gone, or a folder link itself. Waits a little for entries that others
// are still deleting.
bool RemoveOpenedFolder(HANDLE folder);

// What a failed open means for the entry.
OpenedEntry FailedEntry(NTSTATUS status);

// A folder entry that its handle shows to be a file after all, opened again
// through that handle to be deleted.
OpenedEntry ReopenAsFile(OpenedEntry entry);
