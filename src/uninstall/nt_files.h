#pragma once

#include <windows.h>
#include <winternl.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "win/owners.h"

// The native file calls behind the walks: a file or folder is reached through
// the open handle of the folder that holds it, by its name exactly as listed
// (see tree_walk.h for why). Raw names need no \\?\ form: trailing dots and
// blanks, device names and any depth are just names here.

// What a handle needs only to be asked what it is and where it lies.
constexpr ACCESS_MASK kAskAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// What a folder's handle needs to be listed and to reach its entries.
constexpr ACCESS_MASK kListAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// What a file's handle needs to be deleted and to be asked what it is: a
// file whose access list grants deletion alone goes (its folder's listing
// right lets its attributes be read). No SYNCHRONIZE, which such a list does
// not grant either; a read-only file is opened again for more only where the
// system cannot ignore the attribute (see DeleteOnClose).
constexpr ACCESS_MASK kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES;

// The file system's number for the file or folder behind handle, as a
// listing gives it; false when the system does not say.
bool QueryFileId(HANDLE handle, LONGLONG* fileId);

// A file or folder opened by its path, sharing everything, links on the way
// and at its end followed; empty when it cannot be opened (or path is empty).
// Access 0 opens it only to be asked what it is and where it lies.
OwnedHandle OpenByPath(const std::wstring& path, ACCESS_MASK access);

// Calls call until it answers other than one of the passing statuses, at
// most a few dozen times with a yield between: a scanner's brief look at a
// file (a sharing violation), or another deleting a folder's last entries
// (not yet empty), passes. The last answer.
template <typename Call> NTSTATUS WaitingOut(std::initializer_list<NTSTATUS> passing, Call call)
{
    constexpr int kAttempts = 50;
    NTSTATUS status = call();
    for (int attempt = 1; attempt < kAttempts; ++attempt) {
        bool passes = false;
        for (NTSTATUS waited : passing)
            passes = passes || status == waited;
        if (!passes)
            break;
        SwitchToThread();
        status = call();
    }
    return status;
}

// Opens the entry called name inside the folder behind folder, sharing
// everything; a link is opened itself, not followed, wherever the system
// allows it (Windows). An empty name opens folder's own file again. A short
// sharing violation (a scanner's brief look) is waited out.
NTSTATUS OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, OwnedHandle* opened);

// The folder behind folder opened again to be listed, through a handle of its own.
NTSTATUS OpenFresh(HANDLE folder, OwnedHandle* opened);

// Creates the empty file name inside the folder behind folder; fails when it exists.
NTSTATUS CreateInFolder(HANDLE folder, const std::wstring& name, OwnedHandle* created);

// Whether an open failed only because the entry is gone or going.
bool IsGone(NTSTATUS status);

// The handle's own attributes, and its reparse tag when it is a reparse point
// (0 otherwise). Asked as every file system answers: FAT knows no tag class.
bool QueryAttributeTag(HANDLE handle, DWORD* attributes, DWORD* tag);

// The object manager's name for what the handle is; empty when it has none.
// Under Wine this is where the file or folder really lies: a link's handle is
// its target's.
std::wstring ObjectName(HANDLE handle);

// Deletes what the handle (opened with DELETE and FILE_READ_ATTRIBUTES) is
// once it closes: a file, a link itself, or an empty folder. Read-only ones
// go too; where the system or the volume cannot ignore the attribute, it is
// cleared on a handle opened again through this one with the right to change
// it, and given back if the deletion still fails, or if the file has other
// names (hard links).
NTSTATUS DeleteOnClose(HANDLE handle);

// Renames the file behind file to name inside the folder behind folder,
// replacing what is there.
NTSTATUS MoveOver(HANDLE file, HANDLE folder, const std::wstring& name);

// The same, on the same volume, where nothing is called name yet: what is
// there already, a link above all, stays as it is and the rename fails.
NTSTATUS MoveInto(HANDLE file, HANDLE folder, const std::wstring& name);

// Makes the file behind file (opened with FILE_WRITE_ATTRIBUTES) writable
// when it is read-only and has no other name, which would lose the attribute
// too; a failure status when it stays read-only.
NTSTATUS ClearReadOnly(HANDLE file);

// An entry as the folder's own listing shows it.
struct ListedEntry {
    std::wstring name;
    DWORD attributes;
    DWORD reparseTag; // when attributes hold FILE_ATTRIBUTE_REPARSE_POINT
    LONGLONG fileId;  // what the file system numbers it (under Wine: the inode, a link's target's)
};

// The entries of a folder read through its handle, a batch at a time, from
// the first; "." and ".." are never handed out. Wine keeps what a handle
// listed until that listing is read to its end, and reads its copy again when
// the handle lists anew: a handle that may have listed before is reopened
// (OpenFresh) for a listing that must show the folder as it is now.
class FolderListing {
public:
    explicit FolderListing(HANDLE folder) : folder_(folder) {}

    bool Next(ListedEntry* entry);
    // The folder could not be listed at all.
    bool failed() const { return failed_; }

private:
    bool ReadBatch();

    static constexpr size_t kBatchUsedUp = static_cast<size_t>(-1);

    HANDLE folder_;
    std::unique_ptr<BYTE[]> buffer_; // one batch, made at the first
    size_t next_ = kBatchUsedUp;     // offset of the next entry of the batch in buffer_
    bool read_ = false;              // whether a first batch has been asked for
    bool ended_ = false;
    bool failed_ = false;
};
