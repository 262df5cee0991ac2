#include "uninstall/protected_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "uninstall/folder_identity.h"
#include "uninstall/uninstall_key.h"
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
    TaskMemory<KNOWNFOLDERID> ids;
    UINT count = 0;
    if (FAILED(manager->GetFolderIds(ids.out(), &count)) || count == 0)
        return false;
    for (UINT i = 0; i < count; ++i) {
        ComPointer<IKnownFolder> known;
        KF_CATEGORY category = KF_CATEGORY_VIRTUAL;
        if (FAILED(manager->GetFolder(ids.get()[i], known.out())) || FAILED(known->GetCategory(&category)) ||
            category == KF_CATEGORY_VIRTUAL)
            continue;
        TaskMemory<wchar_t> path;
        if (SUCCEEDED(known->GetPath(0, path.out())))
            folders.push_back(path.get());
    }
    return true;
}

// A string value of key, REG_EXPAND_SZ expanded; empty when it cannot be read.
std::wstring PathValue(HKEY key, const wchar_t* name)
{
    std::wstring path;
    return ReadStringValue(key, name, path) ? path : std::wstring();
}

// The elevated account need not be the one signed in: every account's
// profile, the Default profile new accounts are copied from, and the folders
// the list names for all of them.
void AddProfiles(std::vector<std::wstring>& folders)
{
    OwnedKey list(HKEY_LOCAL_MACHINE, kProfileListKey, KEY_READ | KEY_WOW64_64KEY);
    if (!list)
        return;
    for (const std::wstring& account : SubkeyNames(list.get())) {
        OwnedKey profile(list.get(), account.c_str(), KEY_QUERY_VALUE | KEY_WOW64_64KEY);
        folders.push_back(PathValue(profile.get(), L"ProfileImagePath"));
    }
    std::wstring profiles = PathValue(list.get(), L"ProfilesDirectory");
    std::wstring defaultProfile = PathValue(list.get(), L"Default");
    if (defaultProfile.empty() && !profiles.empty())
        defaultProfile = profiles + L"\\Default";
    folders.push_back(profiles);
    folders.push_back(defaultProfile);
    folders.push_back(PathValue(list.get(), L"Public"));
    folders.push_back(PathValue(list.get(), L"ProgramData"));
}

// A 32-bit process is told the x86 folders for Program Files and its Common
// Files; the native ones are only in the 64-bit registry view.
void AddNativeProgramFolders(std::vector<std::wstring>& folders)
{
    OwnedKey key(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion",
                 KEY_QUERY_VALUE | KEY_WOW64_64KEY);
    if (!key)
        return;
    folders.push_back(PathValue(key.get(), L"ProgramFilesDir"));
    folders.push_back(PathValue(key.get(), L"CommonFilesDir"));
}

// The system's path for a known folder; empty when it names none.
std::wstring KnownFolderPath(REFKNOWNFOLDERID id)
{
    TaskMemory<wchar_t> path;
    return SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, path.out())) ? std::wstring(path.get()) : std::wstring();
}

// The known folders of a fixed table, for where the system cannot list its
// own; empty paths for those it does not know.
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

} // namespace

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

FolderChains ProtectedFolderChains(const EntryPolicy& policy)
{
    FolderChains chains(policy);
    for (const std::wstring& known : ProtectedFolders()) {
        if (!known.empty())
            chains.Add(AbsolutePath(known));
    }
    return chains;
}

BackgroundProtectedFolders::BackgroundProtectedFolders(const EntryPolicy& policy)
    : chains_(policy), thread_(CreateThread(nullptr, 0, Run, this, 0, nullptr))
{
}

BackgroundProtectedFolders::~BackgroundProtectedFolders() { Chains(); }

const FolderChains& BackgroundProtectedFolders::Chains()
{
    if (!ready_) {
        if (thread_) {
            WaitForSingleObject(thread_.get(), INFINITE);
            thread_.Close();
        } else {
            chains_ = ProtectedFolderChains(chains_.policy());
        }
        ready_ = true;
    }
    return chains_;
}

DWORD WINAPI BackgroundProtectedFolders::Run(LPVOID lister)
{
    auto* background = static_cast<BackgroundProtectedFolders*>(lister);
    background->chains_ = ProtectedFolderChains(background->chains_.policy());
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
    if (windows.empty() || !GetFolderIdentity(policy, windows, &windowsIdentity, nullptr))
        return true;
    FolderChains chain(policy);
    chain.Add(absolutePath, identity, finalPath);
    return chain.Contains(windowsIdentity);
}
