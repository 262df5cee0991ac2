#include "support/test_places.h"

#include <ctime>
#include <cwctype>

#include <gtest/gtest.h>

#include <mutex>

#include "support/leftovers.h"
#include "support/test_support.h"

namespace {

constexpr wchar_t kExplorerKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
constexpr wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// A made-up domain of accounts, followed by the marks of the program that added one.
constexpr wchar_t kTestAccountPrefix[] = L"S-1-5-21-7-7-7-";

} // namespace

ScopedRegistryValue::ScopedRegistryValue(HKEY root, const std::wstring& subkey, const wchar_t* name,
                                         const std::wstring& text, DWORD type, REGSAM view)
    : root_(root), subkey_(subkey), name_(name), view_(view)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root_, subkey_.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | view_, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot open " << Utf8(subkey_);
        return;
    }
    DWORD oldType = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &oldType, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> bytes(size);
        if (RegQueryValueExW(key, name, nullptr, &oldType, bytes.data(), &size) == ERROR_SUCCESS)
            old_ = std::make_pair(oldType, bytes);
    }
    LONG written = RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    EXPECT_EQ(written, ERROR_SUCCESS) << Utf8(subkey_) << " " << Utf8(name_);
}

ScopedRegistryValue::~ScopedRegistryValue()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, subkey_.c_str(), 0, KEY_SET_VALUE | view_, &key) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot restore " << Utf8(subkey_) << " " << Utf8(name_);
        return;
    }
    if (old_)
        RegSetValueExW(key, name_.c_str(), 0, old_->first, old_->second.data(),
                       static_cast<DWORD>(old_->second.size()));
    else
        RegDeleteValueW(key, name_.c_str());
    RegCloseKey(key);
}

RedirectedShellFolder::RedirectedShellFolder(const wchar_t* valueName, const std::wstring& folder, bool common)
    : userShellFolders_(common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                        std::wstring(kExplorerKey) + L"User Shell Folders", valueName, folder),
      shellFolders_(common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, std::wstring(kExplorerKey) + L"Shell Folders",
                    valueName, folder, REG_SZ)
{
}

TestProfileAccount::TestProfileAccount(const std::wstring& folder) : sid_(RigName(kTestAccountPrefix))
{
    // Once, before this program's first account: its users take turns with
    // every test that relies on the profile list.
    static std::once_flag swept;
    std::call_once(
        swept, [] { RemoveLeftoverSubkeys(HKEY_LOCAL_MACHINE, kProfileListKey, KEY_WOW64_64KEY, kTestAccountPrefix); });
    HKEY key = nullptr;
    std::wstring path = std::wstring(kProfileListKey) + L"\\" + sid_;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot add an account to the profile list";
        return;
    }
    RegSetValueExW(key, L"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

TestProfileAccount::~TestProfileAccount()
{
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &list) ==
        ERROR_SUCCESS) {
        RegDeleteTreeW(list, sid_.c_str());
        RegCloseKey(list);
    }
}

namespace {

// The drive letter the system names folder's root by now; 0 when none, or it cannot tell.
wchar_t DriveLetterNaming(const std::wstring& folder)
{
    HANDLE opened =
        CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return 0;
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetFinalPathNameByHandleW(opened, path, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(opened);
    return length > 6 && length < MAX_PATH ? static_cast<wchar_t>(towupper(path[4])) : 0;
}

} // namespace

TestDrive::TestDrive(char letter, const std::wstring& folder)
    : folder_(folder), letter_(static_cast<wchar_t>(towupper(letter)))
{
    std::string prefix = WinePrefix();
    if (prefix.empty()) {
        ADD_FAILURE() << "no Wine prefix behind C:";
        return;
    }
    link_ = prefix + "/dosdevices/" + letter + ":";
    EXPECT_EQ(RunUnixProgram({"/bin/ln", "-sfn", UnixPath(folder), link_}), 0);
}

TestDrive::~TestDrive()
{
    if (link_.empty())
        return;
    RunUnixProgram({"/bin/rm", "-f", link_});
    for (DWORD waited = 0; DriveLetterNaming(folder_) == letter_; waited += 20) {
        if (waited > 10000) {
            ADD_FAILURE() << "Wine still names " << Utf8(folder_) << " by its drive letter";
            return;
        }
        Sleep(20);
    }
    // Every other process reads its drive letters afresh in the second after
    // the one it last read them in.
    for (time_t removed = time(nullptr); time(nullptr) < removed + 2;)
        Sleep(50);
}
