#include "uninstall/folder_entry.h"

#include <ntstatus.h>

#include "uninstall/running_on_wine.h"

namespace {

constexpr int kNotEmptyRetries = 50;

// Wine names an entry's real place without the trailing dots and blanks of its listed name.
std::wstring RealEntryName(const std::wstring& name)
{
    size_t length = name.size();
    while (length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' '))
        --length;
    return name.substr(0, length);
}

enum class Place { AtItsPlace, Elsewhere, Unknown };

// Under Wine, whether handle, opened as the entry name of a folder that lies at real, lies there itself.
// Exact: a link to a sibling that differs only in case lies elsewhere.
Place PlaceOf(HANDLE handle, const std::wstring& real, const std::wstring& name, std::wstring* objectName)
{
    *objectName = ObjectName(handle);
    if (real.empty() || objectName->empty())
        return Place::Unknown;
    return *objectName == real + RealEntryName(name) ? Place::AtItsPlace : Place::Elsewhere;
}

OpenedEntry Failed(NTSTATUS status) { return {IsGone(status) ? EntryKind::Gone : EntryKind::Unreachable, {}, {}}; }

// A folder entry that the handle shows to be a file after all.
OpenedEntry ReopenAsFile(OpenedEntry entry)
{
    OwnedHandle file;
    NTSTATUS status = OpenInFolder(entry.handle.get(), L"", kDeleteAccess, &file);
    if (!NT_SUCCESS(status))
        return Failed(status);
    return {EntryKind::File, std::move(file), {}};
}

} // namespace

std::wstring ListedName(HANDLE folder, const std::wstring& name)
{
    OwnedHandle fresh;
    if (!NT_SUCCESS(OpenFresh(folder, &fresh)))
        return std::wstring();
    FolderListing listing(fresh.get());
    ListedEntry entry;
    std::wstring found;
    while (listing.Next(&entry)) {
        if (entry.name == name)
            return entry.name;
        if (found.empty() && CompareStringOrdinal(entry.name.c_str(), static_cast<int>(entry.name.size()), name.c_str(),
                                                  static_cast<int>(name.size()), TRUE) == CSTR_EQUAL)
            found = entry.name;
    }
    return found;
}

std::wstring RealPlaceOf(HANDLE folder)
{
    if (!RunningOnWine())
        return std::wstring();
    std::wstring real = ObjectName(folder);
    if (!real.empty() && real.back() != L'\\')
        real += L'\\';
    return real;
}

bool MarksALink(DWORD attributes, DWORD reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag);
}

OpenedEntry OpenFileEntry(HANDLE folder, const std::wstring& real, const std::wstring& name)
{
    OpenedEntry entry{EntryKind::File, {}, {}};
    NTSTATUS status = OpenInFolder(folder, name, kDeleteAccess, &entry.handle);
    // Listed, but nothing to open: under Wine a link whose target has gone,
    // which only its own name can remove.
    if (RunningOnWine() && status == STATUS_OBJECT_NAME_NOT_FOUND)
        return {EntryKind::FileLink, {}, {}};
    if (!NT_SUCCESS(status))
        return Failed(status);
    // On Windows whatever the handle is, its deletion stays inside the folder.
    if (!RunningOnWine())
        return entry;
    std::wstring objectName;
    switch (PlaceOf(entry.handle.get(), real, name, &objectName)) {
    case Place::AtItsPlace:
        return entry;
    case Place::Elsewhere:
        return {EntryKind::FileLink, {}, {}};
    default:
        return {EntryKind::Unreachable, {}, {}};
    }
}

OpenedEntry OpenFolderEntry(HANDLE folder, const std::wstring& real, const ListedEntry& listed, bool toDelete)
{
    if (RunningOnWine() && (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {EntryKind::FolderLink, {}, {}};
    OpenedEntry entry{EntryKind::Folder, {}, {}};
    NTSTATUS status = OpenInFolder(folder, listed.name, kListAccess | (toDelete ? DELETE : 0), &entry.handle);
    if (!NT_SUCCESS(status))
        return Failed(status);
    if (RunningOnWine()) {
        // Asking where a folder lies costs Wine as much as the depth of its path; its number costs nothing.
        LONGLONG fileId = 0;
        if (!QueryFileId(entry.handle.get(), &fileId))
            return {EntryKind::Unreachable, {}, {}};
        if (fileId != listed.fileId)
            return {EntryKind::FolderLink, {}, {}};
        if (!real.empty())
            entry.real = real + RealEntryName(listed.name) + L'\\';
    }
    DWORD attributes = 0;
    DWORD tag = 0;
    if (!QueryAttributeTag(entry.handle.get(), &attributes, &tag))
        return {EntryKind::Unreachable, {}, {}};
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ReopenAsFile(std::move(entry));
    if (MarksALink(attributes, tag))
        entry.kind = EntryKind::FolderLink;
    return entry;
}

bool RemoveOpenedFolder(HANDLE folder)
{
    for (int attempt = 0;; ++attempt) {
        NTSTATUS status = DeleteOnClose(folder);
        if (NT_SUCCESS(status))
            return true;
        if (status != STATUS_DIRECTORY_NOT_EMPTY || attempt == kNotEmptyRetries)
            return false;
        SwitchToThread();
    }
}

bool RemoveFileLink(HANDLE folder, const std::wstring& real, const std::wstring& name)
{
    const std::wstring standInName = name + L".uninstall-stand-in";
    OwnedHandle standIn;
    if (!NT_SUCCESS(CreateInFolder(folder, standInName, &standIn)))
        return false;
    std::wstring objectName;
    // Once the folder lies elsewhere than it did, no name inside it can be trusted.
    if (PlaceOf(standIn.get(), real, standInName, &objectName) != Place::AtItsPlace) {
        DeleteOnClose(standIn.get());
        return false;
    }
    // Renaming replaces the directory entry, the link, and leaves its target as it is.
    if (!NT_SUCCESS(MoveOver(standIn.get(), folder, name))) {
        DeleteOnClose(standIn.get());
        return false;
    }
    // Only our own empty file may go by that name.
    return PlaceOf(standIn.get(), real, name, &objectName) == Place::AtItsPlace &&
           NT_SUCCESS(DeleteOnClose(standIn.get()));
}
