#include "uninstall/registration_cleanup.h"

#include <windows.h>

#include <string>

#include "uninstall/side_file.h"
#include "uninstall/uninstall_key.h"
#include "win/owners.h"
#include "win/path_buffer.h"

namespace {

// The view a 32-bit installer writes its entry in, named so that a 64-bit
// build of this program would look at the same list.
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE | KEY_WOW64_32KEY;

void DeleteNamedFile(HKEY entry, const wchar_t* valueName, const EntryPolicy& policy)
{
    std::wstring path;
    if (ReadStringValue(entry, valueName, path))
        DeleteSideFile(policy, path);
}

bool Exists(HKEY parent, const wchar_t* name) { return OwnedKey(parent, name, KEY_READ | KEY_WOW64_32KEY).get(); }

} // namespace

EntryRemoval RemoveOwnEntry(const std::wstring& executable, const EntryPolicy& policy)
{
    // A path the system could not report in full would name another program.
    if (executable.empty())
        return EntryRemoval::NoneFound;
    OwnedKey uninstall(HKEY_LOCAL_MACHINE, kUninstallKey, kReadWrite);
    if (!uninstall.get())
        return EntryRemoval::NoneFound;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kPathBufferLength] = {};
        DWORD nameLength = kPathBufferLength;
        if (RegEnumKeyExW(uninstall.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return EntryRemoval::NoneFound;
        OwnedKey entry(uninstall.get(), name, kReadWrite);
        if (!entry.get())
            continue;
        std::wstring uninstallString;
        if (!ReadTextValue(entry.get(), L"UninstallString", uninstallString) ||
            !EqualIgnoringAsciiCase(uninstallString, executable))
            continue;
        DeleteNamedFile(entry.get(), L"local_ini_path", policy);
        DeleteNamedFile(entry.get(), L"shortcut_path", policy);
        entry.Close();
        // At most one entry is ever removed, and it goes whole.
        RegDeleteTreeW(uninstall.get(), name);
        return Exists(uninstall.get(), name) ? EntryRemoval::Stayed : EntryRemoval::Removed;
    }
}
