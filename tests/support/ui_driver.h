#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/program_in_job.h"
#include "uninstall/folder_identity.h"

// The product as built, beside the test executables.
std::wstring ProductExecutable();

// Copies the product into folder (which must exist) as uninstall.exe and
// returns the copy's path: the product deletes the folder it lies in, so it
// is only ever started as such a copy.
std::wstring CopyProductInto(const std::wstring& folder);

// Asks condition every 20 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Drives a real uninstaller process the way a user would: finds its window and
// message boxes, reads them and presses their buttons. It runs in a job of its
// own: WaitForEveryProcessItStarted() waits for the self-removal's interpreter
// too, and StartedNoProcess() shows, once it has ended, that it launched none.
class UninstallerProcess : public ProgramInJob {
public:
    // Starts the exe at exePath (a copy inside a test's own folder) from this
    // process's current folder, outside its own, as the system's list of programs does.
    explicit UninstallerProcess(const std::wstring& exePath);
    // Ends it, with whatever it started, and deletes the executable where it
    // was left waiting for the command after the exit that never came.
    ~UninstallerProcess();

    // Where the executable waits for the command after the exit, once its
    // folder is gone: beside that folder or in the Windows temp folder, by a
    // name of its own, known by what it is. Empty once the command has run.
    std::vector<std::wstring> WaitingExecutables() const;

    // Null when none appears within the time.
    HWND WaitForMainWindow(DWORD timeoutMs) const;
    // A visible message box of this process other than `previous`.
    HWND WaitForMessageBox(DWORD timeoutMs, HWND previous = nullptr) const;
    // Once started, as a user sees it: its window, then the first question;
    // null when either does not come in time.
    HWND WaitForQuestion(DWORD timeoutMs) const;
    // Presses OK on its last box: it must then end, with exit code 0.
    testing::AssertionResult EndsOnOk(HWND lastBox, DWORD timeoutMs) const;

private:
    std::wstring exe_;
    FileIdentity identity_{};
};

std::wstring MessageBoxText(HWND box);
std::wstring WindowCaption(HWND window);
// BM_CLICK on the box's button, as a mouse click would.
void PressButton(HWND box, int buttonId);
// Sends message as another program would; false when the window gave no
// answer in time, else true with the window's answer in result.
bool SendFromOutside(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
