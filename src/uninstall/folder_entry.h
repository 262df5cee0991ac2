#pragma once

#include <windows.h>

#include <string>

#include "uninstall/nt_files.h"

// One entry of a folder, opened through the folder's handle and judged on the
// handle that opened it. How it is judged, and how a link goes, differs by
// platform: Windows opens a link itself and knows it by its reparse tag;
// Wine follows Unix links whatever the flags, so there a link is known by
// where its handle lies. Each platform's rules are one EntryPolicy, chosen
// once at start-up; the walk, the held install folder and the side files ask
// it and never branch on the platform themselves.

// A file or folder as the file system knows it, whatever link, drive letter
// or spelling reaches it: the volume's serial number and the file id, 128
// bits where the volume numbers files so (ReFS), else its 64-bit index in the
// low half. Which of them a platform tells files apart by is its rules'
// business (EntryPolicy::identityOf); what they leave out stays 0.
struct FileIdentity {
    ULONGLONG volumeSerial;
    ULONGLONG fileIdLow;
    ULONGLONG fileIdHigh;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.volumeSerial == b.volumeSerial && a.fileIdLow == b.fileIdLow && a.fileIdHigh == b.fileIdHigh;
}

enum class EntryKind {
    File,        // a file where it was listed, whose deletion through this handle reaches nothing else
    Folder,      // a folder where it was listed, to be walked through this handle
    FolderLink,  // a link to a folder: never entered
    FileLink,    // a link to a file, or to nothing any more: only its own name may go
    Gone,        // no longer there
    Unreachable, // there, but it cannot be opened, or what it is cannot be told
};

struct OpenedEntry {
    EntryKind kind;
    OwnedHandle handle; // for File and Folder; for a link, the link itself where the platform opens one
    std::wstring place; // a Folder's place, for the entries opened through it (see OpenedFolder)
};

enum class LinkRemoval {
    Removed,
    KeptOnPurpose, // the platform cannot remove it without reaching its target
    Failed,
    FolderMoved, // the folder holding it no longer lies where it did: nothing more is done in it
};

struct OpenedFolder;

struct EntryPolicy {
    // Where the folder behind folder lies, for judging what is opened through
    // it; empty where the rules need no place, or it cannot be told.
    std::wstring (*placeOf)(HANDLE folder);
    // The entry name, listed as a file in folder; opened with access.
    OpenedEntry (*openFile)(const OpenedFolder& folder, const std::wstring& name, ACCESS_MASK access);
    // The entry listed as a folder, opened to be walked and, with toDelete, to
    // be removed once empty (when it turns out to be a file, to be deleted).
    OpenedEntry (*openFolder)(const OpenedFolder& folder, const ListedEntry& listed, bool toDelete);
    // Removes the entry name that was opened as link (a FileLink or FolderLink):
    // the link itself goes, never its target.
    LinkRemoval (*removeLink)(const OpenedFolder& folder, const std::wstring& name, OpenedEntry& link);
    // What the file or folder behind handle is, as these rules tell files
    // apart; false when the system does not say.
    bool (*identityOf)(HANDLE handle, FileIdentity* identity);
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

// A folder opened once, with what its entries are judged by: the rules, and
// where the folder lies by them, asked of the handle when the folder is
// opened (a handle opened later is named after what its path leads to then).
// Every step that acts in a folder acts through this value.
struct OpenedFolder {
    OpenedFolder() = default;
    // The folder behind opened, placed by rules.
    OpenedFolder(const EntryPolicy& rules, OwnedHandle opened);
    // The same, for a folder whose place is known already.
    OpenedFolder(const EntryPolicy& rules, OwnedHandle opened, std::wstring placed);

    OpenedEntry OpenFile(const std::wstring& name, ACCESS_MASK access) const;
    OpenedEntry OpenFolder(const ListedEntry& listed, bool toDelete) const;
    LinkRemoval RemoveLink(const std::wstring& name, OpenedEntry& link) const;
    // Opens the entry name and checks that it is the very file identity (not
    // a link to it, not a namesake); opened, when given, receives it.
    bool OpenTheFile(const std::wstring& name, const FileIdentity& identity, ACCESS_MASK access,
                     OwnedHandle* opened) const;

    const EntryPolicy* policy = nullptr; // the rules its entries are judged by
    OwnedHandle handle;
    // Where it lies by the rules (under Wine the object manager's name for it,
    // ending in a backslash); empty where they need none or it cannot be told.
    std::wstring place;
};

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

// The entry listed as a folder, opened through folder to be walked (and,
// with toDelete, removed): a Folder still to be judged, or what the failed
// open means.
OpenedEntry OpenListedFolder(const OpenedFolder& folder, const ListedEntry& listed, bool toDelete);

// What a failed open means for the entry.
OpenedEntry FailedEntry(NTSTATUS status);

// A folder entry that its handle shows to be a file after all, opened again
// through that handle to be deleted.
OpenedEntry ReopenAsFile(OpenedEntry entry);
