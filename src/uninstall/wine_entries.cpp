// Wine's rules. Wine follows Unix links whatever the flags: a handle opened
// on a file link is its target's, and a disposition on it deletes the
// target. So a file is known to be itself only when its handle lies where it
// was listed (the object manager's name for the handle), and a folder only
// when its handle is the very folder listed (its file id, on the file system
// of the folder that lists it). No call removes a folder link without
// reaching its target, so one stays; a file link loses its name to an empty
// file of our own, which is then deleted. Something mounted on a folder in
// the game folder is kept as a folder link is: on Windows a mounted volume
// is a reparse point, never entered.
#include "uninstall/folder_entry.h"
#include "uninstall/unix_mounts.h"

#include <ntstatus.h>

namespace {

// Wine's name for an entry's place drops the trailing dots and blanks of its listed name.
std::wstring RealEntryName(const std::wstring& name)
{
    size_t length = name.size();
    while (length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' '))
        --length;
    return name.substr(0, length);
}

enum class HandleLies { WhereListed, Elsewhere, Untold };

// Whether handle, opened as the entry name of a folder that lies at place,
// lies there itself. Exact: a link to a sibling that differs only in case
// lies elsewhere.
HandleLies WhereHandleLies(HANDLE handle, const std::wstring& place, const std::wstring& name)
{
    std::wstring objectName = ObjectName(handle);
    if (place.empty() || objectName.empty())
        return HandleLies::Untold;
    return objectName == place + RealEntryName(name) ? HandleLies::WhereListed : HandleLies::Elsewhere;
}

// Where the folder behind folder really lies, ending in a backslash.
std::wstring RealPlace(HANDLE folder)
{
    std::wstring place = ObjectName(folder);
    if (!place.empty() && place.back() != L'\\')
        place += L'\\';
    return place;
}

// Whether place, opened anew, still leads to the folder behind folder: one
// moved away (and a link put where it was) would have what is made in it by
// name land in the link's target instead.
bool StillLiesAt(HANDLE folder, const std::wstring& place)
{
    OwnedHandle now;
    LONGLONG heldId = 0;
    LONGLONG nowId = 0;
    return place.size() > 1 && NT_SUCCESS(OpenInFolder(nullptr, place.substr(0, place.size() - 1), kAskAccess, &now)) &&
           QueryFileId(folder, &heldId) && QueryFileId(now.get(), &nowId) && heldId == nowId;
}

OpenedEntry OpenFile(const OpenedFolder& folder, const std::wstring& name, ACCESS_MASK access)
{
    OpenedEntry entry{EntryKind::File, {}, {}};
    NTSTATUS status = OpenInFolder(folder.handle.get(), name, access, &entry.handle);
    // Listed, but nothing to open: a link whose target has gone, which only
    // its own name can remove. Wine answers either status for it.
    if (status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_NO_SUCH_FILE)
        return {EntryKind::FileLink, {}, {}};
    if (!NT_SUCCESS(status))
        return FailedEntry(status);
    switch (WhereHandleLies(entry.handle.get(), folder.place, name)) {
    case HandleLies::WhereListed:
        return entry;
    case HandleLies::Elsewhere:
        return {EntryKind::FileLink, {}, {}}; // the handle is the target's: it goes at once
    default:
        return {EntryKind::Unreachable, {}, {}};
    }
}

enum class FileSystems { Same, Other, Unknown };

// Wine tells file systems apart cheaply by their size alone: its volume
// serial numbers cost a trip to the mount manager (0.5 ms) and are 0 for a
// tmpfs, and its file ids are inodes, which repeat from one file system to
// the next. Two file systems of exactly the same size are not told apart.
FileSystems FileSystemsOf(HANDLE a, HANDLE b)
{
    FILE_FS_SIZE_INFORMATION sizeOfA = {};
    FILE_FS_SIZE_INFORMATION sizeOfB = {};
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(NtQueryVolumeInformationFile(a, &io, &sizeOfA, sizeof(sizeOfA), FileFsSizeInformation)) ||
        !NT_SUCCESS(NtQueryVolumeInformationFile(b, &io, &sizeOfB, sizeof(sizeOfB), FileFsSizeInformation)))
        return FileSystems::Unknown;
    bool same = sizeOfA.TotalAllocationUnits.QuadPart == sizeOfB.TotalAllocationUnits.QuadPart &&
                sizeOfA.SectorsPerAllocationUnit == sizeOfB.SectorsPerAllocationUnit &&
                sizeOfA.BytesPerSector == sizeOfB.BytesPerSector;
    return same ? FileSystems::Same : FileSystems::Other;
}

OpenedEntry OpenFolder(const OpenedFolder& folder, const ListedEntry& listed, bool toDelete)
{
    // Only the listing shows a folder link: a handle opened on it is its
    // target's. A file system mounted on a folder lists so too.
    if (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return {EntryKind::FolderLink, {}, {}};
    OpenedEntry entry = OpenListedFolder(folder, listed, toDelete);
    if (entry.kind != EntryKind::Folder)
        return entry;
    // Asking where a folder lies costs Wine as much as the depth of its path;
    // its number and its file system's size cost nothing.
    LONGLONG fileId = 0;
    DWORD attributes = 0;
    DWORD tag = 0;
    if (!QueryFileId(entry.handle.get(), &fileId) || !QueryAttributeTag(entry.handle.get(), &attributes, &tag))
        return {EntryKind::Unreachable, {}, {}};
    // Another folder where it was listed, perhaps with its number on another file
    // system, or a file system mounted on it meanwhile (a mount point is a
    // reparse point to a handle that opens one itself).
    FileSystems fileSystems = FileSystemsOf(folder.handle.get(), entry.handle.get());
    if (fileSystems == FileSystems::Unknown)
        return {EntryKind::Unreachable, {}, {}};
    if (fileId != listed.fileId || fileSystems == FileSystems::Other || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {EntryKind::FolderLink, {}, {}};
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ReopenAsFile(std::move(entry));
    // A folder bound onto this one from the same file system.
    const std::wstring entryPlace =
        folder.place.empty() ? folder.place : folder.place + RealEntryName(listed.name) + L'\\';
    switch (entryPlace.empty() ? Mounted::Unknown : MountedAt(entryPlace)) {
    case Mounted::No:
        entry.place = entryPlace;
        return entry;
    case Mounted::Yes:
        return {EntryKind::FolderLink, {}, {}};
    default:
        return {EntryKind::Unreachable, {}, {}};
    }
}

LinkRemoval RemoveLink(const OpenedFolder& folder, const std::wstring& name, OpenedEntry& link)
{
    if (link.kind == EntryKind::FolderLink)
        return LinkRemoval::KeptOnPurpose;
    if (!StillLiesAt(folder.handle.get(), folder.place))
        return LinkRemoval::FolderMoved;
    const std::wstring standInName = name + L".uninstall-stand-in";
    OwnedHandle standIn;
    if (!NT_SUCCESS(CreateInFolder(folder.handle.get(), standInName, &standIn)))
        return LinkRemoval::Failed;
    if (WhereHandleLies(standIn.get(), folder.place, standInName) != HandleLies::WhereListed) {
        DeleteOnClose(standIn.get());
        return LinkRemoval::Failed;
    }
    // Renaming replaces the directory entry, the link, and leaves its target as it is.
    if (!NT_SUCCESS(MoveOver(standIn.get(), folder.handle.get(), name))) {
        DeleteOnClose(standIn.get());
        return LinkRemoval::Failed;
    }
    // Only our own empty file may go by that name.
    return WhereHandleLies(standIn.get(), folder.place, name) == HandleLies::WhereListed &&
                   NT_SUCCESS(DeleteOnClose(standIn.get()))
               ? LinkRemoval::Removed
               : LinkRemoval::Failed;
}

// Wine numbers a volume after the drive letter it last saw the folder
// through and notices a new drive letter only after a while, so one folder
// can come back with two serial numbers; its file id (the inode) stays. The
// serial is not even asked: it costs a trip to the mount manager each time.
bool FileIdOnly(HANDLE handle, FileIdentity* identity)
{
    LONGLONG fileId = 0;
    if (!QueryFileId(handle, &fileId))
        return false;
    *identity = {0, static_cast<ULONGLONG>(fileId), 0};
    return true;
}

constexpr EntryPolicy kWineRules = {RealPlace, OpenFile, OpenFolder, RemoveLink, FileIdOnly, true, false};

} // namespace

const EntryPolicy& WineEntryPolicy() { return kWineRules; }
