#include "uninstall/registration_cleanup.h"

#include <windows.h>

#include <string>

#include "win/module_path.h"
#include "win/owners.h"
#include "win/path_buffer.h"
#include "app/self_removal.h"
#include "ui/messages.h"
#include "ui/ui_texts.h"
#include "ui/view_state.h"
#include "uninstall/side_file.h"
#include "uninstall/uninstall_key.h"

namespace {

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;

// A side file's path as the installer meant it: a string as stored, an
// expandable string with its environment references filled in. Values of
// any other type name no file.
bool ReadSideFilePath(HKEY entry, const wchar_t* valueName, std::wstring& path)
{
    DWORD type = REG_NONE;
    if (!ReadTextValue(entry, valueName, path, &type))
        return false;
    if (type == REG_SZ)
        return true;
    if (type != REG_EXPAND_SZ)
        return false;
    // The length it gives counts the terminating NUL.
    wchar_t expanded[kPathBufferLength] = {};
    DWORD length = ExpandEnvironmentStringsW(path.c_str(), expanded, kPathBufferLength);
    path = PathInBuffer(expanded, length > 0 ? length - 1 : 0);
    return !path.empty();
}

void DeleteNamedFile(HKEY entry, const wchar_t* valueName)
{
    std::wstring path;
    if (ReadSideFilePath(entry, valueName, path))
        DeleteSideFile(PlatformEntryPolicy(), path);
}

// Removes the first entry whose UninstallString is the running executable.
void RemoveOwnEntry()
{
    // A path the system could not report in full would name another program.
    const std::wstring executable = GetModulePath();
    if (executable.empty())
        return;
    OwnedKey uninstall(HKEY_LOCAL_MACHINE, kUninstallKey, kReadWrite);
    if (!uninstall.get())
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kPathBufferLength] = {};
        DWORD nameLength = kPathBufferLength;
        if (RegEnumKeyExW(uninstall.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return;
        OwnedKey entry(uninstall.get(), name, kReadWrite);
        if (!entry.get())
            continue;
        std::wstring uninstallString;
        if (!ReadTextValue(entry.get(), L"UninstallString", uninstallString))
            continue;
        if (!EqualIgnoringAsciiCase(uninstallString, executable))
            continue;
        DeleteNamedFile(entry.get(), L"local_ini_path");
        DeleteNamedFile(entry.get(), L"shortcut_path");
        entry.Close();
        RegDeleteKeyW(uninstall.get(), name);
        return; // at most one entry is ever removed
    }
}

} // namespace

void FinalizeUninstall()
{
    // First, so that the folder goes at exit whatever happens to the entry.
    g_selfRemovalArmed = true;
    RemoveOwnEntry();
    g_view.SetStatusText(kStatusDone);
    PostMessageW(g_view.hwnd, WM_UNINSTALL_DONE, kUninstallComplete, 0);
}
