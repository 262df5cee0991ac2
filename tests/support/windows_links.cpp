#include "support/windows_links.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "support/import_slots.h"
#include "support/leftovers.h"
#include "support/link_layer.h"
#include "support/played_changes.h"
#include "support/played_listing.h"
#include "support/played_opening.h"
#include "support/played_queries.h"
#include "support/test_support.h"

using namespace layer;

namespace {

// Under g_lock, as all the layer's state.
int g_users = 0; // WindowsLinks and FailingCalls alive; the hooks stay while one is
std::vector<std::unique_ptr<ImportSlotHook>> g_slots;
std::wstring g_shadowFolder;
int g_shadowCount = 0;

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
    InsideTheLayer inside;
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
        SystemHandle folder(FolderOf(full));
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
    SystemHandle shadow(link->shadow);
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
    InsideTheLayer inside;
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
    InsideTheLayer inside;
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
        InsideTheLayer inside;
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
    InsideTheLayer inside;
    Locked locked;
    if (IsFatLike(PlaceOnVolume(ResolvedPath(path))))
        return false;
    SystemHandle marked(FromWin32Path(path.c_str()));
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
    InsideTheLayer inside;
    Locked locked;
    SystemHandle folder(FromWin32Path(root.c_str()));
    std::wstring resolved = folder.opened() ? FinalPathOf(folder.get()) : std::wstring();
    if (resolved.empty())
        return false;
    AddPlayedVolume(resolved, volume);
    return true;
}

FailingCalls::FailingCalls()
{
    InsideTheLayer inside;
    Locked locked;
    AddUser();
}

FailingCalls::~FailingCalls()
{
    InsideTheLayer inside;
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
    InsideTheLayer inside;
    Locked locked;
    SeamFor(path).sharingViolations = times;
}

void FailingCalls::HideName(const std::wstring& path)
{
    InsideTheLayer inside;
    Locked locked;
    SeamFor(path).hideName = true;
}

void FailingCalls::RefuseDeletion(const std::wstring& path, NTSTATUS status)
{
    InsideTheLayer inside;
    Locked locked;
    SeamFor(path).refusal = status;
}

void FailingCalls::GrantOnly(const std::wstring& path, ACCESS_MASK rights)
{
    InsideTheLayer inside;
    Locked locked;
    Seam& seam = SeamFor(path);
    seam.grantsOnly = true;
    seam.granted = rights | FILE_READ_ATTRIBUTES;
}
