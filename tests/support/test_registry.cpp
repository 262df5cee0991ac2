#include "support/test_registry.h"

#include <sddl.h>
#include <winternl.h>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "support/file_holder_process.h"
#include "support/import_slots.h"
#include "support/leftovers.h"
#include "support/program_in_job.h"
#include "support/test_support.h"

extern "C" NTSTATUS NTAPI NtCreateKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG titleIndex,
                                      PUNICODE_STRING keyClass, ULONG options, PULONG disposition);

namespace {

// The names of RegistryChurn's entries start so: before kRigPrefix, and
// with the marks of the test program, so that a later one removes them.
constexpr wchar_t kChurnPrefix[] = L"uninstaller-churn-";

std::wstring EntryPath(const std::wstring& name) { return std::wstring(kUninstallKeyPath) + L"\\" + name; }

HKEY RootOf(UninstallList list) { return list == UninstallList::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

REGSAM ViewOf(UninstallList list)
{
    return list == UninstallList::Machine32 ? KEY_WOW64_32KEY : list == UninstallList::Machine64 ? KEY_WOW64_64KEY : 0;
}

} // namespace

void RemoveLeftoverUninstallEntries()
{
    for (UninstallList list : {UninstallList::Machine32, UninstallList::Machine64, UninstallList::User}) {
        RemoveLeftoverSubkeys(RootOf(list), kUninstallKeyPath, ViewOf(list), kRigPrefix);
        RemoveLeftoverSubkeys(RootOf(list), kUninstallKeyPath, ViewOf(list), kChurnPrefix);
    }
}

RegistryChurn::RegistryChurn(int entries)
    : started_(std::make_unique<NamedEvent>(RigName(L"uninstaller-tests-churning-"))),
      stop_(std::make_unique<NamedEvent>(RigName(L"uninstaller-tests-stop-")))
{
    churner_ = std::make_unique<ProgramInJob>(ExecutableFolder() + L"\\registry_churner.exe",
                                              L"\"" + RigName(kChurnPrefix) + L"\" " + std::to_wstring(entries) + L" " +
                                                  started_->name() + L" " + stop_->name());
    HANDLE either[] = {started_->get(), churner_->process()};
    churning_ = churner_->started() && WaitForMultipleObjects(2, either, FALSE, 20000) == WAIT_OBJECT_0;
    EXPECT_TRUE(churning_) << "registry_churner.exe churns";
}

RegistryChurn::~RegistryChurn()
{
    SetEvent(stop_->get());
    DWORD exitCode = 1;
    EXPECT_TRUE(churner_->WaitForExit(kProgramEndsWithinMs, &exitCode));
    EXPECT_EQ(exitCode, 0u);
}

namespace {

// Creates the subkey name of the list as a key, or as a link to target.
void CreateListed(HKEY root, REGSAM view, const std::wstring& name, const std::wstring* target)
{
    // Once, before this program's first entry: its users take turns, so no other test walks the list meanwhile.
    static std::once_flag swept;
    std::call_once(swept, RemoveLeftoverUninstallEntries);
    HKEY key = nullptr;
    DWORD options = target ? REG_OPTION_CREATE_LINK : 0;
    ASSERT_EQ(RegCreateKeyExW(root, EntryPath(name).c_str(), 0, nullptr, options,
                              KEY_ALL_ACCESS | KEY_CREATE_LINK | view, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    LONG set = ERROR_SUCCESS;
    if (target)
        set = RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target->data()),
                             static_cast<DWORD>(target->size() * sizeof(wchar_t)));
    RegCloseKey(key);
    ASSERT_EQ(set, ERROR_SUCCESS);
}

} // namespace

TestUninstallEntry::TestUninstallEntry(UninstallList list)
    : root_(RootOf(list)), view_(ViewOf(list)), name_(RigName(kRigPrefix))
{
    CreateListed(root_, view_, name_, nullptr);
}

TestUninstallEntry::TestUninstallEntry(UninstallList list, const std::wstring& linkTarget)
    : root_(RootOf(list)), view_(ViewOf(list)), name_(RigName(kRigPrefix))
{
    CreateListed(root_, view_, name_, &linkTarget);
}

TestUninstallEntry::~TestUninstallEntry()
{
    HKEY parent = nullptr;
    if (RegOpenKeyExW(root_, kUninstallKeyPath, 0, KEY_ALL_ACCESS | view_, &parent) == ERROR_SUCCESS) {
        RemoveKeyTreeOfTest(parent, name_);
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

void TestUninstallEntry::AddLink(const wchar_t* subkeyName, const std::wstring& target)
{
    HKEY link = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root_, (EntryPath(name_) + L"\\" + subkeyName).c_str(), 0, nullptr,
                              REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK | view_, nullptr, &link,
                              nullptr),
              ERROR_SUCCESS);
    LONG set = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                              static_cast<DWORD>(target.size() * sizeof(wchar_t)));
    RegCloseKey(link);
    ASSERT_EQ(set, ERROR_SUCCESS);
}

void TestUninstallEntry::AddSubkeyNoNameReaches(const std::wstring& visiblePart)
{
    HKEY entry = nullptr;
    ASSERT_EQ(RegOpenKeyExW(root_, EntryPath(name_).c_str(), 0, KEY_ALL_ACCESS | view_, &entry), ERROR_SUCCESS);
    std::wstring name = visiblePart + L'\0' + L"hidden";
    UNICODE_STRING text;
    text.Buffer = &name[0];
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, entry, nullptr);
    HANDLE subkey = nullptr;
    NTSTATUS created = NtCreateKey(&subkey, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr);
    if (NT_SUCCESS(created))
        CloseHandle(subkey);
    RegCloseKey(entry);
    ASSERT_TRUE(NT_SUCCESS(created)) << std::hex << created;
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

ScratchKey::ScratchKey() : path_(std::wstring(kRigKeyPath) + L"\\" + RigName(kRigPrefix))
{
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
}

ScratchKey::~ScratchKey()
{
    RegCloseKey(key_);
    HKEY parent = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRigKeyPath, 0, KEY_ALL_ACCESS, &parent) == ERROR_SUCCESS) {
        RemoveKeyTreeOfTest(parent, path_.substr(wcslen(kRigKeyPath) + 1));
        RegCloseKey(parent);
    }
}

std::wstring ScratchKey::NativePath() const
{
    HANDLE token = nullptr;
    BYTE user[256] = {};
    DWORD length = 0;
    wchar_t* sid = nullptr;
    bool known = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                 GetTokenInformation(token, TokenUser, user, sizeof(user), &length) &&
                 ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid);
    if (token)
        CloseHandle(token);
    EXPECT_TRUE(known) << "the current user's SID";
    std::wstring path = known ? L"\\Registry\\User\\" + std::wstring(sid) + L"\\" + path_ : std::wstring();
    LocalFree(sid);
    return path;
}

void ScratchKey::AddSubkey(const wchar_t* subkeyName)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key_, subkeyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
}

bool ScratchKey::Exists(const std::wstring& subkey) const
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(key_, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

namespace {

std::atomic<void*> g_realDeleteKey{nullptr};

NTSTATUS NTAPI RefuseDeleteKey(HANDLE) { return static_cast<NTSTATUS>(0xC0000022L); } // STATUS_ACCESS_DENIED

} // namespace

RefusedKeyDeletions::RefusedKeyDeletions()
    : hook_(std::make_unique<ImportSlotHook>("ntdll.dll", "NtDeleteKey", reinterpret_cast<void*>(RefuseDeleteKey),
                                             &g_realDeleteKey))
{
    EXPECT_TRUE(hook_->active()) << "NtDeleteKey is not in this program's import table";
}

RefusedKeyDeletions::~RefusedKeyDeletions() = default;
