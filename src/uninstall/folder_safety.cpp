#include "uninstall/folder_safety.h"

#include <windows.h>

#include "uninstall/folder_identity.h"
#include "uninstall/protected_folders.h"
#include "win/path_buffer.h"

namespace {

// A folder on which a volume is mounted is a root too, whatever its name.
bool IsVolumeMountPoint(const std::wstring& absolutePath)
{
    wchar_t volume[kPathBufferLength] = {};
    std::wstring withSeparator = absolutePath + L'\\';
    if (!GetVolumePathNameW(withSeparator.c_str(), volume, kPathBufferLength))
        return true; // not even its volume is known: refuse
    return EqualIgnoringCase(AbsolutePath(volume), absolutePath);
}

// The folder behind handle is a volume's root, whatever path reached it: a
// drive's root, or a volume mounted onto a folder. A root's name within its
// volume is "\\", which fits where longer names do not.
bool IsVolumeRoot(HANDLE folder)
{
    alignas(FILE_NAME_INFO) BYTE buffer[sizeof(FILE_NAME_INFO) + 4 * sizeof(wchar_t)] = {};
    auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    return GetFileInformationByHandleEx(folder, FileNameInfo, buffer, sizeof(buffer)) &&
           name->FileNameLength == sizeof(wchar_t) && name->FileName[0] == L'\\';
}

} // namespace

bool IsSafeUninstallFolder(const OpenedFolder& folder, const std::wstring& spelling,
                           const FolderChains& protectedChains)
{
    if (spelling.empty() || IsBareDrive(spelling))
        return false;
    std::wstring absolute = AbsolutePath(spelling);
    FileIdentity identity;
    std::wstring finalPath;
    // A folder that cannot be asked cannot be told apart from the ones it must not be.
    // Identities by other rules than the folder's tell nothing of it.
    if (absolute.empty() || IsRootPath(absolute) || !folder.handle || &protectedChains.policy() != folder.policy ||
        !FolderIdentityOf(*folder.policy, folder.handle.get(), &identity, &finalPath) ||
        (!finalPath.empty() && IsRootPath(finalPath)) || IsVolumeRoot(folder.handle.get()) ||
        IsVolumeMountPoint(absolute))
        return false;
    return !IsAtOrBelowWindows(*folder.policy, absolute, identity, finalPath) && !protectedChains.Contains(identity);
}
