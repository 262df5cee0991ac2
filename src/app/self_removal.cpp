#include "app/self_removal.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "uninstall/install_folder.h"
#include "win/owners.h"
#include "win/path_buffer.h"

namespace {

// Delayed expansion off, so that "!" in a name is only a character. Not
// forced: /f would take read-only off whatever a second name led del to.
constexpr wchar_t kCommandPrefix[] = L"/V:OFF /C ping 127.0.0.1 -n 2 >nul && del /q ";
// Microsoft documents /a:-l as "not reparse points": del passes every link by.
constexpr wchar_t kNoLinks[] = L"/a:-l ";

// The system folder, wherever Windows lies; empty when the system does not
// tell it. Never COMSPEC: an elevated process's environment comes from
// values the user may write.
std::wstring SystemFolder()
{
    wchar_t buffer[kPathBufferLength] = {};
    return PathInBuffer(buffer, GetSystemDirectoryW(buffer, kPathBufferLength));
}

// What the hidden command interpreter is started with.
struct SelfRemovalCommand {
    std::wstring interpreter;
    std::wstring parameters;
    std::wstring workingFolder;
};

// The command that waits about a second and then deletes the file at
// waitingExecutable, and nothing else: cmd.exe of the system folder (empty
// when the system does not tell that folder), handed a pattern that matches
// files only, never a folder, and where interpreterPassesLinksBy, no link.
SelfRemovalCommand BuildSelfRemovalCommand(const std::wstring& waitingExecutable, bool interpreterPassesLinksBy)
{
    SelfRemovalCommand command;
    // Its own folder, so that no folder being removed is its current folder.
    command.workingFolder = SystemFolder();
    if (command.workingFolder.empty() || waitingExecutable.empty())
        return command;
    command.interpreter = command.workingFolder + L"\\cmd.exe";
    // With its last letter a wildcard, the name is a pattern, which matches
    // files: a name that has become a folder, or a link to one, matches
    // nothing, where del given a folder deletes the files in it.
    std::wstring pattern = waitingExecutable;
    pattern.back() = L'?';
    command.parameters = kCommandPrefix;
    if (interpreterPassesLinksBy)
        command.parameters += kNoLinks;
    command.parameters += L'"' + pattern + L'"';
    return command;
}

} // namespace

void LaunchSelfRemoval(const InstallFolder& held)
{
    SelfRemovalCommand command = BuildSelfRemovalCommand(held.waitingExecutable, held.policy->interpreterPassesLinksBy);
    if (command.interpreter.empty())
        return;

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
    if (!ShellExecuteExW(&execute))
        return; // the executable waits where it is; its folder is gone

    // Idle interpreter, realtime uninstaller: this process is gone before the deletion starts.
    OwnedHandle interpreter(execute.hProcess);
    if (interpreter)
        SetPriorityClass(interpreter.get(), IDLE_PRIORITY_CLASS);
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHW, held.path.c_str(), nullptr);
}
