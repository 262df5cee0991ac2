// Windows' rules: an entry is opened without following a link (the native
// calls open a reparse point itself), so its handle is the entry, link or
// not, and its reparse tag tells which. A link's deletion through its own
// handle removes the link and never reaches its target.
#include "uninstall/folder_entry.h"

#include <cstring>

namespace {

constexpr auto kFileIdInformation = static_cast<FILE_INFORMATION_CLASS>(59);

// FILE_ID_INFORMATION, which the headers show only to programs for Windows 8 and later.
struct FileIdInformation {
    ULONGLONG volumeSerialNumber;
    BYTE fileId[16];
};

std::wstring NoPlace(HANDLE) { return std::wstring(); }

// The attributes of the handle just opened: a reparse point that stands for
// another name is a link; false when they cannot be asked.
bool JudgeLinks(OpenedEntry& entry, DWORD* attributes)
{
    DWORD tag = 0;
    if (!QueryAttributeTag(entry.handle.get(), attributes, &tag))
        return false;
    if (MarksALink(*attributes, tag))
        entry.kind = (*attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::FolderLink : EntryKind::FileLink;
    return true;
}

OpenedEntry OpenFile(const OpenedFolder& folder, const std::wstring& name, ACCESS_MASK access)
{
    OpenedEntry entry{EntryKind::File, {}, {}};
    NTSTATUS status = OpenInFolder(folder.handle.get(), name, access, &entry.handle);
    if (!NT_SUCCESS(status))
        return FailedEntry(status);
    DWORD attributes = 0;
    if (!JudgeLinks(entry, &attributes))
        return {EntryKind::Unreachable, {}, {}};
    return entry;
}

OpenedEntry OpenFolder(const OpenedFolder& folder, const ListedEntry& listed, bool toDelete)
{
    OpenedEntry entry = OpenListedFolder(folder, listed, toDelete);
    if (entry.kind != EntryKind::Folder)
        return entry;
    DWORD attributes = 0;
    if (!JudgeLinks(entry, &attributes))
        return {EntryKind::Unreachable, {}, {}};
    if (entry.kind == EntryKind::Folder && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ReopenAsFile(std::move(entry));
    return entry;
}

LinkRemoval RemoveLink(const OpenedFolder&, const std::wstring&, OpenedEntry& link)
{
    if (!link.handle)
        return LinkRemoval::Failed;
    bool removed = link.kind == EntryKind::FolderLink ? RemoveOpenedFolder(link.handle.get())
                                                      : NT_SUCCESS(DeleteOnClose(link.handle.get()));
    link.handle.Close();
    return removed ? LinkRemoval::Removed : LinkRemoval::Failed;
}

// ReFS numbers its files in 128 bits, and its 64-bit index may be the same
// for two files; volumes that do not know the 128-bit class (FAT, exFAT,
// Windows before 8) give the serial and the 64-bit index.
bool IdentityOnItsVolume(HANDLE handle, FileIdentity* identity)
{
    FileIdInformation wide = {};
    IO_STATUS_BLOCK io;
    if (NT_SUCCESS(NtQueryInformationFile(handle, &io, &wide, sizeof(wide), kFileIdInformation))) {
        identity->volumeSerial = wide.volumeSerialNumber;
        std::memcpy(&identity->fileIdLow, wide.fileId, sizeof(identity->fileIdLow));
        std::memcpy(&identity->fileIdHigh, wide.fileId + sizeof(identity->fileIdLow), sizeof(identity->fileIdHigh));
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    *identity = {information.dwVolumeSerialNumber,
                 static_cast<ULONGLONG>(information.nFileIndexHigh) << 32 | information.nFileIndexLow, 0};
    return true;
}

constexpr EntryPolicy kWindowsRules = {NoPlace, OpenFile, OpenFolder, RemoveLink, IdentityOnItsVolume, false, true};

} // namespace

const EntryPolicy& WindowsEntryPolicy() { return kWindowsRules; }
