#include "uninstall/folder_safety.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "app/path_buffer.h"

namespace {

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// "\\?\C:\x" and "\\.\C:\x" are the folder C:\x, and "\\?\UNC\server\share" is the share
// \\server\share: without the prefix they compare equal to the system's own spelling.
std::wstring WithoutDevicePrefix(const std::wstring& path)
{
    bool devicePrefix = path.size() >= 6 && path[0] == L'\\' && path[1] == L'\\' &&
                        (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
    if (!devicePrefix)
        return path;
    if (path[5] == L':')
        return path.substr(4);
    if (path.size() >= 8 && SamePath(path.substr(4, 4), L"UNC\\"))
        return L"\\" + path.substr(7);
    return path;
}

// Absolute, long-name form with backslashes and no trailing separator, so
// that two spellings of one folder compare equal.
std::wstring NormalisedPath(const std::wstring& path)
{
    wchar_t full[kPathBufferLength] = {};
    DWORD length = GetFullPathNameW(path.c_str(), kPathBufferLength, full, nullptr);
    if (length == 0 || length >= kPathBufferLength)
        return std::wstring();
    wchar_t longForm[kPathBufferLength] = {};
    length = GetLongPathNameW(full, longForm, kPathBufferLength);
    std::wstring result = (length == 0 || length >= kPathBufferLength) ? full : longForm;
    for (wchar_t& c : result) {
        if (c == L'/')
            c = L'\\';
    }
    result = WithoutDevicePrefix(result);
    while (!result.empty() && result.back() == L'\\')
        result.pop_back();
    return result;
}

bool IsSameOrAncestor(const std::wstring& folder, const std::wstring& other)
{
    if (other.size() < folder.size())
        return false;
    if (other.size() > folder.size() && other[folder.size()] != L'\\')
        return false;
    return SamePath(folder, other.substr(0, folder.size()));
}

bool IsVolumeRoot(const std::wstring& normalised)
{
    wchar_t volume[kPathBufferLength] = {};
    std::wstring withSeparator = normalised + L'\\';
    if (!GetVolumePathNameW(withSeparator.c_str(), volume, kPathBufferLength))
        return true; // not even its volume is known: refuse
    return SamePath(NormalisedPath(volume), normalised);
}

void AddKnownFolder(std::vector<std::wstring>& folders, REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        folders.push_back(NormalisedPath(path));
    CoTaskMemFree(path);
}

// A 32-bit process is told the x86 folder for Program Files; the native one
// is only in the 64-bit registry view.
void AddNativeProgramFiles(std::vector<std::wstring>& folders)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return;
    wchar_t value[kPathBufferLength + 1] = {};
    DWORD size = kPathBufferLength * sizeof(wchar_t);
    if (RegQueryValueExW(key, L"ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
        ERROR_SUCCESS) {
        value[size / sizeof(wchar_t)] = L'\0';
        folders.push_back(NormalisedPath(value));
    }
    RegCloseKey(key);
}

std::vector<std::wstring> ProtectedFolders()
{
    std::vector<std::wstring> folders;
    const KNOWNFOLDERID* ids[] = {
        &FOLDERID_Windows,         &FOLDERID_System,      &FOLDERID_SystemX86,    &FOLDERID_ProgramFiles,
        &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramData, &FOLDERID_UserProfiles, &FOLDERID_Profile,
        &FOLDERID_Desktop,         &FOLDERID_Documents,   &FOLDERID_Downloads,
    };
    for (const KNOWNFOLDERID* id : ids)
        AddKnownFolder(folders, *id);
    AddNativeProgramFiles(folders);
    wchar_t temp[kPathBufferLength] = {};
    DWORD length = GetTempPathW(kPathBufferLength, temp);
    if (length != 0 && length < kPathBufferLength)
        folders.push_back(NormalisedPath(temp));
    return folders;
}

} // namespace

bool IsSafeUninstallFolder(const std::wstring& folder)
{
    if (folder.empty())
        return false;
    // "E:" alone means the current folder of drive E, and walks from it reach the root.
    if (folder.size() == 2 && folder[1] == L':')
        return false;
    std::wstring normalised = NormalisedPath(folder);
    if (normalised.empty() || IsVolumeRoot(normalised))
        return false;
    for (const std::wstring& known : ProtectedFolders()) {
        if (!known.empty() && IsSameOrAncestor(normalised, known))
            return false;
    }
    return true;
}
