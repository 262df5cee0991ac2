#include "support/test_registry.h"

#include <atomic>

#include "support/import_slots.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/leftovers.h"

namespace {

std::wstring EntryPath(const std::wstring& name) { return std::wstring(kUninstallKeyPath) + L"\\" + name; }

HKEY RootOf(UninstallList list) { return list == UninstallList::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

REGSAM ViewOf(UninstallList list)
{
    return list == UninstallList::Machine32 ? KEY_WOW64_32KEY : list == UninstallList::Machine64 ? KEY_WOW64_64KEY : 0;
}

} // namespace

void RemoveLeftoverUninstallEntries()
{
    for (UninstallList list : {UninstallList::Machine32, UninstallList::Machine64, UninstallList::User})
        RemoveLeftoverSubkeys(RootOf(list), kUninstallKeyPath, ViewOf(list), kRigPrefix);
}

TestUninstallEntry::TestUninstallEntry(UninstallList list)
    : root_(RootOf(list)), view_(ViewOf(list)), name_(RigName(kRigPrefix))
{
    // Once, before this program's first entry: its users take turns, so no other test walks the list meanwhile.
    static std::once_flag swept;
    std::call_once(swept, RemoveLeftoverUninstallEntries);
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(root_, EntryPath(name_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

TestUninstallEntry::~TestUninstallEntry()
{
    HKEY parent = nullptr;
    if (RegOpenKeyExW(root_, kUninstallKeyPath, 0, KEY_ALL_ACCESS | view_, &parent) == ERROR_SUCCESS) {
        RegDeleteTreeW(parent, name_.c_str());
        RegCloseKey(parent);
    }
}

void TestUninstallEntry::SetString(const wchar_t* valueName, const std::wstring& text, DWORD type)
{
    std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(text.c_str()),
                            reinterpret_cast<const BYTE*>(text.c_str() + text.size() + 1));
    SetBytes(valueName, bytes, type);
}

void TestUninstallEntry::SetBytes(const wchar_t* valueName, const std::vector<BYTE>& bytes, DWORD type)
{
    // The registry reads the character after text data and stores a
    // terminator when it is NUL: a guard behind the bytes keeps them exact.
    std::vector<BYTE> guarded = bytes;
    guarded.insert(guarded.end(), {'?', '?'});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(root_, EntryPath(name_).c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE | view_, &key),
              ERROR_SUCCESS);
    LONG written = RegSetValueExW(key, valueName, 0, type, guarded.data(), static_cast<DWORD>(bytes.size()));
    DWORD stored = 0;
    RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &stored);
    RegCloseKey(key);
    ASSERT_EQ(written, ERROR_SUCCESS);
    ASSERT_EQ(stored, bytes.size());
}

void TestUninstallEntry::AddSubkey(const wchar_t* subkeyName)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root_, (EntryPath(name_) + L"\\" + subkeyName).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | view_, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

bool TestUninstallEntry::Exists() const
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, EntryPath(name_).c_str(), 0, KEY_READ | view_, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::vector<std::wstring> UninstallSubkeysInOrder()
{
    std::vector<std::wstring> names;
    HKEY parent = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKeyPath, 0, KEY_READ | ViewOf(UninstallList::Machine32), &parent) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[512];
        DWORD length = 512;
        if (RegEnumKeyExW(parent, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(parent);
    return names;
}

namespace {

std::atomic<void*> g_realDeleteTree{nullptr};

LSTATUS WINAPI RefuseDeleteTree(HKEY, LPCWSTR) { return ERROR_ACCESS_DENIED; }

} // namespace

RefusedKeyDeletions::RefusedKeyDeletions()
    : hook_(std::make_unique<ImportSlotHook>("advapi32.dll", "RegDeleteTreeW",
                                             reinterpret_cast<void*>(RefuseDeleteTree), &g_realDeleteTree))
{
    EXPECT_TRUE(hook_->active()) << "RegDeleteTreeW is not in this program's import table";
}

RefusedKeyDeletions::~RefusedKeyDeletions() = default;
