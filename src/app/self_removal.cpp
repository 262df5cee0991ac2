#include "app/self_removal.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "win/owners.h"
#include "win/path_buffer.h"
#include "uninstall/folder_safety.h"
#include "uninstall/install_folder.h"

namespace {

// Delayed expansion off, so that "!" in a name is only a character. Neither
// command recurses: whatever is put into the folder meanwhile, a link above
// all, can at most keep it from going.
constexpr wchar_t kCommandPrefix[] = L"/V:OFF /C ping 127.0.0.1 -n 2 >nul && del /f /q /a ";

// COMSPEC, or empty when it is unset, empty or longer than the buffer.
std::wstring ReadComspec()
{
    wchar_t buffer[kPathBufferLength] = {};
    return PathInBuffer(buffer, GetEnvironmentVariableW(L"COMSPEC", buffer, kPathBufferLength));
}

// cmd.exe in the system folder, wherever Windows lies; empty when the system
// does not tell its folder.
std::wstring SystemInterpreter()
{
    wchar_t buffer[kPathBufferLength] = {};
    std::wstring folder = PathInBuffer(buffer, GetSystemDirectoryW(buffer, kPathBufferLength));
    return folder.empty() ? folder : folder + L"\\cmd.exe";
}

} // namespace

SelfRemovalCommand BuildSelfRemovalCommand(const std::wstring& folder, const std::wstring& executable,
                                           const std::wstring& comspec)
{
    SelfRemovalCommand command;
    command.interpreter = comspec.empty() ? SystemInterpreter() : comspec;
    command.parameters = kCommandPrefix;
    command.parameters += L'"' + executable + L"\" && rmdir \"" + folder + L'"';
    // Its own folder, so that the folder being removed is no process's current folder.
    size_t lastSeparator = command.interpreter.find_last_of(L"/\\");
    command.workingFolder =
        lastSeparator == std::wstring::npos ? command.interpreter : command.interpreter.substr(0, lastSeparator);
    return command;
}

bool CanRemoveFolderAtExit(const InstallFolder& folder)
{
    // The interpreter expands % even between quotation marks: such a name
    // could reach del or rmdir as another file or folder.
    if (!folder.handle || folder.executable.find(L'%') != std::wstring::npos)
        return false;
    return IsSafeUninstallFolder(folder.handle.get(), folder.path) && HoldsOnlyTheExecutable(folder);
}

void LaunchSelfRemoval(const InstallFolder& held)
{
    if (!CanRemoveFolderAtExit(held))
        return;
    const std::wstring& folder = held.path;
    std::wstring comspec = ReadComspec();
    if (comspec.empty() && SystemInterpreter().empty())
        return;
    // Deleted by a name of its own, the command reaches no namesake elsewhere
    // if a link takes the folder's place before it runs.
    FileIdentity asideIdentity;
    std::wstring aside = SetExecutableAside(held, &asideIdentity);
    if (aside.empty())
        return;
    SelfRemovalCommand command = BuildSelfRemovalCommand(folder, aside, comspec);

    // ShellExecuteExW may hand the work to shell extensions, which need COM.
    ComApartment com;
    SHELLEXECUTEINFOW execute = {};
    execute.cbSize = sizeof(execute);
    // No system error box when the interpreter cannot be started: the window is gone, and nobody could answer it.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = L"Open";
    execute.lpFile = command.interpreter.c_str();
    execute.lpParameters = command.parameters.c_str();
    execute.lpDirectory = command.workingFolder.c_str();
    execute.nShow = SW_HIDE;
    if (!ShellExecuteExW(&execute)) {
        PutExecutableBack(held, aside, asideIdentity);
        return;
    }

    // Idle interpreter, realtime uninstaller: this process is gone before the removal starts.
    if (execute.hProcess) {
        SetPriorityClass(execute.hProcess, IDLE_PRIORITY_CLASS);
        CloseHandle(execute.hProcess);
    }
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHW, folder.c_str(), nullptr);
}
