#include "uninstall/folder_entry.h"

#include <ntstatus.h>

#include "win/paths.h"

namespace {

// The platform is decided here, once, before main: ntdll is in every
// process from its start, and a value made at start-up needs no guard
// against two threads asking at once.
const EntryPolicy& g_platformPolicy =
    GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") ? WineEntryPolicy() : WindowsEntryPolicy();

} // namespace

const EntryPolicy& PlatformEntryPolicy() { return g_platformPolicy; }

OpenedFolder::OpenedFolder(const EntryPolicy& rules, OwnedHandle opened)
    : policy(&rules), handle(std::move(opened)), place(handle ? rules.placeOf(handle.get()) : std::wstring())
{
}

OpenedFolder::OpenedFolder(const EntryPolicy& rules, OwnedHandle opened, std::wstring placed)
    : policy(&rules), handle(std::move(opened)), place(std::move(placed))
{
}

OpenedEntry OpenedFolder::OpenFile(const std::wstring& name, ACCESS_MASK access) const
{
    return policy->openFile(*this, name, access);
}

OpenedEntry OpenedFolder::OpenFolder(const ListedEntry& listed, bool toDelete) const
{
    return policy->openFolder(*this, listed, toDelete);
}

LinkRemoval OpenedFolder::RemoveLink(const std::wstring& name, OpenedEntry& link) const
{
    return policy->removeLink(*this, name, link);
}

bool OpenedFolder::OpenTheFile(const std::wstring& name, const FileIdentity& identity, ACCESS_MASK access,
                               OwnedHandle* opened) const
{
    OpenedEntry entry = OpenFile(name, access);
    FileIdentity found;
    if (entry.kind != EntryKind::File || !policy->identityOf(entry.handle.get(), &found) || !(found == identity))
        return false;
    if (opened)
        *opened = std::move(entry.handle);
    return true;
}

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
        if (found.empty() && EqualIgnoringCase(entry.name, name))
            found = entry.name;
    }
    return found;
}

bool MarksALink(DWORD attributes, DWORD reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag);
}

bool RemoveOpenedFolder(HANDLE folder)
{
    return NT_SUCCESS(WaitingOut({STATUS_DIRECTORY_NOT_EMPTY}, [folder] { return DeleteOnClose(folder); }));
}

OpenedEntry OpenListedFolder(const OpenedFolder& folder, const ListedEntry& listed, bool toDelete)
{
    OpenedEntry entry{EntryKind::Folder, {}, {}};
    NTSTATUS status =
        OpenInFolder(folder.handle.get(), listed.name, kListAccess | (toDelete ? DELETE : 0), &entry.handle);
    if (!NT_SUCCESS(status))
        return FailedEntry(status);
    return entry;
}

OpenedEntry FailedEntry(NTSTATUS status) { return {IsGone(status) ? EntryKind::Gone : EntryKind::Unreachable, {}, {}}; }

OpenedEntry ReopenAsFile(OpenedEntry entry)
{
    OwnedHandle file;
    NTSTATUS status = OpenInFolder(entry.handle.get(), L"", kDeleteAccess, &file);
    if (!NT_SUCCESS(status))
        return FailedEntry(status);
    return {EntryKind::File, std::move(file), {}};
}
