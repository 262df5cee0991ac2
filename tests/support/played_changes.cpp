#include "support/played_changes.h"

#include <cstddef>

namespace layer {

namespace {

// What Windows answers that the headers of this toolchain do not name.
constexpr auto kFileDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr auto kFileRenameInformationEx = static_cast<FILE_INFORMATION_CLASS>(65);
constexpr auto kFileLinkInformationEx = static_cast<FILE_INFORMATION_CLASS>(72);
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kDispositionForceImageSectionCheck = 0x4;
constexpr ULONG kDispositionIgnoreReadOnly = 0x10;
constexpr ULONG kDispositionFlagsPlayed =
    kDispositionDelete | kDispositionPosixSemantics | kDispositionForceImageSectionCheck | kDispositionIgnoreReadOnly;

NTSTATUS DisposeOfLink(HANDLE handle, PIO_STATUS_BLOCK io, ULONG flags, bool ex)
{
    // One that changes nothing checks that the handle was opened with DELETE access.
    FILE_DISPOSITION_INFORMATION keep = {FALSE};
    NTSTATUS status = g_ntSetInformationFile.system(handle, io, &keep, sizeof(keep), FileDispositionInformation);
    if (!NT_SUCCESS(status))
        return status;
    HandleState& state = *StateOf(handle);
    if (!(flags & kDispositionDelete)) {
        state.link->pending = false;
        state.posixDelete = false;
    } else if (ex && (flags & kDispositionPosixSemantics)) {
        state.posixDelete = true;
    } else {
        state.link->pending = true;
    }
    return status;
}

NTSTATUS Dispose(NtFileInformationFunction pass, HANDLE handle, PIO_STATUS_BLOCK io, ULONG flags, bool ex)
{
    const HandleState* state = StateOf(handle);
    bool deleting = flags & kDispositionDelete;
    if (state && deleting && state->refusal != STATUS_SUCCESS)
        return Fail(io, state->refusal);
    if (LinkOf(handle))
        return DisposeOfLink(handle, io, flags, ex);
    FILE_DISPOSITION_INFORMATION disposition = {deleting};
    if (deleting && IsReadOnlyFolder(handle)) {
        if (!ex || !(flags & kDispositionIgnoreReadOnly))
            return Fail(io, STATUS_CANNOT_DELETE);
        NTSTATUS status = pass(handle, io, &disposition, sizeof(disposition), FileDispositionInformation);
        LONGLONG fileId = 0;
        if (NT_SUCCESS(status) && FileIdOf(handle, &fileId))
            g_readOnlyFolders.erase(fileId);
        return status;
    }
    if (!ex)
        return pass(handle, io, &disposition, sizeof(disposition), FileDispositionInformation);
    // Wine knows only the plain disposition, which a read-only file refuses:
    // the attribute is cleared for it and given back at once, so that the
    // file's other names keep it, as the attributes belong to the file.
    FILE_BASIC_INFORMATION basic = {};
    bool readOnly =
        deleting && (flags & kDispositionIgnoreReadOnly) &&
        NT_SUCCESS(g_ntQueryInformationFile.system(handle, io, &basic, sizeof(basic), FileBasicInformation)) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) {
        FILE_BASIC_INFORMATION writable = {}; // zero times stay as they are
        ULONG cleared = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
        writable.FileAttributes = cleared ? cleared : FILE_ATTRIBUTE_NORMAL;
        g_ntSetInformationFile.system(handle, io, &writable, sizeof(writable), FileBasicInformation);
    }
    NTSTATUS status = pass(handle, io, &disposition, sizeof(disposition), FileDispositionInformation);
    if (readOnly) {
        FILE_BASIC_INFORMATION asItWas = {};
        asItWas.FileAttributes = basic.FileAttributes;
        IO_STATUS_BLOCK ignored;
        g_ntSetInformationFile.system(handle, &ignored, &asItWas, sizeof(asItWas), FileBasicInformation);
    }
    return status;
}

// A rename or a new hard link over a link's name replaces that link.
NTSTATUS Rename(NtFileInformationFunction pass, HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                FILE_INFORMATION_CLASS type)
{
    if (LinkOf(handle))
        return Fail(io, STATUS_NOT_SUPPORTED); // renaming a link itself is not played
    if (g_links.empty() || length < offsetof(FILE_RENAME_INFORMATION, FileName))
        return pass(handle, io, information, length, type);
    auto* rename = static_cast<FILE_RENAME_INFORMATION*>(information);
    std::wstring name(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
    std::wstring destination;
    if (rename->RootDirectory)
        destination = Join(PathOf(rename->RootDirectory), name);
    else if (!name.empty() && name[0] == L'\\')
        destination = FromNtName(name);
    else
        destination = Join(FolderOf(PathOf(handle)), name);
    NTSTATUS status = pass(handle, io, information, length, type);
    if (NT_SUCCESS(status)) {
        if (Link* replaced = LinkAt(destination))
            replaced->removed = true;
    }
    return status;
}

NTSTATUS SetInformation(NtFileInformationFunction pass, HANDLE handle, PIO_STATUS_BLOCK io, PVOID information,
                        ULONG length, FILE_INFORMATION_CLASS type)
{
    switch (static_cast<int>(type)) {
    case FileDispositionInformation:
        if (length < sizeof(FILE_DISPOSITION_INFORMATION))
            break;
        // Its one member, a BOOLEAN, is named as windows.h names a function.
        return Dispose(pass, handle, io, *static_cast<BOOLEAN*>(information) ? kDispositionDelete : 0, false);
    case kFileDispositionInformationEx: {
        if (length < sizeof(ULONG))
            break;
        // Without the layer this is Wine's, which deletes nothing.
        if (!g_layerOn)
            break;
        ULONG flags = *static_cast<ULONG*>(information);
        if (g_version == WindowsVersion::BeforeWindows10)
            return Fail(io, STATUS_INVALID_INFO_CLASS);
        if (const PlacedOnVolume volume = VolumeOf(handle); IsFatLike(volume))
            return Fail(io, volume.volume->dispositionExAnswer);
        if (flags & ~kDispositionFlagsPlayed)
            return Fail(io, STATUS_INVALID_PARAMETER); // FILE_DISPOSITION_ON_CLOSE is not played
        return Dispose(pass, handle, io, flags, true);
    }
    case FileRenameInformation:
    case FileLinkInformation:
    case kFileRenameInformationEx:
    case kFileLinkInformationEx:
        if (g_layerOn)
            return Rename(pass, handle, io, information, length, type);
        break;
    case FileBasicInformation: {
        if (!g_layerOn || length < sizeof(FILE_BASIC_INFORMATION))
            break;
        // Wine lets any handle change attributes.
        if (!Grants(handle, FILE_WRITE_ATTRIBUTES))
            return Fail(io, STATUS_ACCESS_DENIED);
        ULONG attributes = static_cast<FILE_BASIC_INFORMATION*>(information)->FileAttributes;
        NTSTATUS status = pass(handle, io, information, length, type);
        if (NT_SUCCESS(status))
            KeepFolderReadOnly(handle, attributes);
        return status;
    }
    default:
        break;
    }
    return pass(handle, io, information, length, type);
}

// A handle closes: the layer forgets it, and a link that goes with it goes
// once it has closed, the call's own error kept.
template <typename Close> auto Closing(HANDLE handle, Close close)
{
    if (Reentered())
        return close(handle);
    InsideTheLayer inside;
    Link* gone = nullptr;
    {
        Locked locked;
        gone = Forget(handle);
    }
    auto closed = close(handle);
    if (gone) {
        DWORD error = GetLastError();
        RemoveLink(gone);
        SetLastError(error);
    }
    return closed;
}

} // namespace

NTSTATUS NTAPI HookNtSetInformationFile(HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                        FILE_INFORMATION_CLASS type)
{
    NtFileInformationFunction pass = g_ntSetInformationFile.Next();
    return PassOrPlay([&] { return pass(handle, io, information, length, type); },
                      [&] { return SetInformation(pass, handle, io, information, length, type); });
}

BOOL WINAPI HookSetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS type, LPVOID buffer, DWORD length)
{
    auto pass = [&] { return g_setFileInformationByHandle.Next()(handle, type, buffer, length); };
    if ((type != FileDispositionInfo && type != kFileDispositionInfoEx) || Reentered())
        return pass();
    InsideTheLayer inside;
    Locked locked;
    const HandleState* state = StateOf(handle);
    bool refused = type == FileDispositionInfo && state && state->refusal != STATUS_SUCCESS;
    if (!g_layerOn && !refused)
        return pass();
    IO_STATUS_BLOCK io = {};
    return Win32Result(
        SetInformation(g_ntSetInformationFile.system, handle, &io, buffer, length,
                       type == FileDispositionInfo ? FileDispositionInformation : kFileDispositionInformationEx));
}

// Wine keeps no read-only attribute on folders; the layer keeps it for them.
BOOL WINAPI HookSetFileAttributesW(LPCWSTR name, DWORD attributes)
{
    BOOL set = g_setFileAttributesW.Next()(name, attributes);
    if (!set || !name || Reentered())
        return set;
    InsideTheLayer inside;
    Locked locked;
    SystemHandle entry(FromWin32Path(name));
    if (entry.opened())
        KeepFolderReadOnly(entry.get(), attributes);
    return set;
}

// FAT gives a file one name: FatCommonSetInformation refuses FileLinkInformation.
BOOL WINAPI HookCreateHardLinkW(LPCWSTR name, LPCWSTR existing, LPSECURITY_ATTRIBUTES security)
{
    auto pass = [&] { return g_createHardLinkW.Next()(name, existing, security); };
    if (Reentered() || !name)
        return pass();
    InsideTheLayer inside;
    Locked locked;
    if (g_layerOn && IsFatLike(AnyPlayedVolume() ? PlaceOnVolume(ResolvedPath(name)) : PlacedOnVolume())) {
        SetLastError(RtlNtStatusToDosError(STATUS_INVALID_DEVICE_REQUEST));
        return FALSE;
    }
    return pass();
}

NTSTATUS NTAPI HookNtClose(HANDLE handle) { return Closing(handle, g_ntClose.Next()); }

BOOL WINAPI HookCloseHandle(HANDLE handle) { return Closing(handle, g_closeHandle.Next()); }

} // namespace layer
