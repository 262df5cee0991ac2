#include "uninstall/nt_files.h"

#include <ntstatus.h>

#include <atomic>

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                               FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

namespace {

// Synchronous handles let each call finish before it returns, so status blocks and buffers can
// live on the stack. NT demands SYNCHRONIZE in the access mask with this option.
constexpr ULONG kOpenOptions = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kListingBatchBytes = 8192;

constexpr auto kFileDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr ULONG kDispositionDelete = 0x1;
// With POSIX semantics the name leaves its folder once this handle closes, even while others still
// have the file open; otherwise it would linger and keep the folder from being empty.
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kDispositionIgnoreReadOnly = 0x10;

// Also refuses a reparse point anywhere in the name; Windows before 10 does
// not know the flag and rejects it. Any thread may drop it, once, for all.
std::atomic<ULONG> g_openAttributes{OBJ_DONT_REPARSE};
// Deletion with POSIX semantics and ignoring read-only, until the system
// (Wine, Windows before 10) or a volume (FAT, exFAT) turns it down. Any
// thread may clear it, once: the plain disposition works everywhere.
std::atomic<bool> g_dispositionEx{true};

// Borrows the text of name, which must outlive the result. Lengths are in bytes and leave out the
// NUL: "a.txt" gives 10. As they are USHORTs, a name can have at most 32767 characters.
UNICODE_STRING NameOf(const std::wstring& name)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    return text;
}

// How an entry is opened: with what access, whether it is made or must be
// there, with which options, and what others may do with it meanwhile.
struct OpenRequest {
    ACCESS_MASK access;
    ULONG disposition;
    ULONG options;
    ULONG share;
};

NTSTATUS OpenOnce(HANDLE folder, const std::wstring& name, OpenRequest request, OwnedHandle* opened)
{
    UNICODE_STRING text = NameOf(name);
    ULONG attributes = g_openAttributes.load();
    // Synchronous I/O needs SYNCHRONIZE, which a handle that only deletes does not ask.
    if (!(request.access & SYNCHRONIZE))
        request.options &= ~(FILE_SYNCHRONOUS_IO_NONALERT | FILE_SYNCHRONOUS_IO_ALERT);
    for (;;) {
        OBJECT_ATTRIBUTES object;
        InitializeObjectAttributes(&object, &text, attributes, folder, nullptr);
        IO_STATUS_BLOCK io;
        HANDLE handle = nullptr;
        NTSTATUS status = NtCreateFile(&handle, request.access, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                       request.share, request.disposition, request.options, nullptr, 0);
        if (status == STATUS_INVALID_PARAMETER && attributes != 0) {
            attributes = 0;
            g_openAttributes.store(0);
            continue;
        }
        if (NT_SUCCESS(status))
            *opened = OwnedHandle(handle);
        return status;
    }
}

bool SetDisposition(HANDLE handle, NTSTATUS* status)
{
    IO_STATUS_BLOCK io;
    if (g_dispositionEx.load()) {
        ULONG flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
        *status = NtSetInformationFile(handle, &io, &flags, sizeof(flags), kFileDispositionInformationEx);
        // Each answer a system or a file system gives for a class or a flag it does not know.
        bool unknown = *status == STATUS_NOT_IMPLEMENTED || *status == STATUS_INVALID_INFO_CLASS ||
                       *status == STATUS_INVALID_PARAMETER || *status == STATUS_NOT_SUPPORTED ||
                       *status == STATUS_INVALID_DEVICE_REQUEST;
        if (!unknown)
            return true;
        g_dispositionEx.store(false);
    }
    FILE_DISPOSITION_INFORMATION disposition = {TRUE};
    *status = NtSetInformationFile(handle, &io, &disposition, sizeof(disposition), FileDispositionInformation);
    return false;
}

bool SetAttributes(HANDLE handle, ULONG attributes)
{
    FILE_BASIC_INFORMATION basic = {}; // zero times are left as they are
    // Zero would mean "leave the attributes as they are". Taking read-only off a file with no
    // other attribute leaves 0, so FILE_ATTRIBUTE_NORMAL has to stand for "none".
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    IO_STATUS_BLOCK io;
    return NT_SUCCESS(NtSetInformationFile(handle, &io, &basic, sizeof(basic), FileBasicInformation));
}

NTSTATUS Rename(HANDLE file, HANDLE folder, const std::wstring& name, BOOLEAN replace)
{
    const ULONG size = static_cast<ULONG>(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]());
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.get());
    rename->ReplaceIfExists = replace;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    name.copy(rename->FileName, name.size());
    IO_STATUS_BLOCK io;
    return NtSetInformationFile(file, &io, rename, size, FileRenameInformation);
}

} // namespace

OwnedHandle OpenByPath(const std::wstring& path, ACCESS_MASK access)
{
    if (path.empty())
        return OwnedHandle();
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW opens no folders.
    return OwnedHandle(
        CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

NTSTATUS OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, OwnedHandle* opened)
{
    const OpenRequest request = {access, FILE_OPEN, kOpenOptions, kShareAll};
    return WaitingOut({STATUS_SHARING_VIOLATION}, [&] { return OpenOnce(folder, name, request, opened); });
}

// An empty name relative to a folder handle opens that same folder again, whatever its path leads
// to by now, with a listing position of its own.
NTSTATUS OpenFresh(HANDLE folder, OwnedHandle* opened) { return OpenInFolder(folder, L"", kListAccess, opened); }

NTSTATUS CreateInFolder(HANDLE folder, const std::wstring& name, OwnedHandle* created)
{
    return OpenOnce(folder, name, {kDeleteAccess, FILE_CREATE, kOpenOptions | FILE_NON_DIRECTORY_FILE, 0}, created);
}

// A file whose deletion is pending counts as gone: its name may remain until the last handle
// closes, but it can no longer be opened.
bool IsGone(NTSTATUS status)
{
    return status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND ||
           status == STATUS_NO_SUCH_FILE || status == STATUS_DELETE_PENDING;
}

bool QueryAttributeTag(HANDLE handle, DWORD* attributes, DWORD* tag)
{
    FILE_BASIC_INFORMATION basic = {};
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(NtQueryInformationFile(handle, &io, &basic, sizeof(basic), FileBasicInformation)))
        return false;
    *attributes = basic.FileAttributes;
    *tag = 0;
    if (!(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    FILE_ATTRIBUTE_TAG_INFORMATION information = {};
    if (!NT_SUCCESS(
            NtQueryInformationFile(handle, &io, &information, sizeof(information), FileAttributeTagInformation)))
        return false;
    *attributes = information.FileAttributes;
    *tag = information.ReparseTag;
    return true;
}

// The id tells files apart only within one volume.
bool QueryFileId(HANDLE handle, LONGLONG* fileId)
{
    FILE_INTERNAL_INFORMATION information = {};
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(NtQueryInformationFile(handle, &io, &information, sizeof(information), FileInternalInformation)))
        return false;
    *fileId = information.IndexNumber.QuadPart;
    return true;
}

std::wstring ObjectName(HANDLE handle)
{
    // Room for the longest name a UNICODE_STRING can count, and its NUL, so
    // that no name is asked twice however deep it lies. Left unfilled on the
    // calling thread's own stack: walks ask this of every entry.
    alignas(UNICODE_STRING) BYTE buffer[sizeof(UNICODE_STRING) + 0xFFFE + sizeof(wchar_t)];
    NTSTATUS status = NtQueryObject(handle, ObjectNameInformation, buffer, sizeof(buffer), nullptr);
    if (!NT_SUCCESS(status))
        return std::wstring();
    // The text lies in this same buffer behind the structure, so it must be copied before
    // returning.
    const UNICODE_STRING* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

NTSTATUS DeleteOnClose(HANDLE handle)
{
    NTSTATUS status;
    if (SetDisposition(handle, &status) || (status != STATUS_CANNOT_DELETE && status != STATUS_ACCESS_DENIED))
        return status;
    FILE_BASIC_INFORMATION basic = {};
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(NtQueryInformationFile(handle, &io, &basic, sizeof(basic), FileBasicInformation)) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
        return status;
    // Only now is the right to change attributes asked, of the very file
    // this handle is: a file whose access list withholds it stays read-only.
    OwnedHandle writable;
    if (!NT_SUCCESS(OpenInFolder(handle, L"", kDeleteAccess | FILE_WRITE_ATTRIBUTES, &writable)) ||
        !SetAttributes(writable.get(), basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY))
        return status;
    // Attributes belong to the file, not to this name: a hard link's other
    // names, elsewhere perhaps, stay read-only.
    FILE_STANDARD_INFORMATION standard = {};
    bool otherNames =
        NT_SUCCESS(NtQueryInformationFile(writable.get(), &io, &standard, sizeof(standard), FileStandardInformation)) &&
        standard.NumberOfLinks > 1;
    SetDisposition(writable.get(), &status);
    if (!NT_SUCCESS(status) || otherNames)
        SetAttributes(writable.get(), basic.FileAttributes);
    return status;
}

NTSTATUS ClearReadOnly(HANDLE file)
{
    FILE_BASIC_INFORMATION basic = {};
    FILE_STANDARD_INFORMATION standard = {};
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtQueryInformationFile(file, &io, &basic, sizeof(basic), FileBasicInformation);
    if (!NT_SUCCESS(status) || !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
        return status;
    status = NtQueryInformationFile(file, &io, &standard, sizeof(standard), FileStandardInformation);
    if (!NT_SUCCESS(status))
        return status;
    // Attributes belong to the file: its other names would lose the attribute too.
    if (standard.NumberOfLinks > 1)
        return STATUS_CANNOT_DELETE;
    return SetAttributes(file, basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY) ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
}

NTSTATUS MoveOver(HANDLE file, HANDLE folder, const std::wstring& name) { return Rename(file, folder, name, TRUE); }

NTSTATUS MoveInto(HANDLE file, HANDLE folder, const std::wstring& name) { return Rename(file, folder, name, FALSE); }

bool FolderListing::ReadBatch()
{
    if (!buffer_)
        buffer_.reset(new BYTE[kListingBatchBytes]);
    IO_STATUS_BLOCK io = {};
    NTSTATUS status = NtQueryDirectoryFile(folder_, nullptr, nullptr, nullptr, &io, buffer_.get(), kListingBatchBytes,
                                           FileIdFullDirectoryInformation, FALSE, nullptr, read_ ? FALSE : TRUE);
    if (!read_ && !NT_SUCCESS(status) && status != STATUS_NO_MORE_FILES)
        failed_ = true;
    read_ = true;
    if (!NT_SUCCESS(status) || io.Information == 0) {
        ended_ = true;
        return false;
    }
    next_ = 0;
    return true;
}

bool FolderListing::Next(ListedEntry* entry)
{
    for (;;) {
        if (ended_)
            return false;
        if (next_ == kBatchUsedUp && !ReadBatch())
            return false;
        auto* information = reinterpret_cast<const FILE_ID_FULL_DIR_INFORMATION*>(buffer_.get() + next_);
        next_ = information->NextEntryOffset ? next_ + information->NextEntryOffset : kBatchUsedUp;
        const wchar_t* name = information->FileName;
        size_t length = information->FileNameLength / sizeof(wchar_t);
        bool dots = (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
        if (dots)
            continue;
        entry->name.assign(name, length);
        entry->attributes = information->FileAttributes;
        // For a reparse point the listing's extended-attribute size is its tag.
        entry->reparseTag = (information->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? information->EaSize : 0;
        entry->fileId = information->FileId.QuadPart;
        return true;
    }
}
