#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class ImportSlotHook;
class NamedEvent;
class ProgramInJob;

constexpr wchar_t kUninstallKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The system's lists of installed programs: the machine's in its 32-bit view
// (the one the finalisation looks in) and its 64-bit view, and the user's.
enum class UninstallList { Machine32, Machine64, User };

// A subkey of one of those lists (by default the machine's 32-bit view, as
// the product sees it) owned by one test; removed with everything in it when
// it goes. Its name carries this program's marks (see leftovers.h), so that
// the entry of a killed test goes with RemoveLeftoverUninstallEntries.
class TestUninstallEntry {
public:
    explicit TestUninstallEntry(UninstallList list = UninstallList::Machine32);
    // An entry that is itself a registry link to the key at the native path
    // target; only ever to a throwaway key of the test.
    TestUninstallEntry(UninstallList list, const std::wstring& linkTarget);
    ~TestUninstallEntry();
    TestUninstallEntry(const TestUninstallEntry&) = delete;
    TestUninstallEntry& operator=(const TestUninstallEntry&) = delete;

    const std::wstring& name() const { return name_; }
    // Stores text and its terminator as a value of the given string type.
    void SetString(const wchar_t* valueName, const std::wstring& text, DWORD type = REG_SZ);
    // Stores bytes exactly as given: no terminator is added.
    void SetBytes(const wchar_t* valueName, const std::vector<BYTE>& bytes, DWORD type = REG_SZ);
    void AddSubkey(const wchar_t* subkeyName);
    // A subkey that is a registry link to the key at the native path target
    // (see ScratchKey::NativePath); only ever to a throwaway key of the test.
    void AddLink(const wchar_t* subkeyName, const std::wstring& target);
    // A subkey whose name holds a NUL after visiblePart, which no call can
    // open by the name it lists (as tools that hide keys make them).
    void AddSubkeyNoNameReaches(const std::wstring& visiblePart);
    bool Exists() const;

private:
    HKEY root_;
    REGSAM view_;
    std::wstring name_;
};

// A key of the rig's own under the current user, removed with everything in
// it when it goes (by a later program when this one is killed).
class ScratchKey {
public:
    ScratchKey();
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    // Beneath the current user's root.
    const std::wstring& path() const { return path_; }
    HKEY get() const { return key_; }
    // The key's name for the object manager, which a registry link holds.
    std::wstring NativePath() const;
    void AddSubkey(const wchar_t* subkeyName);
    bool Exists(const std::wstring& subkey = L"") const;

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

// Another process adding entries to the current user's list of installed
// programs and removing them again, over and over, while one lives
// (registry_churner.exe). Their names sort before those of TestUninstallEntry,
// so every removal shifts the later entries of a walk by index.
class RegistryChurn {
public:
    // Returns once the first entries have come and gone.
    explicit RegistryChurn(int entries);
    ~RegistryChurn();
    RegistryChurn(const RegistryChurn&) = delete;
    RegistryChurn& operator=(const RegistryChurn&) = delete;

    bool churning() const { return churning_; }

private:
    std::unique_ptr<NamedEvent> started_;
    std::unique_ptr<NamedEvent> stop_;
    std::unique_ptr<ProgramInJob> churner_;
    bool churning_ = false;
};

// Removes the entries that tests of programs that have ended left in the lists.
// A removal makes a walk of the list by index skip an entry, so only tests that
// take turns with every other test adding or removing entries call it; the
// first TestUninstallEntry of a program does.
void RemoveLeftoverUninstallEntries();

// The subkeys of the machine's 32-bit uninstall list in the order the registry enumerates them.
std::vector<std::wstring> UninstallSubkeysInOrder();

// While one lives, this program's deletions of registry keys (as the
// finalisation removes its entry) are refused with access denied, as a key
// whose rights forbid it would be. Made before the call that deletes starts.
class RefusedKeyDeletions {
public:
    RefusedKeyDeletions();
    ~RefusedKeyDeletions();
    RefusedKeyDeletions(const RefusedKeyDeletions&) = delete;
    RefusedKeyDeletions& operator=(const RefusedKeyDeletions&) = delete;

private:
    std::unique_ptr<ImportSlotHook> hook_;
};
