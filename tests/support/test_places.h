#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// One registry value set for a while and then put back exactly as it was
// (or removed, when it did not exist), also when the test fails on the way.
class ScopedRegistryValue {
public:
    ScopedRegistryValue(HKEY root, const std::wstring& subkey, const wchar_t* name, const std::wstring& text,
                        DWORD type = REG_EXPAND_SZ, REGSAM view = 0);
    ~ScopedRegistryValue();
    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

private:
    HKEY root_;
    std::wstring subkey_;
    std::wstring name_;
    REGSAM view_;
    std::optional<std::pair<DWORD, std::vector<BYTE>>> old_;
};

// A shell folder of the current user (or, with common, of all users) pointed
// at folder through User Shell Folders. The system writes what it resolves
// into Shell Folders too, so both are put back.
class RedirectedShellFolder {
public:
    RedirectedShellFolder(const wchar_t* valueName, const std::wstring& folder, bool common = false);

private:
    ScopedRegistryValue userShellFolders_;
    ScopedRegistryValue shellFolders_;
};

// An account of this machine whose profile is folder, as the machine's
// profile list names it; removed again when it goes, or by a later program
// when this one is killed (its made-up SID carries this program's marks).
class TestProfileAccount {
public:
    explicit TestProfileAccount(const std::wstring& folder);
    ~TestProfileAccount();
    TestProfileAccount(const TestProfileAccount&) = delete;
    TestProfileAccount& operator=(const TestProfileAccount&) = delete;

private:
    std::wstring sid_;
};

// A drive letter of this prefix showing a test folder as a drive's root.
// Each Wine process reads its drive letters afresh about once a second, and
// until then names folders by a letter that has gone, a new folder that has
// taken the old one's number too: when it goes, it waits until every process
// has forgotten it, so that the folder's number is free only then.
class TestDrive {
public:
    TestDrive(char letter, const std::wstring& folder);
    ~TestDrive();
    TestDrive(const TestDrive&) = delete;
    TestDrive& operator=(const TestDrive&) = delete;

private:
    std::string link_;
    std::wstring folder_;
    wchar_t letter_;
};
