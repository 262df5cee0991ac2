#include "support/windows_links.h"

#include <winternl.h>
#include <ntstatus.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "support/import_slots.h"
#include "support/leftovers.h"
#include "support/played_volumes.h"
#include "support/test_support.h"

namespace {

// What Windows answers that the headers of this toolchain do not name.
constexpr NTSTATUS kReparsePointEncountered = static_cast<NTSTATUS>(0xC000050B);
constexpr auto kFileNormalizedNameInformation = static_cast<FILE_INFORMATION_CLASS>(48);
constexpr auto kFileIdInformation = static_cast<FILE_INFORMATION_CLASS>(59);
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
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
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                              PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFunction = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID,
                                                      ULONG, FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
using NtFileInformationFunction = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
using NtQueryObjectFunction = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
using NtCloseFunction = NTSTATUS(NTAPI*)(HANDLE);
using CloseHandleFunction = BOOL(WINAPI*)(HANDLE);
using CreateFileWFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using GetFileInformationByHandleFunction = BOOL(WINAPI*)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
using FileInformationByHandleExFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
using GetFinalPathNameByHandleWFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using SetFileAttributesWFunction = BOOL(WINAPI*)(LPCWSTR, DWORD);
using CreateHardLinkWFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES);

// One hooked function: the system's own, for the layer's own questions, and
// what this program's calls of it went to before the hook, for the calls it
// lets through.
template <typename F> struct Hooked {
    const char* module;
    const char* name;
    F system = nullptr;
    std::atomic<void*> next{nullptr};

    F Next() const { return reinterpret_cast<F>(next.load()); }
};

Hooked<NtCreateFileFunction> g_ntCreateFile{"ntdll.dll", "NtCreateFile"};
Hooked<NtQueryDirectoryFileFunction> g_ntQueryDirectoryFile{"ntdll.dll", "NtQueryDirectoryFile"};
Hooked<NtFileInformationFunction> g_ntQueryInformationFile{"ntdll.dll", "NtQueryInformationFile"};
Hooked<NtFileInformationFunction> g_ntSetInformationFile{"ntdll.dll", "NtSetInformationFile"};
Hooked<NtQueryObjectFunction> g_ntQueryObject{"ntdll.dll", "NtQueryObject"};
Hooked<NtCloseFunction> g_ntClose{"ntdll.dll", "NtClose"};
Hooked<CloseHandleFunction> g_closeHandle{"kernel32.dll", "CloseHandle"};
Hooked<CreateFileWFunction> g_createFileW{"kernel32.dll", "CreateFileW"};
Hooked<GetFileInformationByHandleFunction> g_getFileInformationByHandle{"kernel32.dll", "GetFileInformationByHandle"};
Hooked<FileInformationByHandleExFunction> g_getFileInformationByHandleEx{"kernel32.dll",
                                                                         "GetFileInformationByHandleEx"};
Hooked<FileInformationByHandleExFunction> g_setFileInformationByHandle{"kernel32.dll", "SetFileInformationByHandle"};
Hooked<GetFinalPathNameByHandleWFunction> g_getFinalPathNameByHandleW{"kernel32.dll", "GetFinalPathNameByHandleW"};
Hooked<SetFileAttributesWFunction> g_setFileAttributesW{"kernel32.dll", "SetFileAttributesW"};
Hooked<CreateHardLinkWFunction> g_createHardLinkW{"kernel32.dll", "CreateHardLinkW"};

// A link that MakeLink made while the layer was installed. Its handles are
// handles of its shadow, an empty file or folder of the layer's own.
struct Link {
    LinkKind kind;
    DWORD tag;
    std::wstring path;       // \\?\ form, its folder as the system resolves it: where opens and listings meet it
    std::wstring folder;     // the same of the folder that holds it
    std::wstring name;       // as its folder lists it
    std::wstring objectName; // what NtQueryObject names it (\??\C:\...)
    std::wstring volumeName; // what FileNameInformation names it (\users\...)
    std::wstring shadow;     // \\?\ form
    std::string unixPath;
    LONGLONG shadowId;
    int openHandles = 0;   // handles of it opened through the layer and not closed yet
    bool pending = false;  // a delete disposition waits for its last handle
    bool removing = false; // its last handle has closed; the Unix link is being removed
    bool removed = false;
};

bool IsFolderKind(LinkKind kind) { return kind != LinkKind::FileSymbolicLink; }

struct Mark {
    std::wstring path;
    LONGLONG fileId;
    DWORD tag;
};

struct Seam {
    std::wstring path;
    int sharingViolations = 0;
    bool hideName = false;
    NTSTATUS refusal = STATUS_SUCCESS;
    bool grantsOnly = false;
    ACCESS_MASK granted = 0; // with grantsOnly: what its access list and its folder's grant
};

// What the layer knows of a handle it opened.
struct HandleState {
    Link* link = nullptr;
    bool deleteOnClose = false; // opened with FILE_DELETE_ON_CLOSE
    bool posixDelete = false;   // a POSIX-semantics disposition: the link goes when this handle closes
    bool hideName = false;
    NTSTATUS refusal = STATUS_SUCCESS;
};

// A folder handle being listed: the links Wine hides (dangling ones) come after its own entries.
struct Listing {
    std::wstring folder;
    std::wstring mask; // the first call's, as the system keeps it; empty for all
    std::vector<std::wstring> seen;
    std::vector<const Link*> unseen;
    PlacedOnVolume volume; // the folder's
    bool ownEnded = false;
    NTSTATUS ownEnd = STATUS_NO_MORE_FILES; // how the folder's own entries ended
    bool handedOut = false;
};

// Everything below under g_lock.
SRWLOCK g_lock = SRWLOCK_INIT;
int g_users = 0; // WindowsLinks and FailingCalls alive; the hooks stay while one is
std::vector<std::unique_ptr<ImportSlotHook>> g_slots;
bool g_layerOn = false;
WindowsVersion g_version = WindowsVersion::Windows10OrLater;
std::wstring g_shadowFolder;
int g_shadowCount = 0;
std::vector<std::unique_ptr<Link>> g_links;
std::vector<Mark> g_marks;
std::vector<Seam> g_seams;
std::map<HANDLE, HandleState> g_handles;
std::map<HANDLE, Listing> g_listings;
std::set<LONGLONG> g_readOnlyFolders; // by the file id Wine gives them

// Set on a thread while it runs the layer's own code: calls it makes through
// this program's imports (the rig's helpers) go straight through.
DWORD g_insideSlot = TlsAlloc();

bool Reentered() { return TlsGetValue(g_insideSlot) != nullptr; }

class Inside {
public:
    Inside() : outer_(TlsGetValue(g_insideSlot)) { TlsSetValue(g_insideSlot, reinterpret_cast<void*>(1)); }
    ~Inside() { TlsSetValue(g_insideSlot, outer_); }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

private:
    void* outer_;
};

class Locked {
public:
    Locked() { AcquireSRWLockExclusive(&g_lock); }
    ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// ---- Paths: every place is compared in its \\?\ form, ignoring case.

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name)
{
    if (name.empty() || folder.empty())
        return folder;
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

std::wstring FolderOf(const std::wstring& path)
{
    size_t separator = path.rfind(L'\\');
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::wstring FromNtName(const std::wstring& name)
{
    if (name.compare(0, 4, L"\\??\\") == 0)
        return L"\\\\?\\" + name.substr(4);
    return name;
}

std::wstring FromWin32Path(const wchar_t* path)
{
    if (std::wcsncmp(path, L"\\\\?\\", 4) == 0)
        return path;
    wchar_t full[32768];
    DWORD length = GetFullPathNameW(path, 32768, full, nullptr);
    if (length == 0 || length >= 32768)
        return std::wstring();
    if (full[0] == L'\\' && full[1] == L'\\')
        return std::wstring(L"\\\\?\\UNC\\") + (full + 2);
    return std::wstring(L"\\\\?\\") + full;
}

UNICODE_STRING Counted(const std::wstring& text)
{
    UNICODE_STRING counted;
    counted.Buffer = const_cast<PWSTR>(text.c_str());
    counted.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    counted.MaximumLength = counted.Length;
    return counted;
}

// Where the system says the file or folder behind handle lies; empty when it does not.
std::wstring FinalPathOf(HANDLE handle, DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
{
    std::vector<wchar_t> buffer(1024);
    DWORD length = g_getFinalPathNameByHandleW.system(handle, buffer.data(), static_cast<DWORD>(buffer.size()), flags);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = g_getFinalPathNameByHandleW.system(handle, buffer.data(), static_cast<DWORD>(buffer.size()), flags);
    }
    return length == 0 || length >= buffer.size() ? std::wstring() : std::wstring(buffer.data(), length);
}

std::wstring ObjectNameOf(HANDLE handle)
{
    std::vector<BYTE> buffer(sizeof(UNICODE_STRING) + 65536);
    ULONG length = 0;
    if (!NT_SUCCESS(g_ntQueryObject.system(handle, ObjectNameInformation, buffer.data(),
                                           static_cast<ULONG>(buffer.size()), &length)))
        return std::wstring();
    auto* name = reinterpret_cast<UNICODE_STRING*>(buffer.data());
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

std::wstring VolumeNameOf(HANDLE handle)
{
    std::vector<BYTE> buffer(sizeof(FILE_NAME_INFORMATION) + 65536);
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(g_ntQueryInformationFile.system(handle, &io, buffer.data(), static_cast<ULONG>(buffer.size()),
                                                    FileNameInformation)))
        return std::wstring();
    auto* name = reinterpret_cast<FILE_NAME_INFORMATION*>(buffer.data());
    return std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
}

bool FileIdOf(HANDLE handle, LONGLONG* fileId)
{
    FILE_INTERNAL_INFORMATION information = {};
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(
            g_ntQueryInformationFile.system(handle, &io, &information, sizeof(information), FileInternalInformation)))
        return false;
    *fileId = information.IndexNumber.QuadPart;
    return true;
}

// A file or folder opened by its path for the layer's own questions.
class Asked {
public:
    explicit Asked(const std::wstring& path)
        : handle_(g_createFileW.system(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr))
    {
    }
    ~Asked()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            g_closeHandle.system(handle_);
    }
    Asked(const Asked&) = delete;
    Asked& operator=(const Asked&) = delete;

    bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// path with its folder as the system resolves it, as opens relative to a folder meet it.
std::wstring ResolvedPath(const std::wstring& path)
{
    std::wstring full = FromWin32Path(path.c_str());
    Asked folder(FolderOf(full));
    std::wstring resolved = folder.opened() ? FinalPathOf(folder.get()) : std::wstring();
    return resolved.empty() ? full : Join(resolved, full.substr(full.rfind(L'\\') + 1));
}

// ---- What the layer knows (g_lock held).

Link* LinkAt(const std::wstring& path)
{
    for (auto& link : g_links) {
        if (!link->removed && SamePath(link->path, path))
            return link.get();
    }
    return nullptr;
}

Seam* SeamAt(const std::wstring& path)
{
    for (Seam& seam : g_seams) {
        if (SamePath(seam.path, path))
            return &seam;
    }
    return nullptr;
}

Seam& SeamFor(const std::wstring& path)
{
    std::wstring resolved = ResolvedPath(path);
    if (Seam* seam = SeamAt(resolved))
        return *seam;
    g_seams.push_back({resolved});
    return g_seams.back();
}

HandleState* StateOf(HANDLE handle)
{
    auto found = g_handles.find(handle);
    return found == g_handles.end() ? nullptr : &found->second;
}

Link* LinkOf(HANDLE handle)
{
    HandleState* state = StateOf(handle);
    return state && g_layerOn ? state->link : nullptr;
}

// Where the entry behind handle lies; a link's handle names the link.
std::wstring PathOf(HANDLE handle)
{
    if (Link* link = LinkOf(handle))
        return link->path;
    return FinalPathOf(handle);
}

// The reparse tag the layer gives the handle's file or folder; 0 for none.
DWORD TagOf(HANDLE handle)
{
    if (Link* link = LinkOf(handle))
        return link->tag;
    LONGLONG fileId = 0;
    if (!g_layerOn || g_marks.empty() || !FileIdOf(handle, &fileId))
        return 0;
    for (const Mark& mark : g_marks) {
        if (mark.fileId == fileId)
            return mark.tag;
    }
    return 0;
}

// Where the entry behind handle lies on a played volume.
PlacedOnVolume VolumeOf(HANDLE handle) { return AnyPlayedVolume() ? PlaceOnVolume(PathOf(handle)) : PlacedOnVolume(); }

bool IsFatLike(const PlacedOnVolume& at) { return at.volume && at.volume->kind == VolumeKind::FatLike; }

bool IsFolder(HANDLE handle)
{
    FILE_STANDARD_INFORMATION standard = {};
    IO_STATUS_BLOCK io;
    return NT_SUCCESS(
               g_ntQueryInformationFile.system(handle, &io, &standard, sizeof(standard), FileStandardInformation)) &&
           standard.Directory;
}

// Whether handle was opened with every one of rights.
bool Grants(HANDLE handle, ACCESS_MASK rights)
{
    PUBLIC_OBJECT_BASIC_INFORMATION basic = {};
    return NT_SUCCESS(g_ntQueryObject.system(handle, ObjectBasicInformation, &basic, sizeof(basic), nullptr)) &&
           (basic.GrantedAccess & rights) == rights;
}

// Whether the folder behind handle has the read-only attribute the layer keeps for it.
bool IsReadOnlyFolder(HANDLE handle)
{
    LONGLONG fileId = 0;
    return g_layerOn && !g_readOnlyFolders.empty() && !LinkOf(handle) && FileIdOf(handle, &fileId) &&
           g_readOnlyFolders.count(fileId) && IsFolder(handle);
}

// Attributes set on the entry behind handle: a folder keeps or loses read-only (0 changes nothing).
void KeepFolderReadOnly(HANDLE handle, ULONG attributes)
{
    LONGLONG fileId = 0;
    if (!g_layerOn || attributes == 0 || LinkOf(handle) || !IsFolder(handle) || !FileIdOf(handle, &fileId))
        return;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        g_readOnlyFolders.insert(fileId);
    else
        g_readOnlyFolders.erase(fileId);
}

void Track(HANDLE handle, Link* link, const std::wstring& path, bool deleteOnClose)
{
    HandleState state;
    state.link = link;
    state.deleteOnClose = deleteOnClose;
    if (const Seam* seam = SeamAt(path)) {
        state.hideName = seam->hideName;
        state.refusal = seam->refusal;
    }
    if (!state.link && !state.hideName && state.refusal == STATUS_SUCCESS)
        return;
    g_handles[handle] = state;
    if (link)
        ++link->openHandles;
}

// Forgets a handle about to close; the link that must go with it, if any.
Link* Forget(HANDLE handle)
{
    g_listings.erase(handle);
    auto found = g_handles.find(handle);
    if (found == g_handles.end())
        return nullptr;
    HandleState state = found->second;
    g_handles.erase(found);
    Link* link = state.link;
    if (!link)
        return nullptr;
    --link->openHandles;
    if (state.deleteOnClose)
        link->pending = true;
    if (link->removing || !(state.posixDelete || (link->pending && link->openHandles == 0)))
        return nullptr;
    link->removing = true;
    return link;
}

// The link itself goes, from the Unix side, and only while it still is a link: never its target.
void RemoveLink(Link* link)
{
    RunUnixProgram({"/bin/sh", "-c", "[ -L \"$1\" ] && rm -f -- \"$1\"", "sh", link->unixPath});
    Locked locked;
    link->removed = true;
}

NTSTATUS Fail(PIO_STATUS_BLOCK io, NTSTATUS status)
{
    if (io) {
        io->Status = status;
        io->Information = 0;
    }
    return status;
}

BOOL Win32Result(NTSTATUS status)
{
    if (NT_SUCCESS(status))
        return TRUE;
    SetLastError(RtlNtStatusToDosError(status));
    return FALSE;
}

// ---- Opening.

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
        UNICODE_STRING name = Counted(ntName);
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

// ---- Listing.

// Where the fields sit in each listing class, for the classes Wine lists.
struct Layout {
    FILE_INFORMATION_CLASS type;
    ULONG nameLength;
    ULONG name;
    ULONG attributes; // kAbsent when the class has none, and so on
    ULONG endOfFile;
    ULONG allocation;
    ULONG eaSize;
    ULONG fileId;
};

constexpr ULONG kAbsent = ~0u;

#define LAYOUT_WITH_ATTRIBUTES(T) offsetof(T, FileAttributes), offsetof(T, EndOfFile), offsetof(T, AllocationSize)
const Layout kLayouts[] = {
    {FileDirectoryInformation, offsetof(FILE_DIRECTORY_INFORMATION, FileNameLength),
     offsetof(FILE_DIRECTORY_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_DIRECTORY_INFORMATION), kAbsent,
     kAbsent},
    {FileFullDirectoryInformation, offsetof(FILE_FULL_DIR_INFORMATION, FileNameLength),
     offsetof(FILE_FULL_DIR_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_FULL_DIR_INFORMATION),
     offsetof(FILE_FULL_DIR_INFORMATION, EaSize), kAbsent},
    {FileBothDirectoryInformation, offsetof(FILE_BOTH_DIR_INFORMATION, FileNameLength),
     offsetof(FILE_BOTH_DIR_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_BOTH_DIR_INFORMATION),
     offsetof(FILE_BOTH_DIR_INFORMATION, EaSize), kAbsent},
    {FileIdBothDirectoryInformation, offsetof(FILE_ID_BOTH_DIR_INFORMATION, FileNameLength),
     offsetof(FILE_ID_BOTH_DIR_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_ID_BOTH_DIR_INFORMATION),
     offsetof(FILE_ID_BOTH_DIR_INFORMATION, EaSize), offsetof(FILE_ID_BOTH_DIR_INFORMATION, FileId)},
    {FileIdFullDirectoryInformation, offsetof(FILE_ID_FULL_DIR_INFORMATION, FileNameLength),
     offsetof(FILE_ID_FULL_DIR_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_ID_FULL_DIR_INFORMATION),
     offsetof(FILE_ID_FULL_DIR_INFORMATION, EaSize), offsetof(FILE_ID_FULL_DIR_INFORMATION, FileId)},
    {FileNamesInformation, offsetof(FILE_NAMES_INFORMATION, FileNameLength), offsetof(FILE_NAMES_INFORMATION, FileName),
     kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
};
#undef LAYOUT_WITH_ATTRIBUTES

const Layout* LayoutOf(FILE_INFORMATION_CLASS type)
{
    for (const Layout& layout : kLayouts) {
        if (layout.type == type)
            return &layout;
    }
    return nullptr;
}

template <typename T> T Read(const BYTE* entry, ULONG offset)
{
    T value;
    std::memcpy(&value, entry + offset, sizeof(T));
    return value;
}

template <typename T> void Write(BYTE* entry, ULONG offset, T value)
{
    if (offset != kAbsent)
        std::memcpy(entry + offset, &value, sizeof(T));
}

// Where the entry name of the listed folder lies on its volume.
PlacedOnVolume EntryOnVolume(const Listing& listing, const std::wstring& name)
{
    PlacedOnVolume entry = listing.volume;
    entry.place = entry.place.empty() ? name : entry.place + L'\\' + name;
    return entry;
}

void ListAsLink(BYTE* entry, const Layout& layout, const Listing& listing, const Link& link)
{
    DWORD kind = IsFolderKind(link.kind) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    Write<ULONG>(entry, layout.attributes, kind | FILE_ATTRIBUTE_REPARSE_POINT);
    Write<LONGLONG>(entry, layout.endOfFile, 0);
    Write<LONGLONG>(entry, layout.allocation, 0);
    // For a reparse point the listing's extended-attribute size is its tag.
    Write<ULONG>(entry, layout.eaSize, link.tag);
    Write<LONGLONG>(entry, layout.fileId, PlayedIndex(EntryOnVolume(listing, link.name), link.shadowId));
}

const Mark* MarkListed(const BYTE* entry, const Layout& layout, const std::wstring& path)
{
    for (const Mark& mark : g_marks) {
        if ((layout.fileId != kAbsent && Read<LONGLONG>(entry, layout.fileId) == mark.fileId) ||
            SamePath(mark.path, path))
            return &mark;
    }
    return nullptr;
}

void PatchListed(Listing& listing, const Layout& layout, BYTE* buffer, ULONG_PTR used)
{
    for (ULONG offset = 0; offset < used;) {
        BYTE* entry = buffer + offset;
        std::wstring name(reinterpret_cast<const wchar_t*>(entry + layout.name),
                          Read<ULONG>(entry, layout.nameLength) / sizeof(wchar_t));
        std::wstring path = Join(listing.folder, name);
        if (const Link* link = LinkAt(path)) {
            listing.seen.push_back(name);
            ListAsLink(entry, layout, listing, *link);
        } else if (const Mark* mark = layout.attributes != kAbsent ? MarkListed(entry, layout, path) : nullptr) {
            Write<ULONG>(entry, layout.attributes,
                         Read<ULONG>(entry, layout.attributes) | FILE_ATTRIBUTE_REPARSE_POINT);
            Write<ULONG>(entry, layout.eaSize, mark->tag);
        }
        if (layout.attributes != kAbsent && layout.fileId != kAbsent && !LinkAt(path)) {
            ULONG attributes = Read<ULONG>(entry, layout.attributes);
            LONGLONG fileId = Read<LONGLONG>(entry, layout.fileId);
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && g_readOnlyFolders.count(fileId))
                Write<ULONG>(entry, layout.attributes, attributes | FILE_ATTRIBUTE_READONLY);
            if (name != L"." && name != L"..")
                Write<LONGLONG>(entry, layout.fileId, PlayedIndex(EntryOnVolume(listing, name), fileId));
        }
        ULONG next = Read<ULONG>(entry, 0);
        if (next == 0)
            break;
        offset += next;
    }
}

// *, ? and plain characters, ignoring case: the masks a caller of the native listing passes.
bool MatchesMask(const wchar_t* name, const wchar_t* nameEnd, const wchar_t* mask, const wchar_t* maskEnd)
{
    if (mask == maskEnd)
        return name == nameEnd;
    if (*mask == L'*')
        return MatchesMask(name, nameEnd, mask + 1, maskEnd) ||
               (name != nameEnd && MatchesMask(name + 1, nameEnd, mask, maskEnd));
    if (name == nameEnd)
        return false;
    bool same = *mask == L'?' || CompareStringOrdinal(name, 1, mask, 1, TRUE) == CSTR_EQUAL;
    return same && MatchesMask(name + 1, nameEnd, mask + 1, maskEnd);
}

std::vector<const Link*> UnseenLinks(const Listing& listing)
{
    std::vector<const Link*> unseen;
    for (const auto& link : g_links) {
        if (link->removed || !SamePath(link->folder, listing.folder))
            continue;
        bool seen = false;
        for (const std::wstring& name : listing.seen)
            seen = seen || SamePath(name, link->name);
        const std::wstring& name = link->name;
        const std::wstring& mask = listing.mask;
        if (!seen && (mask.empty() ||
                      MatchesMask(name.data(), name.data() + name.size(), mask.data(), mask.data() + mask.size())))
            unseen.push_back(link.get());
    }
    return unseen;
}

NTSTATUS HandOutUnseen(Listing& listing, const Layout& layout, PIO_STATUS_BLOCK io, BYTE* buffer, ULONG length,
                       bool single)
{
    ULONG used = 0;
    ULONG previous = kAbsent;
    while (!listing.unseen.empty()) {
        const Link& link = *listing.unseen.front();
        ULONG nameBytes = static_cast<ULONG>(link.name.size() * sizeof(wchar_t));
        ULONG start = (used + 7) & ~7u;
        if (start + layout.name + nameBytes > length)
            break;
        BYTE* entry = buffer + start;
        std::memset(entry, 0, layout.name + nameBytes);
        Write<ULONG>(entry, layout.nameLength, nameBytes);
        std::memcpy(entry + layout.name, link.name.data(), nameBytes);
        ListAsLink(entry, layout, listing, link);
        if (previous != kAbsent)
            Write<ULONG>(buffer + previous, 0, start - previous);
        previous = start;
        used = start + layout.name + nameBytes;
        listing.unseen.erase(listing.unseen.begin());
        if (single)
            break;
    }
    if (used == 0)
        return Fail(io, !listing.unseen.empty() ? STATUS_BUFFER_OVERFLOW
                                                : (listing.handedOut ? STATUS_NO_MORE_FILES : listing.ownEnd));
    listing.handedOut = true;
    io->Status = STATUS_SUCCESS;
    io->Information = used;
    return STATUS_SUCCESS;
}

NTSTATUS List(NtQueryDirectoryFileFunction pass, HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
              PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, FILE_INFORMATION_CLASS type, BOOLEAN single,
              PUNICODE_STRING mask, BOOLEAN restart)
{
    const Layout* layout = LayoutOf(type);
    bool played = !g_links.empty() || !g_marks.empty() || !g_readOnlyFolders.empty() || AnyPlayedVolume();
    if (!g_layerOn || !played || !layout || event || apc)
        return pass(folder, event, apc, context, io, buffer, length, type, single, mask, restart);
    auto [at, fresh] = g_listings.try_emplace(folder);
    Listing& listing = at->second;
    if (fresh) {
        listing.folder = PathOf(folder);
        listing.volume = AnyPlayedVolume() ? PlaceOnVolume(listing.folder) : PlacedOnVolume();
        if (mask)
            listing.mask.assign(mask->Buffer, mask->Length / sizeof(wchar_t));
    }
    if (fresh || restart) {
        listing.seen.clear();
        listing.unseen.clear();
        listing.ownEnded = false;
        listing.handedOut = false;
    }
    if (!listing.ownEnded) {
        NTSTATUS status = pass(folder, event, apc, context, io, buffer, length, type, single, mask, restart);
        if (NT_SUCCESS(status)) {
            PatchListed(listing, *layout, static_cast<BYTE*>(buffer), io->Information);
            listing.handedOut = true;
            return status;
        }
        if (status != STATUS_NO_MORE_FILES && status != STATUS_NO_SUCH_FILE)
            return status;
        listing.ownEnded = true;
        listing.ownEnd = status;
        listing.unseen = UnseenLinks(listing);
    }
    return HandOutUnseen(listing, *layout, io, static_cast<BYTE*>(buffer), length, single);
}

// ---- Queries on a handle.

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

// ---- Dispositions and renames.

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

// ---- The hooks: this program's calls, the layer's own passed straight on.

NTSTATUS NTAPI HookNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES object, PIO_STATUS_BLOCK io,
                                PLARGE_INTEGER allocation, ULONG attributes, ULONG share, ULONG disposition,
                                ULONG options, PVOID ea, ULONG eaLength)
{
    OpenRequest request{handle, access, object, io, allocation, attributes, share, disposition, options, ea, eaLength};
    if (Reentered())
        return request.Pass();
    Inside inside;
    Locked locked;
    return Open(request);
}

NTSTATUS NTAPI HookNtQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                        PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, FILE_INFORMATION_CLASS type,
                                        BOOLEAN single, PUNICODE_STRING mask, BOOLEAN restart)
{
    NtQueryDirectoryFileFunction pass = g_ntQueryDirectoryFile.Next();
    if (Reentered())
        return pass(folder, event, apc, context, io, buffer, length, type, single, mask, restart);
    Inside inside;
    Locked locked;
    return List(pass, folder, event, apc, context, io, buffer, length, type, single, mask, restart);
}

NTSTATUS NTAPI HookNtQueryInformationFile(HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                          FILE_INFORMATION_CLASS type)
{
    NtFileInformationFunction pass = g_ntQueryInformationFile.Next();
    if (Reentered())
        return pass(handle, io, information, length, type);
    Inside inside;
    Locked locked;
    return Query(pass, handle, io, information, length, type);
}

NTSTATUS NTAPI HookNtSetInformationFile(HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                        FILE_INFORMATION_CLASS type)
{
    NtFileInformationFunction pass = g_ntSetInformationFile.Next();
    if (Reentered())
        return pass(handle, io, information, length, type);
    Inside inside;
    Locked locked;
    return SetInformation(pass, handle, io, information, length, type);
}

NTSTATUS NTAPI HookNtQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS type, PVOID buffer, ULONG length,
                                 PULONG returned)
{
    NtQueryObjectFunction pass = g_ntQueryObject.Next();
    if (type != ObjectNameInformation || Reentered())
        return pass(handle, type, buffer, length, returned);
    Inside inside;
    Locked locked;
    const HandleState* state = StateOf(handle);
    if (state && state->hideName)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (Link* link = LinkOf(handle))
        return QueryObjectName(link->objectName, buffer, length, returned);
    return pass(handle, type, buffer, length, returned);
}

NTSTATUS NTAPI HookNtClose(HANDLE handle)
{
    if (Reentered())
        return g_ntClose.Next()(handle);
    Inside inside;
    Link* gone = nullptr;
    {
        Locked locked;
        gone = Forget(handle);
    }
    NTSTATUS status = g_ntClose.Next()(handle);
    if (gone)
        RemoveLink(gone);
    return status;
}

BOOL WINAPI HookCloseHandle(HANDLE handle)
{
    if (Reentered())
        return g_closeHandle.Next()(handle);
    Inside inside;
    Link* gone = nullptr;
    {
        Locked locked;
        gone = Forget(handle);
    }
    BOOL closed = g_closeHandle.Next()(handle);
    if (gone) {
        DWORD error = GetLastError();
        RemoveLink(gone);
        SetLastError(error);
    }
    return closed;
}

HANDLE WINAPI HookCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                              DWORD flags, HANDLE templateFile)
{
    auto pass = [&](LPCWSTR path, DWORD creationAs, DWORD flagsAs) {
        return g_createFileW.Next()(path, access, share, security, creationAs, flagsAs, templateFile);
    };
    if (Reentered() || !name)
        return pass(name, creation, flags);
    Inside inside;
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

BOOL WINAPI HookGetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    BOOL answered = g_getFileInformationByHandle.Next()(handle, information);
    if (!answered || Reentered())
        return answered;
    Inside inside;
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
    if (Reentered())
        return pass();
    Inside inside;
    Locked locked;
    if (!g_layerOn && g_handles.empty())
        return pass();
    IO_STATUS_BLOCK io = {};
    // Each of these is the native class of the same layout, as the system's own implementation asks it.
    switch (type) {
    case FileBasicInfo:
        return Win32Result(Query(g_ntQueryInformationFile.system, handle, &io, buffer, length, FileBasicInformation));
    case FileStandardInfo:
        return Win32Result(
            Query(g_ntQueryInformationFile.system, handle, &io, buffer, length, FileStandardInformation));
    case FileNameInfo:
        return Win32Result(Query(g_ntQueryInformationFile.system, handle, &io, buffer, length, FileNameInformation));
    case FileAttributeTagInfo:
        return Win32Result(
            Query(g_ntQueryInformationFile.system, handle, &io, buffer, length, FileAttributeTagInformation));
    case kFileIdInfo:
        return Win32Result(Query(g_ntQueryInformationFile.system, handle, &io, buffer, length, kFileIdInformation));
    case FileIdBothDirectoryInfo:
    case FileIdBothDirectoryRestartInfo:
        return Win32Result(List(g_ntQueryDirectoryFile.system, handle, nullptr, nullptr, nullptr, &io, buffer, length,
                                FileIdBothDirectoryInformation, FALSE, nullptr,
                                type == FileIdBothDirectoryRestartInfo));
    case FileFullDirectoryInfo:
    case FileFullDirectoryRestartInfo:
        return Win32Result(List(g_ntQueryDirectoryFile.system, handle, nullptr, nullptr, nullptr, &io, buffer, length,
                                FileFullDirectoryInformation, FALSE, nullptr, type == FileFullDirectoryRestartInfo));
    default:
        return pass();
    }
}

BOOL WINAPI HookSetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS type, LPVOID buffer, DWORD length)
{
    auto pass = [&] { return g_setFileInformationByHandle.Next()(handle, type, buffer, length); };
    if ((type != FileDispositionInfo && type != kFileDispositionInfoEx) || Reentered())
        return pass();
    Inside inside;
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

DWORD WINAPI HookGetFinalPathNameByHandleW(HANDLE handle, LPWSTR path, DWORD size, DWORD flags)
{
    auto pass = [&] { return g_getFinalPathNameByHandleW.Next()(handle, path, size, flags); };
    if (Reentered())
        return pass();
    Inside inside;
    Locked locked;
    const HandleState* state = StateOf(handle);
    if (state && state->hideName) {
        SetLastError(RtlNtStatusToDosError(STATUS_INVALID_DEVICE_REQUEST));
        return 0;
    }
    Link* link = LinkOf(handle);
    if (!link)
        return pass();
    Asked folder(link->folder);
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
}

// Wine keeps no read-only attribute on folders; the layer keeps it for them.
BOOL WINAPI HookSetFileAttributesW(LPCWSTR name, DWORD attributes)
{
    BOOL set = g_setFileAttributesW.Next()(name, attributes);
    if (!set || !name || Reentered())
        return set;
    Inside inside;
    Locked locked;
    Asked entry(FromWin32Path(name));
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
    Inside inside;
    Locked locked;
    if (g_layerOn && IsFatLike(AnyPlayedVolume() ? PlaceOnVolume(ResolvedPath(name)) : PlacedOnVolume())) {
        SetLastError(RtlNtStatusToDosError(STATUS_INVALID_DEVICE_REQUEST));
        return FALSE;
    }
    return pass();
}

template <typename F> void Install(Hooked<F>& hooked, F replacement)
{
    hooked.system =
        reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(hooked.module), hooked.name)));
    g_slots.push_back(std::make_unique<ImportSlotHook>(hooked.module, hooked.name, reinterpret_cast<void*>(replacement),
                                                       &hooked.next));
}

// The first user installs the hooks, the last one takes them away (g_lock held).
void AddUser()
{
    if (g_users++ > 0)
        return;
    Install(g_ntCreateFile, HookNtCreateFile);
    Install(g_ntQueryDirectoryFile, HookNtQueryDirectoryFile);
    Install(g_ntQueryInformationFile, HookNtQueryInformationFile);
    Install(g_ntSetInformationFile, HookNtSetInformationFile);
    Install(g_ntQueryObject, HookNtQueryObject);
    Install(g_ntClose, HookNtClose);
    Install(g_closeHandle, HookCloseHandle);
    Install(g_createFileW, HookCreateFileW);
    Install(g_getFileInformationByHandle, HookGetFileInformationByHandle);
    Install(g_getFileInformationByHandleEx, HookGetFileInformationByHandleEx);
    Install(g_setFileInformationByHandle, HookSetFileInformationByHandle);
    Install(g_getFinalPathNameByHandleW, HookGetFinalPathNameByHandleW);
    Install(g_setFileAttributesW, HookSetFileAttributesW);
    Install(g_createHardLinkW, HookCreateHardLinkW);
}

void DropUser()
{
    if (--g_users == 0) {
        g_slots.clear();
        g_handles.clear();
        g_listings.clear();
    }
}

// ---- Making links.

// The Unix path a Windows path would have, also when it, and folders above it, are missing.
std::string UnixPathOfMaybeMissing(const std::wstring& path)
{
    std::string unixPath = UnixPath(path);
    size_t separator = path.find_last_of(L"\\/");
    if (!unixPath.empty() || separator == std::wstring::npos || separator < 3)
        return unixPath;
    std::string folder = UnixPathOfMaybeMissing(path.substr(0, separator));
    return folder.empty() ? folder : folder + "/" + Utf8(path.substr(separator + 1));
}

// Registers a link made a moment ago with the layer, when one is installed.
void Register(LinkKind kind, const std::wstring& linkPath, const std::string& unixPath)
{
    Inside inside;
    Locked locked;
    if (!g_layerOn)
        return;
    auto link = std::make_unique<Link>();
    link->kind = kind;
    link->tag = kind == LinkKind::Junction ? IO_REPARSE_TAG_MOUNT_POINT : IO_REPARSE_TAG_SYMLINK;
    link->unixPath = unixPath;
    std::wstring full = FromWin32Path(linkPath.c_str());
    link->name = full.substr(full.rfind(L'\\') + 1);
    {
        Asked folder(FolderOf(full));
        ASSERT_TRUE(folder.opened()) << "cannot open the folder of " << Utf8(linkPath);
        link->folder = FinalPathOf(folder.get());
        ASSERT_FALSE(link->folder.empty()) << "no place for the folder of " << Utf8(linkPath);
        link->objectName = Join(ObjectNameOf(folder.get()), link->name);
        link->volumeName = Join(VolumeNameOf(folder.get()), link->name);
    }
    link->path = Join(link->folder, link->name);
    link->shadow = L"\\\\?\\" + g_shadowFolder + L"\\" + std::to_wstring(++g_shadowCount);
    if (IsFolderKind(kind)) {
        ASSERT_TRUE(CreateDirectoryW(link->shadow.c_str(), nullptr));
    } else {
        HANDLE shadow = g_createFileW.system(link->shadow.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_ARCHIVE, nullptr);
        ASSERT_NE(shadow, INVALID_HANDLE_VALUE);
        g_closeHandle.system(shadow);
    }
    Asked shadow(link->shadow);
    ASSERT_TRUE(shadow.opened() && FileIdOf(shadow.get(), &link->shadowId));
    // A link made again where one was replaces it.
    if (Link* earlier = LinkAt(link->path))
        earlier->removed = true;
    g_links.push_back(std::move(link));
}

void MakeWindowsLink(LinkKind kind, const std::wstring& link, const std::wstring& target)
{
    if (kind != LinkKind::Junction) {
        DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                      (kind == LinkKind::DirectorySymbolicLink ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
        ASSERT_TRUE(CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
            << "cannot link " << Utf8(link) << ", error " << GetLastError();
        return;
    }
    // A junction is an empty folder with mount-point data: the target's NT name and its printable one.
    wchar_t full[MAX_PATH] = {};
    ASSERT_NE(GetFullPathNameW(target.c_str(), MAX_PATH, full, nullptr), 0u);
    const std::wstring substitute = std::wstring(L"\\??\\") + full;
    const std::wstring print = full;
    ASSERT_TRUE(CreateDirectoryW(link.c_str(), nullptr)) << "cannot make " << Utf8(link);
    HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    // REPARSE_DATA_BUFFER with its mount-point part, both names ending in a null.
    struct MountPointHeader {
        ULONG tag;
        USHORT dataLength;
        USHORT reserved;
        USHORT substituteOffset;
        USHORT substituteLength;
        USHORT printOffset;
        USHORT printLength;
    };
    const size_t substituteBytes = (substitute.size() + 1) * sizeof(wchar_t);
    const size_t printBytes = (print.size() + 1) * sizeof(wchar_t);
    std::vector<BYTE> buffer(sizeof(MountPointHeader) + substituteBytes + printBytes);
    MountPointHeader header = {IO_REPARSE_TAG_MOUNT_POINT,
                               static_cast<USHORT>(buffer.size() - offsetof(MountPointHeader, substituteOffset)),
                               0,
                               0,
                               static_cast<USHORT>(substituteBytes - sizeof(wchar_t)),
                               static_cast<USHORT>(substituteBytes),
                               static_cast<USHORT>(printBytes - sizeof(wchar_t))};
    std::memcpy(buffer.data(), &header, sizeof(header));
    std::memcpy(buffer.data() + sizeof(header), substitute.c_str(), substituteBytes);
    std::memcpy(buffer.data() + sizeof(header) + substituteBytes, print.c_str(), printBytes);
    DWORD returned = 0;
    BOOL set = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                               nullptr, 0, &returned, nullptr);
    DWORD error = GetLastError();
    CloseHandle(folder);
    ASSERT_TRUE(set) << "cannot make the junction " << Utf8(link) << ", error " << error;
}

// Whether path lies on a FAT-like volume the layer plays, which has no reparse points.
bool OnPlayedFat(const std::wstring& path)
{
    Inside inside;
    Locked locked;
    return g_layerOn && AnyPlayedVolume() && IsFatLike(PlaceOnVolume(ResolvedPath(path)));
}

} // namespace

void MakeLink(LinkKind kind, const std::wstring& link, const std::wstring& target)
{
    if (!OnWine()) {
        MakeWindowsLink(kind, link, target);
        return;
    }
    ASSERT_FALSE(OnPlayedFat(link)) << "a FAT volume has no reparse points: no link at " << Utf8(link);
    // Only the rig's own places: the layer may remove the link again, from the Unix side.
    std::string unixLink = UnixPath(link);
    std::string prefix = WinePrefix();
    bool onDriveC = !prefix.empty() && (unixLink.compare(0, prefix.size() + 15, prefix + "/dosdevices/c:/") == 0 ||
                                        unixLink.compare(0, prefix.size() + 9, prefix + "/drive_c/") == 0);
    ASSERT_TRUE(onDriveC) << "not a link on drive C: of this prefix: " << Utf8(link);
    std::string unixTarget = UnixPathOfMaybeMissing(target);
    ASSERT_FALSE(unixTarget.empty()) << "no Unix path for " << Utf8(target);
    ASSERT_EQ(RunUnixProgram({"/bin/ln", "-s", "--", unixTarget, unixLink}), 0) << "cannot make " << unixLink;
    ASSERT_EQ(RunUnixProgram({"/usr/bin/test", "-L", unixLink}), 0) << unixLink << " is not a link";
    Register(kind, link, unixLink);
}

WindowsLinks::WindowsLinks(WindowsVersion version)
{
    if (!OnWine())
        return;
    std::wstring shadows = TestRoot() + L"\\" + RigName(kRigPrefix) + L".links";
    MakeFolders(shadows);
    Inside inside;
    Locked locked;
    AddUser();
    g_layerOn = true;
    g_version = version;
    g_shadowFolder = shadows;
    active_ = true;
}

WindowsLinks::~WindowsLinks()
{
    if (!active_)
        return;
    std::wstring shadows;
    {
        Inside inside;
        Locked locked;
        g_layerOn = false;
        for (auto handle = g_handles.begin(); handle != g_handles.end();) {
            handle->second.link = nullptr;
            bool seamOnly = handle->second.hideName || handle->second.refusal != STATUS_SUCCESS;
            handle = seamOnly ? std::next(handle) : g_handles.erase(handle);
        }
        g_listings.clear();
        g_links.clear();
        g_marks.clear();
        g_readOnlyFolders.clear();
        ForgetPlayedVolumes();
        shadows = g_shadowFolder;
        g_shadowFolder.clear();
        DropUser();
    }
    RemoveTreeOnDriveC(shadows);
}

bool WindowsLinks::MarkWithTag(const std::wstring& path, DWORD tag)
{
    if (!active_ || IsReparseTagNameSurrogate(tag))
        return false;
    Inside inside;
    Locked locked;
    if (IsFatLike(PlaceOnVolume(ResolvedPath(path))))
        return false;
    Asked marked(FromWin32Path(path.c_str()));
    LONGLONG fileId = 0;
    if (!marked.opened() || !FileIdOf(marked.get(), &fileId))
        return false;
    g_marks.push_back({ResolvedPath(path), fileId, tag});
    return true;
}

bool WindowsLinks::PlayVolume(const std::wstring& root, const PlayedVolume& volume)
{
    if (!active_)
        return false;
    Inside inside;
    Locked locked;
    Asked folder(FromWin32Path(root.c_str()));
    std::wstring resolved = folder.opened() ? FinalPathOf(folder.get()) : std::wstring();
    if (resolved.empty())
        return false;
    AddPlayedVolume(resolved, volume);
    return true;
}

FailingCalls::FailingCalls()
{
    Inside inside;
    Locked locked;
    AddUser();
}

FailingCalls::~FailingCalls()
{
    Inside inside;
    Locked locked;
    g_seams.clear();
    for (auto handle = g_handles.begin(); handle != g_handles.end();) {
        handle->second.hideName = false;
        handle->second.refusal = STATUS_SUCCESS;
        handle = handle->second.link ? std::next(handle) : g_handles.erase(handle);
    }
    DropUser();
}

void FailingCalls::ShareViolations(const std::wstring& path, int times)
{
    Inside inside;
    Locked locked;
    SeamFor(path).sharingViolations = times;
}

void FailingCalls::HideName(const std::wstring& path)
{
    Inside inside;
    Locked locked;
    SeamFor(path).hideName = true;
}

void FailingCalls::RefuseDeletion(const std::wstring& path, NTSTATUS status)
{
    Inside inside;
    Locked locked;
    SeamFor(path).refusal = status;
}

void FailingCalls::GrantOnly(const std::wstring& path, ACCESS_MASK rights)
{
    Inside inside;
    Locked locked;
    Seam& seam = SeamFor(path);
    seam.grantsOnly = true;
    seam.granted = rights | FILE_READ_ATTRIBUTES;
}
