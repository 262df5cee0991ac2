#include "support/played_opening.h"

#include <cwchar>

namespace layer {

namespace {

// What Windows answers that the headers of this toolchain do not name.
constexpr NTSTATUS kReparsePointEncountered = static_cast<NTSTATUS>(0xC000050B);

// The open's target by its full path, and where in it the part the caller's name spells starts.
bool SpelledPath(const OBJECT_ATTRIBUTES* object, std::wstring* path, size_t* spelledFrom)
{
    std::wstring name(object->ObjectName->Buffer, object->ObjectName->Length / sizeof(wchar_t));
    if (object->RootDirectory) {
        std::wstring folder = PathOf(object->RootDirectory);
        if (folder.empty())
            return false;
        *path = Join(folder, name);
        *spelledFrom = folder.size() + 1;
    } else {
        *path = FromNtName(name);
        *spelledFrom = 4;
    }
    while (path->size() > *spelledFrom && path->back() == L'\\')
        path->pop_back();
    return true;
}

// Whether a folder on the way to the end of path, within its spelled part, is a link.
bool PassesThroughALink(const std::wstring& path, size_t spelledFrom)
{
    for (size_t separator = path.find(L'\\', spelledFrom); separator != std::wstring::npos;
         separator = path.find(L'\\', separator + 1)) {
        if (LinkAt(path.substr(0, separator)))
            return true;
    }
    return false;
}

struct OpenRequest {
    PHANDLE handle;
    ACCESS_MASK access;
    POBJECT_ATTRIBUTES object;
    PIO_STATUS_BLOCK io;
    PLARGE_INTEGER allocation;
    ULONG attributes;
    ULONG share;
    ULONG disposition;
    ULONG options;
    PVOID ea;
    ULONG eaLength;

    NTSTATUS Pass() const
    {
        return g_ntCreateFile.Next()(handle, access, object, io, allocation, attributes, share, disposition, options,
                                     ea, eaLength);
    }
    // The same open by a full path instead of the caller's name.
    NTSTATUS PassFor(const std::wstring& path, ULONG openDisposition, ULONG openOptions) const
    {
        std::wstring ntName = L"\\??\\" + path.substr(4);
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, ntName.c_str());
        OBJECT_ATTRIBUTES byPath = *object;
        byPath.RootDirectory = nullptr;
        byPath.ObjectName = &name;
        return g_ntCreateFile.Next()(handle, access, &byPath, io, allocation, attributes, share, openDisposition,
                                     openOptions, ea, eaLength);
    }
};

// access with its generic rights as a file's (FILE_GENERIC_READ and so on).
ACCESS_MASK AsFileRights(ACCESS_MASK access)
{
    if (access & (GENERIC_READ | GENERIC_ALL))
        access |= FILE_GENERIC_READ;
    if (access & (GENERIC_WRITE | GENERIC_ALL))
        access |= FILE_GENERIC_WRITE;
    if (access & (GENERIC_EXECUTE | GENERIC_ALL))
        access |= FILE_GENERIC_EXECUTE;
    if (access & GENERIC_ALL)
        access |= FILE_ALL_ACCESS;
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// Whether an open asking access is refused by the rights seam grants.
bool Withholds(const Seam& seam, ACCESS_MASK access)
{
    return seam.grantsOnly && !(access & MAXIMUM_ALLOWED) && (AsFileRights(access) & ~seam.granted) != 0;
}

// A plain path (not \\?\ or \\.\) whose full form a program unaware of long paths cannot open.
bool IsPlainPathBeyondMaxPath(const wchar_t* name)
{
    if (std::wcsncmp(name, L"\\\\?\\", 4) == 0 || std::wcsncmp(name, L"\\\\.\\", 4) == 0)
        return false;
    wchar_t full[MAX_PATH];
    return GetFullPathNameW(name, MAX_PATH, full, nullptr) >= MAX_PATH;
}

// FILE_OPEN_REPARSE_POINT on a link: the link itself, through a handle of its shadow.
NTSTATUS OpenLinkItself(const OpenRequest& request, Link* link)
{
    if (link->pending || link->removing)
        return Fail(request.io, STATUS_DELETE_PENDING);
    if (request.disposition == FILE_CREATE)
        return Fail(request.io, STATUS_OBJECT_NAME_COLLISION);
    // Overwriting or superseding a link itself is not played.
    if (request.disposition != FILE_OPEN && request.disposition != FILE_OPEN_IF)
        return Fail(request.io, STATUS_NOT_SUPPORTED);
    bool deleteOnClose = request.options & FILE_DELETE_ON_CLOSE;
    if (deleteOnClose && !(request.access & DELETE))
        return Fail(request.io, STATUS_INVALID_PARAMETER);
    NTSTATUS status = request.PassFor(link->shadow, FILE_OPEN, request.options & ~FILE_DELETE_ON_CLOSE);
    if (NT_SUCCESS(status))
        Track(*request.handle, link, link->path, deleteOnClose);
    return status;
}

NTSTATUS Open(const OpenRequest& request)
{
    const OBJECT_ATTRIBUTES* object = request.object;
    bool dontReparse = object && (object->Attributes & OBJ_DONT_REPARSE);
    if (g_layerOn && dontReparse && g_version == WindowsVersion::BeforeWindows10)
        return Fail(request.io, STATUS_INVALID_PARAMETER);
    constexpr ULONG kSynchronousIo = FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT;
    if (g_layerOn && (request.options & kSynchronousIo) && !(AsFileRights(request.access) & SYNCHRONIZE))
        return Fail(request.io, STATUS_INVALID_PARAMETER);
    std::wstring path;
    size_t spelledFrom = 0;
    if ((g_links.empty() && g_seams.empty()) || !object || !object->ObjectName ||
        !SpelledPath(object, &path, &spelledFrom))
        return request.Pass();
    if (Seam* seam = SeamAt(path)) {
        if (seam->sharingViolations > 0) {
            --seam->sharingViolations;
            return Fail(request.io, STATUS_SHARING_VIOLATION);
        }
        if (Withholds(*seam, request.access))
            return Fail(request.io, STATUS_ACCESS_DENIED);
    }
    Link* link = LinkAt(path);
    if (link || (dontReparse && PassesThroughALink(path, spelledFrom))) {
        if (link && (request.options & FILE_OPEN_REPARSE_POINT))
            return OpenLinkItself(request, link);
        if (dontReparse)
            return Fail(request.io, kReparsePointEncountered);
    }
    // Through a link's own handle its name is followed as any other (Wine follows the Unix link).
    NTSTATUS status = link && LinkOf(object->RootDirectory)
                          ? request.PassFor(path, request.disposition, request.options)
                          : request.Pass();
    if (NT_SUCCESS(status))
        Track(*request.handle, nullptr, path, false);
    return status;
}

} // namespace

NTSTATUS NTAPI HookNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES object, PIO_STATUS_BLOCK io,
                                PLARGE_INTEGER allocation, ULONG attributes, ULONG share, ULONG disposition,
                                ULONG options, PVOID ea, ULONG eaLength)
{
    OpenRequest request{handle, access, object, io, allocation, attributes, share, disposition, options, ea, eaLength};
    return PassOrPlay([&] { return request.Pass(); }, [&] { return Open(request); });
}

HANDLE WINAPI HookCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                              DWORD flags, HANDLE templateFile)
{
    auto pass = [&](LPCWSTR path, DWORD creationAs, DWORD flagsAs) {
        return g_createFileW.Next()(path, access, share, security, creationAs, flagsAs, templateFile);
    };
    if (Reentered() || !name)
        return pass(name, creation, flags);
    InsideTheLayer inside;
    Locked locked;
    if (g_layerOn && IsPlainPathBeyondMaxPath(name)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (g_links.empty() && g_seams.empty())
        return pass(name, creation, flags);
    std::wstring path = FromWin32Path(name);
    if (Seam* seam = SeamAt(path)) {
        DWORD refusal = seam->sharingViolations > 0                                     ? ERROR_SHARING_VIOLATION
                        : Withholds(*seam, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES) ? ERROR_ACCESS_DENIED
                                                                                        : ERROR_SUCCESS;
        if (refusal == ERROR_SHARING_VIOLATION)
            --seam->sharingViolations;
        if (refusal != ERROR_SUCCESS) {
            SetLastError(refusal);
            return INVALID_HANDLE_VALUE;
        }
    }
    Link* link = g_layerOn && (flags & FILE_FLAG_OPEN_REPARSE_POINT) ? LinkAt(path) : nullptr;
    if (!link) {
        HANDLE opened = pass(name, creation, flags);
        if (opened != INVALID_HANDLE_VALUE)
            Track(opened, nullptr, path, false);
        return opened;
    }
    DWORD refusal = link->pending || link->removing                        ? ERROR_ACCESS_DENIED
                    : creation == CREATE_NEW                               ? ERROR_FILE_EXISTS
                    : creation != OPEN_EXISTING && creation != OPEN_ALWAYS ? ERROR_NOT_SUPPORTED
                                                                           : ERROR_SUCCESS;
    if (refusal != ERROR_SUCCESS) {
        SetLastError(refusal);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE opened = pass(link->shadow.c_str(), OPEN_EXISTING, flags & ~FILE_FLAG_DELETE_ON_CLOSE);
    if (opened != INVALID_HANDLE_VALUE)
        Track(opened, link, link->path, flags & FILE_FLAG_DELETE_ON_CLOSE);
    return opened;
}

} // namespace layer
