#include "support/leftovers.h"

#include <knownfolders.h>
#include <winternl.h>

#include <atomic>
#include <optional>
#include <vector>

#include "support/test_support.h"
#include "support/known_folders.h"

extern "C" NTSTATUS NTAPI NtOpenKeyEx(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG options);
extern "C" NTSTATUS NTAPI NtEnumerateKey(HANDLE key, ULONG index, int informationClass, PVOID information, ULONG length,
                                         PULONG resultLength);
extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE key);

namespace {

constexpr int kKeyBasicInformation = 0;
constexpr ULONG kObjectOpenLink = 0x100; // OBJ_OPENLINK

// The subkey name (any characters) of parent itself, not what it links to; null when it cannot be opened.
HANDLE OpenKeyItself(HANDLE parent, const std::wstring& name)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE | kObjectOpenLink, parent, nullptr);
    HANDLE key = nullptr;
    return NT_SUCCESS(NtOpenKeyEx(&key, DELETE | KEY_ENUMERATE_SUB_KEYS, &attributes, 0)) ? key : nullptr;
}

void RemoveOpenedKeyTree(HANDLE key)
{
    std::vector<std::wstring> subkeys;
    alignas(8) BYTE buffer[2048];
    ULONG length = 0;
    for (ULONG index = 0; NT_SUCCESS(NtEnumerateKey(key, index, kKeyBasicInformation, buffer, sizeof(buffer), &length));
         ++index) {
        // KEY_BASIC_INFORMATION: last write time, title index, name length in bytes, name.
        ULONG nameBytes = *reinterpret_cast<ULONG*>(buffer + 12);
        subkeys.emplace_back(reinterpret_cast<wchar_t*>(buffer + 16), nameBytes / sizeof(wchar_t));
    }
    for (const std::wstring& subkey : subkeys) {
        if (HANDLE child = OpenKeyItself(key, subkey)) {
            RemoveOpenedKeyTree(child);
            CloseHandle(child);
        }
    }
    NtDeleteKey(key);
}

struct Owner {
    DWORD id;
    ULONGLONG started;
};

std::optional<ULONGLONG> StartOf(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return std::nullopt;
    return static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

// The owner that the marks after prefix name; none when name is not built as RigName builds it.
std::optional<Owner> OwnerNamed(const std::wstring& name, const std::wstring& prefix)
{
    if (name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    ULONGLONG parts[4] = {};
    size_t at = prefix.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && (at >= name.size() || name[at++] != L'-'))
            return std::nullopt;
        size_t digits = 0;
        for (; at < name.size() && name[at] >= L'0' && name[at] <= L'9' && digits < 10; ++at, ++digits)
            parts[i] = parts[i] * 10 + (name[at] - L'0');
        if (digits == 0 || parts[i] > 0xFFFFFFFF)
            return std::nullopt;
    }
    if (at < name.size() && name[at] != L' ' && name[at] != L'.')
        return std::nullopt;
    return Owner{static_cast<DWORD>(parts[0]), parts[1] << 32 | parts[2]};
}

// Ended: no process has the id any more, the one that has it started at
// another moment (ids are used again), or it has ended but is still held open.
bool HasEnded(const Owner& owner)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, owner.id);
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER; // any other refusal leaves it open
    std::optional<ULONGLONG> started = StartOf(process);
    bool ended = started && (*started != owner.started || WaitForSingleObject(process, 0) == WAIT_OBJECT_0);
    CloseHandle(process);
    return ended;
}

} // namespace

std::wstring RigName(const std::wstring& prefix, HANDLE process)
{
    static std::atomic<int> counter{0};
    ULONGLONG started = StartOf(process).value_or(0);
    return prefix + std::to_wstring(GetProcessId(process)) + L"-" + std::to_wstring(started >> 32) + L"-" +
           std::to_wstring(started & 0xFFFFFFFF) + L"-" + std::to_wstring(++counter);
}

bool IsLeftover(const std::wstring& name, const std::wstring& prefix)
{
    std::optional<Owner> owner = OwnerNamed(name, prefix);
    return owner && HasEnded(*owner);
}

void RemoveLeftoversIn(const std::wstring& folder, const std::wstring& prefix)
{
    std::vector<std::wstring> leftovers;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (IsLeftover(entry.cFileName, prefix))
            leftovers.push_back(folder + L"\\" + entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    for (const std::wstring& leftover : leftovers)
        RemoveTreeOnDriveC(leftover);
}

void RemoveKeyTreeOfTest(HKEY parent, const std::wstring& name)
{
    if (HANDLE key = OpenKeyItself(parent, name)) {
        RemoveOpenedKeyTree(key);
        CloseHandle(key);
    }
}

void RemoveLeftoverSubkeys(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& prefix)
{
    HKEY parent = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS)
        return;
    // Named first and removed after: a removal while enumerating by index would skip the next subkey.
    std::vector<std::wstring> leftovers;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        LONG listed = RegEnumKeyExW(parent, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (listed == ERROR_MORE_DATA)
            continue; // longer than any name of the rig
        if (listed != ERROR_SUCCESS)
            break;
        if (IsLeftover(name, prefix))
            leftovers.push_back(name);
    }
    for (const std::wstring& leftover : leftovers)
        RemoveKeyTreeOfTest(parent, leftover);
    RegCloseKey(parent);
}

void RemoveLeftoversOfEndedPrograms()
{
    RemoveLeftoverSubkeys(HKEY_CURRENT_USER, kRigKeyPath, 0, kRigPrefix);
    // TempFolders and the Unix programs' status files.
    RemoveLeftoversIn(TestRoot(), kRigPrefix);
    // Game folders that tests make where installers put them, and side files below the Windows folder.
    for (REFKNOWNFOLDERID place : {FOLDERID_ProgramData, FOLDERID_Documents, FOLDERID_RoamingAppData, FOLDERID_Public,
                                   FOLDERID_SavedGames, FOLDERID_ProgramFilesX86}) {
        std::wstring folder = KnownFolderPath(place);
        if (!folder.empty())
            RemoveLeftoversIn(folder, kRigPrefix);
    }
    wchar_t native[MAX_PATH] = {};
    DWORD length = ExpandEnvironmentStringsW(L"%ProgramW6432%", native, MAX_PATH);
    if (length > 0 && length <= MAX_PATH && native[0] != L'%')
        RemoveLeftoversIn(native, kRigPrefix);
    wchar_t windows[MAX_PATH] = {};
    if (GetSystemWindowsDirectoryW(windows, MAX_PATH))
        RemoveLeftoversIn(std::wstring(windows) + L"\\temp", kRigPrefix);
}
