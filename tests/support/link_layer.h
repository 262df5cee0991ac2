#pragma once

// The Windows link layer's own state, for its parts only (played_*.cpp and
// windows_links.cpp): the links, marks and seams it plays, the handles it
// opened, and the questions it asks the system itself, past its own hooks.
// Everything here is used under g_lock, by a thread inside the layer.

#include <windows.h>
#include <winternl.h>
#include <ntstatus.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/played_volumes.h"
#include "support/windows_links.h"

namespace layer {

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

extern Hooked<NtCreateFileFunction> g_ntCreateFile;
extern Hooked<NtQueryDirectoryFileFunction> g_ntQueryDirectoryFile;
extern Hooked<NtFileInformationFunction> g_ntQueryInformationFile;
extern Hooked<NtFileInformationFunction> g_ntSetInformationFile;
extern Hooked<NtQueryObjectFunction> g_ntQueryObject;
extern Hooked<NtCloseFunction> g_ntClose;
extern Hooked<CloseHandleFunction> g_closeHandle;
extern Hooked<CreateFileWFunction> g_createFileW;
extern Hooked<GetFileInformationByHandleFunction> g_getFileInformationByHandle;
extern Hooked<FileInformationByHandleExFunction> g_getFileInformationByHandleEx;
extern Hooked<FileInformationByHandleExFunction> g_setFileInformationByHandle;
extern Hooked<GetFinalPathNameByHandleWFunction> g_getFinalPathNameByHandleW;
extern Hooked<SetFileAttributesWFunction> g_setFileAttributesW;
extern Hooked<CreateHardLinkWFunction> g_createHardLinkW;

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

inline bool IsFolderKind(LinkKind kind) { return kind != LinkKind::FileSymbolicLink; }

// A file or folder given a reparse tag that stands for no other name (MarkWithTag).
struct Mark {
    std::wstring path;
    LONGLONG fileId;
    DWORD tag;
};

// The failing calls planned for one path (FailingCalls).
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
extern SRWLOCK g_lock;
extern bool g_layerOn;
extern WindowsVersion g_version;
extern std::vector<std::unique_ptr<Link>> g_links;
extern std::vector<Mark> g_marks;
extern std::vector<Seam> g_seams;
extern std::map<HANDLE, HandleState> g_handles;
extern std::map<HANDLE, Listing> g_listings;
extern std::set<LONGLONG> g_readOnlyFolders; // by the file id Wine gives them

// Set on a thread while it runs the layer's own code: calls it makes through
// this program's imports (the rig's helpers) go straight through.
extern DWORD g_insideSlot;

// Whether this thread runs the layer's own code, and the scope in which it does.
inline bool Reentered() { return TlsGetValue(g_insideSlot) != nullptr; }

class InsideTheLayer {
public:
    InsideTheLayer() : outer_(TlsGetValue(g_insideSlot)) { TlsSetValue(g_insideSlot, reinterpret_cast<void*>(1)); }
    ~InsideTheLayer() { TlsSetValue(g_insideSlot, outer_); }
    InsideTheLayer(const InsideTheLayer&) = delete;
    InsideTheLayer& operator=(const InsideTheLayer&) = delete;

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

// What a hook does with a call: one the layer itself makes goes straight on
// (pass); any other is played (play), inside the layer and under its lock.
template <typename Pass, typename Play> auto PassOrPlay(Pass pass, Play play)
{
    if (Reentered())
        return pass();
    InsideTheLayer inside;
    Locked locked;
    return play();
}

// ---- Paths: every place is compared in its \\?\ form, ignoring case.

bool SamePath(const std::wstring& a, const std::wstring& b);
// name in folder; folder itself for an empty name.
std::wstring Join(const std::wstring& folder, const std::wstring& name);
// What holds path; empty for none.
std::wstring FolderOf(const std::wstring& path);
// An NT name (\??\C:\...) in the \\?\ form.
std::wstring FromNtName(const std::wstring& name);
// A Win32 path in its full \\?\ form; empty when it has none.
std::wstring FromWin32Path(const wchar_t* path);

// ---- The system's own answers, past the layer's hooks.

// Where the system says the file or folder behind handle lies; empty when it does not.
std::wstring FinalPathOf(HANDLE handle, DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
// What NtQueryObject names it, and FileNameInformation; empty when the system does not say.
std::wstring ObjectNameOf(HANDLE handle);
std::wstring VolumeNameOf(HANDLE handle);
// The file id Wine gives it.
bool FileIdOf(HANDLE handle, LONGLONG* fileId);

// A file or folder opened by its path through the system's own functions,
// past the hooks, for the layer's own questions.
class SystemHandle {
public:
    explicit SystemHandle(const std::wstring& path)
        : handle_(g_createFileW.system(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr))
    {
    }
    ~SystemHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            g_closeHandle.system(handle_);
    }
    SystemHandle(const SystemHandle&) = delete;
    SystemHandle& operator=(const SystemHandle&) = delete;

    bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// path with its folder as the system resolves it, as opens relative to a folder meet it.
std::wstring ResolvedPath(const std::wstring& path);

// ---- What the layer knows (g_lock held).

// The link played at path, the failing calls planned for it (SeamFor plans
// them), and what the layer keeps of a handle: null for none.
Link* LinkAt(const std::wstring& path);
Seam* SeamAt(const std::wstring& path);
Seam& SeamFor(const std::wstring& path);
HandleState* StateOf(HANDLE handle);
// The link whose own handle handle is, while the layer is on.
Link* LinkOf(HANDLE handle);
// Where the entry behind handle lies; a link's handle names the link.
std::wstring PathOf(HANDLE handle);
// The reparse tag the layer gives the handle's file or folder; 0 for none.
DWORD TagOf(HANDLE handle);
// Where the entry behind handle lies on a played volume.
PlacedOnVolume VolumeOf(HANDLE handle);
bool IsFatLike(const PlacedOnVolume& at);
bool IsFolder(HANDLE handle);
// Whether handle was opened with every one of rights.
bool Grants(HANDLE handle, ACCESS_MASK rights);
// Whether the folder behind handle has the read-only attribute the layer keeps for it.
bool IsReadOnlyFolder(HANDLE handle);
// Attributes set on the entry behind handle: a folder keeps or loses read-only (0 changes nothing).
void KeepFolderReadOnly(HANDLE handle, ULONG attributes);
// Keeps what the layer must know of a handle just opened on path: the link
// it opened itself (null for none), and what is planned for path.
void Track(HANDLE handle, Link* link, const std::wstring& path, bool deleteOnClose);
// Forgets a handle about to close; the link that must go with it, if any.
Link* Forget(HANDLE handle);
// The link itself goes, from the Unix side, and only while it still is a link: never its target.
void RemoveLink(Link* link);

// A native call's failure with status; the same as a Win32 call gives it.
NTSTATUS Fail(PIO_STATUS_BLOCK io, NTSTATUS status);
BOOL Win32Result(NTSTATUS status);

// A field of what the system filled, by its offset; Write skips a field the
// class lacks (kAbsent).
constexpr ULONG kAbsent = ~0u;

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

} // namespace layer
