#include "uninstall/protected_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "uninstall/folder_identity.h"
#include "win/owners.h"
#include "win/path_buffer.h"

namespace {

constexpr wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Every known folder the system lists that has a path of its own; false when
// the system cannot list them.
bool AddListedKnownFolders(std::vector<std::wstring>& folders)
{
    ComApartment apartment;
    ComPointer<IKnownFolderManager> manager;
    if (FAILED(CoCreateInstance(CLSID_KnownFolderManager, nullptr, CLSCTX_INPROC_SERVER, IID_IKnownFolderManager,
                                reinterpret_cast<void**>(manager.out()))))
        return false;
    KNOWNFOLDERID* ids = nullptr;
    UINT count = 0;
    if (FAILED(manager->GetFolderIds(&ids, &count)) || count == 0) {
        CoTaskMemFree(ids);
        return false;
    }
    for (UINT i = 0; i < count; ++i) {
        ComPointer<IKnownFolder> known;
        KF_CATEGORY category = KF_CATEGORY_VIRTUAL;
        if (FAILED(manager->GetFolder(ids[i], known.out())) || FAILED(known->GetCategory(&category)) ||
            category == KF_CATEGORY_VIRTUAL)
            continue;
        PWSTR path = nullptr;
        if (SUCCEEDED(known->GetPath(0, &path)))
            folders.push_back(path);
        CoTaskMemFree(path);
    }
    CoTaskMemFree(ids);
    return true;
}

// A string value of an open key (the system expands REG_EXPAND_SZ); empty when missing.
std::wstring ReadPathValue(HKEY key, const wchar_t* subkey, const wchar_t* name)
{
    wchar_t value[kPathBufferLength] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(key, subkey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::wstring();
    return value;
}

// The elevated account need not be the one signed in: every account's
// profile, the Default profile new accounts are copied from, and the folders
// the list names for all of them.
void AddProfiles(std::vector<std::wstring>& folders)
{
    OwnedKey list(HKEY_LOCAL_MACHINE, kProfileListKey, KEY_READ | KEY_WOW64_64KEY);
    if (!list.get())
        return;
    wchar_t account[256];
    DWORD length = 256;
    for (DWORD index = 0;
         RegEnumKeyExW(list.get(), index, account, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++index, length = 256)
        folders.push_back(ReadPathValue(list.get(), account, L"ProfileImagePath"));
    std::wstring profiles = ReadPathValue(list.get(), nullptr, L"ProfilesDirectory");
    std::wstring defaultProfile = ReadPathValue(list.get(), nullptr, L"Default");
    if (defaultProfile.empty() && !profiles.empty())
        defaultProfile = profiles + L"\\Default";
    folders.push_back(profiles);
    folders.push_back(defaultProfile);
    folders.push_back(ReadPathValue(list.get(), nullptr, L"Public"));
    folders.push_back(ReadPathValue(list.get(), nullptr, L"ProgramData"));
}

// A 32-bit process is told the x86 folders for Program Files and its Common
// Files; the native ones are only in the 64-bit registry view.
void AddNativeProgramFolders(std::vector<std::wstring>& folders)
{
    OwnedKey key(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion",
                 KEY_QUERY_VALUE | KEY_WOW64_64KEY);
    if (!key.get())
        return;
    folders.push_back(ReadPathValue(key.get(), nullptr, L"ProgramFilesDir"));
    folders.push_back(ReadPathValue(key.get(), nullptr, L"CommonFilesDir"));
}

} // namespace

std::wstring KnownFolderPath(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    CoTaskMemFree(path);
    return result;
}

std::vector<std::wstring> FixedTableKnownFolders()
{
    const KNOWNFOLDERID* ids[] = {
        &FOLDERID_Windows,
        &FOLDERID_System,
        &FOLDERID_SystemX86,
        &FOLDERID_Fonts,
        &FOLDERID_ProgramFiles,
        &FOLDERID_ProgramFilesX86,
        &FOLDERID_ProgramFilesCommon,
        &FOLDERID_ProgramFilesCommonX86,
        &FOLDERID_ProgramData,
        &FOLDERID_UserProfiles,
        &FOLDERID_Profile,
        &FOLDERID_Desktop,
        &FOLDERID_Documents,
        &FOLDERID_Downloads,
        &FOLDERID_RoamingAppData,
        &FOLDERID_LocalAppData,
        &FOLDERID_LocalAppDataLow,
        &FOLDERID_Music,
        &FOLDERID_Pictures,
        &FOLDERID_Videos,
        &FOLDERID_SavedGames,
        &FOLDERID_Favorites,
        &FOLDERID_Contacts,
        &FOLDERID_Links,
        &FOLDERID_SavedSearches,
        &FOLDERID_StartMenu,
        &FOLDERID_Programs,
        &FOLDERID_CommonStartMenu,
        &FOLDERID_CommonPrograms,
        &FOLDERID_Public,
        &FOLDERID_PublicDesktop,
        &FOLDERID_PublicDocuments,
        &FOLDERID_PublicDownloads,
        &FOLDERID_PublicMusic,
        &FOLDERID_PublicPictures,
        &FOLDERID_PublicVideos,
    };
    std::vector<std::wstring> folders;
    for (const KNOWNFOLDERID* id : ids)
        folders.push_back(KnownFolderPath(*id));
    return folders;
}

std::vector<std::wstring> ProtectedFolders()
{
    std::vector<std::wstring> folders;
    if (!AddListedKnownFolders(folders)) {
        std::vector<std::wstring> fixed = FixedTableKnownFolders();
        folders.insert(folders.end(), fixed.begin(), fixed.end());
    }
    AddProfiles(folders);
    AddNativeProgramFolders(folders);
    wchar_t temp[kPathBufferLength] = {};
    folders.push_back(PathInBuffer(temp, GetTempPathW(kPathBufferLength, temp)));
    return folders;
}

ProtectedFoldersLook::ProtectedFoldersLook() : thread_(CreateThread(nullptr, 0, Run, this, 0, nullptr)) {}

ProtectedFoldersLook::~ProtectedFoldersLook() { Folders(); }

const std::vector<std::wstring>& ProtectedFoldersLook::Folders()
{
    if (!ready_) {
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        } else {
            folders_ = ProtectedFolders();
        }
        ready_ = true;
    }
    return folders_;
}

DWORD WINAPI ProtectedFoldersLook::Run(LPVOID look)
{
    static_cast<ProtectedFoldersLook*>(look)->folders_ = ProtectedFolders();
    return 0;
}

std::wstring WindowsFolder()
{
    wchar_t windows[kPathBufferLength] = {};
    return PathInBuffer(windows, GetSystemWindowsDirectoryW(windows, kPathBufferLength));
}

bool IsAtOrBelowWindows(const EntryPolicy& policy, const std::wstring& absolutePath, const FileIdentity& identity,
                        const std::wstring& finalPath)
{
    std::wstring windows = AbsolutePath(WindowsFolder());
    FileIdentity windowsIdentity;
    return windows.empty() || !GetFolderIdentity(policy, windows, &windowsIdentity, nullptr) ||
           FolderChains(policy, windowsIdentity).Reach(absolutePath, identity, finalPath);
}
