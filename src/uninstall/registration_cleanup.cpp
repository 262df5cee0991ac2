#include "uninstall/registration_cleanup.h"

#include <windows.h>
#include <winternl.h>

#include <string>

#include "uninstall/side_file.h"
#include "uninstall/uninstall_key.h"
#include "win/owners.h"

extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE key);

namespace {

// The view a 32-bit installer writes its entry in, named so that a 64-bit
// build of this program would look at the same list.
constexpr REGSAM kView = KEY_WOW64_32KEY;
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE | kView;
// What a key needs to have its subkeys named and to be deleted itself.
constexpr REGSAM kRemoveAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | kView;

void DeleteNamedFile(HKEY entry, const wchar_t* valueName, const EntryPolicy& policy)
{
    std::wstring path;
    if (ReadStringValue(entry, valueName, path))
        DeleteSideFile(policy, path);
}

// The subkey name of parent itself, not what it links to.
OwnedKey OpenAsLink(HKEY parent, const std::wstring& name, REGSAM access)
{
    return OwnedKey(parent, name.c_str(), access, REG_OPTION_OPEN_LINK);
}

// Removes the subkey name of parent with everything in it, as far as it can.
// A registry link is opened as itself and removed as a link: deleting
// through it would delete the key it links to, outside the entry.
void RemoveKeyTree(HKEY parent, const std::wstring& name)
{
    OwnedKey key = OpenAsLink(parent, name, kRemoveAccess);
    if (!key.get())
        return;
    for (const std::wstring& subkey : SubkeyNames(key.get()))
        RemoveKeyTree(key.get(), subkey);
    // Refused while a subkey stays.
    NtDeleteKey(key.get());
}

} // namespace

EntryRemoval RemoveOwnEntry(const std::wstring& executable, const EntryPolicy& policy)
{
    // A path the system could not report in full would name another program.
    if (executable.empty())
        return EntryRemoval::NoneFound;
    OwnedKey uninstall(HKEY_LOCAL_MACHINE, kUninstallKey, kReadWrite);
    if (!uninstall.get())
        return EntryRemoval::NoneFound;
    for (const std::wstring& name : SubkeyNames(uninstall.get())) {
        OwnedKey entry(uninstall.get(), name.c_str(), kReadWrite);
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
        RemoveKeyTree(uninstall.get(), name);
        return OpenAsLink(uninstall.get(), name, KEY_READ | kView).get() ? EntryRemoval::Stayed : EntryRemoval::Removed;
    }
    return EntryRemoval::NoneFound;
}
