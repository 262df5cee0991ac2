#include "support/played_queries.h"

#include <cstddef>
#include <cstring>

#include "support/played_listing.h"

namespace layer {

namespace {

// What Windows answers that the headers of this toolchain do not name.
constexpr auto kFileNormalizedNameInformation = static_cast<FILE_INFORMATION_CLASS>(48);
constexpr auto kFileIdInformation = static_cast<FILE_INFORMATION_CLASS>(59);
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

NTSTATUS FillName(const std::wstring& name, BYTE* buffer, ULONG length, PIO_STATUS_BLOCK io, ULONG_PTR before)
{
    const ULONG header = offsetof(FILE_NAME_INFORMATION, FileName);
    if (length < header)
        return Fail(io, STATUS_INFO_LENGTH_MISMATCH);
    auto bytes = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    ULONG copied = bytes < length - header ? bytes : length - header;
    Write<ULONG>(buffer, offsetof(FILE_NAME_INFORMATION, FileNameLength), bytes);
    std::memcpy(buffer + header, name.data(), copied);
    NTSTATUS status = copied < bytes ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
    io->Status = status;
    io->Information = before + header + copied;
    return status;
}

void AddReparseAttribute(BYTE* buffer, ULONG offset)
{
    Write<ULONG>(buffer, offset, Read<ULONG>(buffer, offset) | FILE_ATTRIBUTE_REPARSE_POINT);
}

// FILE_ID_INFORMATION of the entry behind handle, on a played volume.
NTSTATUS AnswerWideId(HANDLE handle, const PlacedOnVolume& volume, BYTE* buffer, ULONG length, PIO_STATUS_BLOCK io)
{
    constexpr ULONG kSize = sizeof(ULONGLONG) + 16;
    LONGLONG fileId = 0;
    if (length < kSize)
        return Fail(io, STATUS_INFO_LENGTH_MISMATCH);
    if (!FileIdOf(handle, &fileId))
        return Fail(io, STATUS_INVALID_HANDLE);
    Write<ULONGLONG>(buffer, 0, volume.volume->serial);
    PlayedWideId(volume, fileId, buffer + sizeof(ULONGLONG));
    io->Status = STATUS_SUCCESS;
    io->Information = kSize;
    return STATUS_SUCCESS;
}

// The attributes at offset of what a query filled for handle, as Windows gives them.
void PatchAttributes(HANDLE handle, BYTE* buffer, ULONG offset, DWORD tag)
{
    if (tag)
        AddReparseAttribute(buffer, offset);
    if (IsReadOnlyFolder(handle))
        Write<ULONG>(buffer, offset, Read<ULONG>(buffer, offset) | FILE_ATTRIBUTE_READONLY);
}

NTSTATUS Query(NtFileInformationFunction pass, HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
               FILE_INFORMATION_CLASS type)
{
    auto* buffer = static_cast<BYTE*>(information);
    const HandleState* state = StateOf(handle);
    bool naming = type == FileNameInformation || type == FileAllInformation || type == kFileNormalizedNameInformation;
    if (state && state->hideName && naming)
        return Fail(io, STATUS_INVALID_DEVICE_REQUEST);
    Link* link = LinkOf(handle);
    if (link && type == FileNameInformation)
        return FillName(link->volumeName, buffer, length, io, 0);
    const PlacedOnVolume volume = g_layerOn ? VolumeOf(handle) : PlacedOnVolume();
    if (IsFatLike(volume) && (type == FileAttributeTagInformation || type == kFileIdInformation))
        return Fail(io, STATUS_INVALID_PARAMETER);
    if (volume.volume && type == kFileIdInformation)
        return AnswerWideId(handle, volume, buffer, length, io);
    NTSTATUS status = pass(handle, io, information, length, type);
    bool filled = status == STATUS_SUCCESS || (type == FileAllInformation && status == STATUS_BUFFER_OVERFLOW);
    if (!g_layerOn || !filled)
        return status;
    switch (type) {
    case FileBasicInformation:
        PatchAttributes(handle, buffer, offsetof(FILE_BASIC_INFORMATION, FileAttributes), TagOf(handle));
        return status;
    case FileNetworkOpenInformation:
        PatchAttributes(handle, buffer, offsetof(FILE_NETWORK_OPEN_INFORMATION, FileAttributes), TagOf(handle));
        return status;
    case FileAttributeTagInformation: {
        DWORD tag = TagOf(handle);
        PatchAttributes(handle, buffer, offsetof(FILE_ATTRIBUTE_TAG_INFORMATION, FileAttributes), tag);
        if (tag)
            Write<ULONG>(buffer, offsetof(FILE_ATTRIBUTE_TAG_INFORMATION, ReparseTag), tag);
        return status;
    }
    case FileInternalInformation:
        Write<LONGLONG>(buffer, 0, PlayedIndex(volume, Read<LONGLONG>(buffer, 0)));
        return status;
    case FileStandardInformation:
        if (link)
            buffer[offsetof(FILE_STANDARD_INFORMATION, DeletePending)] = link->pending || state->posixDelete;
        if (IsFatLike(volume))
            Write<ULONG>(buffer, offsetof(FILE_STANDARD_INFORMATION, NumberOfLinks), 1);
        return status;
    case FileAllInformation: {
        PatchAttributes(handle, buffer, offsetof(FILE_ALL_INFORMATION, BasicInformation.FileAttributes), TagOf(handle));
        const ULONG index = offsetof(FILE_ALL_INFORMATION, InternalInformation.IndexNumber);
        Write<LONGLONG>(buffer, index, PlayedIndex(volume, Read<LONGLONG>(buffer, index)));
        if (IsFatLike(volume))
            Write<ULONG>(buffer, offsetof(FILE_ALL_INFORMATION, StandardInformation.NumberOfLinks), 1);
        if (!link)
            return status;
        buffer[offsetof(FILE_ALL_INFORMATION, StandardInformation.DeletePending)] = link->pending || state->posixDelete;
        return FillName(link->volumeName, buffer + offsetof(FILE_ALL_INFORMATION, NameInformation),
                        length - offsetof(FILE_ALL_INFORMATION, NameInformation), io,
                        offsetof(FILE_ALL_INFORMATION, NameInformation));
    }
    default:
        return status;
    }
}

NTSTATUS QueryObjectName(const std::wstring& name, PVOID buffer, ULONG length, PULONG returned)
{
    auto bytes = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    ULONG needed = sizeof(UNICODE_STRING) + bytes + sizeof(wchar_t);
    if (returned)
        *returned = needed;
    if (length < needed)
        return length < sizeof(UNICODE_STRING) ? STATUS_INFO_LENGTH_MISMATCH : STATUS_BUFFER_OVERFLOW;
    auto* counted = static_cast<UNICODE_STRING*>(buffer);
    counted->Buffer = reinterpret_cast<PWSTR>(counted + 1);
    counted->Length = static_cast<USHORT>(bytes);
    counted->MaximumLength = static_cast<USHORT>(bytes + sizeof(wchar_t));
    std::memcpy(counted->Buffer, name.c_str(), bytes + sizeof(wchar_t));
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS NTAPI HookNtQueryInformationFile(HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                          FILE_INFORMATION_CLASS type)
{
    NtFileInformationFunction pass = g_ntQueryInformationFile.Next();
    return PassOrPlay([&] { return pass(handle, io, information, length, type); },
                      [&] { return Query(pass, handle, io, information, length, type); });
}

NTSTATUS NTAPI HookNtQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS type, PVOID buffer, ULONG length,
                                 PULONG returned)
{
    NtQueryObjectFunction pass = g_ntQueryObject.Next();
    if (type != ObjectNameInformation || Reentered())
        return pass(handle, type, buffer, length, returned);
    InsideTheLayer inside;
    Locked locked;
    const HandleState* state = StateOf(handle);
    if (state && state->hideName)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (Link* link = LinkOf(handle))
        return QueryObjectName(link->objectName, buffer, length, returned);
    return pass(handle, type, buffer, length, returned);
}

BOOL WINAPI HookGetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    BOOL answered = g_getFileInformationByHandle.Next()(handle, information);
    if (!answered || Reentered())
        return answered;
    InsideTheLayer inside;
    Locked locked;
    if (!g_layerOn)
        return answered;
    if (TagOf(handle)) {
        information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (LinkOf(handle))
            information->nNumberOfLinks = 1;
    }
    if (IsReadOnlyFolder(handle))
        information->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (const PlacedOnVolume volume = VolumeOf(handle); volume.volume) {
        information->dwVolumeSerialNumber = static_cast<DWORD>(volume.volume->serial);
        auto index = static_cast<ULONGLONG>(
            PlayedIndex(volume, static_cast<LONGLONG>(static_cast<ULONGLONG>(information->nFileIndexHigh) << 32 |
                                                      information->nFileIndexLow)));
        information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
        information->nFileIndexLow = static_cast<DWORD>(index);
        if (IsFatLike(volume))
            information->nNumberOfLinks = 1;
    }
    return answered;
}

BOOL WINAPI HookGetFileInformationByHandleEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS type, LPVOID buffer, DWORD length)
{
    auto pass = [&] { return g_getFileInformationByHandleEx.Next()(handle, type, buffer, length); };
    return PassOrPlay(pass, [&]() -> BOOL {
        if (!g_layerOn && g_handles.empty())
            return pass();
        IO_STATUS_BLOCK io = {};
        // Each of these is the native class of the same layout, as the system's own implementation asks it.
        auto query = [&](FILE_INFORMATION_CLASS native) {
            return Win32Result(Query(g_ntQueryInformationFile.system, handle, &io, buffer, length, native));
        };
        auto list = [&](FILE_INFORMATION_CLASS native, bool restart) {
            return Win32Result(List(g_ntQueryDirectoryFile.system, handle, nullptr, nullptr, nullptr, &io, buffer,
                                    length, native, FALSE, nullptr, restart));
        };
        switch (type) {
        case FileBasicInfo:
            return query(FileBasicInformation);
        case FileStandardInfo:
            return query(FileStandardInformation);
        case FileNameInfo:
            return query(FileNameInformation);
        case FileAttributeTagInfo:
            return query(FileAttributeTagInformation);
        case kFileIdInfo:
            return query(kFileIdInformation);
        case FileIdBothDirectoryInfo:
        case FileIdBothDirectoryRestartInfo:
            return list(FileIdBothDirectoryInformation, type == FileIdBothDirectoryRestartInfo);
        case FileFullDirectoryInfo:
        case FileFullDirectoryRestartInfo:
            return list(FileFullDirectoryInformation, type == FileFullDirectoryRestartInfo);
        default:
            return pass();
        }
    });
}

DWORD WINAPI HookGetFinalPathNameByHandleW(HANDLE handle, LPWSTR path, DWORD size, DWORD flags)
{
    auto pass = [&] { return g_getFinalPathNameByHandleW.Next()(handle, path, size, flags); };
    return PassOrPlay(pass, [&]() -> DWORD {
        const HandleState* state = StateOf(handle);
        if (state && state->hideName) {
            SetLastError(RtlNtStatusToDosError(STATUS_INVALID_DEVICE_REQUEST));
            return 0;
        }
        Link* link = LinkOf(handle);
        if (!link)
            return pass();
        SystemHandle folder(link->folder);
        std::wstring folderPath = folder.opened() ? FinalPathOf(folder.get(), flags) : std::wstring();
        if (folderPath.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        std::wstring own = Join(folderPath, link->name);
        if (size <= own.size())
            return static_cast<DWORD>(own.size() + 1);
        own.copy(path, own.size());
        path[own.size()] = L'\0';
        return static_cast<DWORD>(own.size());
    });
}

} // namespace layer
