#include "uninstall/folder_entry.h"

#include <ntstatus.h>

namespace {

// The one place the platform is decided, before main: ntdll is in every
// process from its start, and a value made at start-up needs no guard
// against two threads asking at once.
const EntryPolicy& g_platformPolicy =
    GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") ? WineEntryPolicy() : WindowsEntryPolicy();

} // namespace

const EntryPolicy& PlatformEntryPolicy() { return g_platformPolicy; }

bool OpenTheFile(const EntryPolicy& policy, HANDLE folder, const std::wstring& place, const std::wstring& name,
                 const FileIdentity& identity, ACCESS_MASK access, OwnedHandle* opened)
{
    OpenedEntry entry = policy.openFile(folder, place, name, access);
    FileIdentity found;
    if (entry.kind != EntryKind::File || !IdentityOf(entry.handle.get(), &found) || !policy.sameFile(found, identity))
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
        if (found.empty() && CompareStringOrdinal(entry.name.c_str(), static_cast<int>(entry.name.size()), name.c_str(),
                                                  static_cast<int>(name.size()), TRUE) == CSTR_EQUAL)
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

OpenedEntry FailedEntry(NTSTATUS status) { return {IsGone(status) ? EntryKind::Gone : EntryKind::Unreachable, {}, {}}; }

OpenedEntry ReopenAsFile(OpenedEntry entry)
{
    OwnedHandle file;
    NTSTATUS status = OpenInFolder(entry.handle.get(), L"", kDeleteAccess, &file);
    if (!NT_SUCCESS(status))
        return FailedEntry(status);
    return {EntryKind::File, std::move(file), {}};
}
