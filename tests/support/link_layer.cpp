#include "support/link_layer.h"

#include <cwchar>

#include "support/test_support.h"

namespace layer {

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

SRWLOCK g_lock = SRWLOCK_INIT;
bool g_layerOn = false;
WindowsVersion g_version = WindowsVersion::Windows10OrLater;
std::vector<std::unique_ptr<Link>> g_links;
std::vector<Mark> g_marks;
std::vector<Seam> g_seams;
std::map<HANDLE, HandleState> g_handles;
std::map<HANDLE, Listing> g_listings;
std::set<LONGLONG> g_readOnlyFolders;
DWORD g_insideSlot = TlsAlloc();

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

std::wstring FinalPathOf(HANDLE handle, DWORD flags)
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

std::wstring ResolvedPath(const std::wstring& path)
{
    std::wstring full = FromWin32Path(path.c_str());
    SystemHandle folder(FolderOf(full));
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

std::wstring PathOf(HANDLE handle)
{
    if (Link* link = LinkOf(handle))
        return link->path;
    return FinalPathOf(handle);
}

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

bool Grants(HANDLE handle, ACCESS_MASK rights)
{
    PUBLIC_OBJECT_BASIC_INFORMATION basic = {};
    return NT_SUCCESS(g_ntQueryObject.system(handle, ObjectBasicInformation, &basic, sizeof(basic), nullptr)) &&
           (basic.GrantedAccess & rights) == rights;
}

bool IsReadOnlyFolder(HANDLE handle)
{
    LONGLONG fileId = 0;
    return g_layerOn && !g_readOnlyFolders.empty() && !LinkOf(handle) && FileIdOf(handle, &fileId) &&
           g_readOnlyFolders.count(fileId) && IsFolder(handle);
}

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

} // namespace layer
