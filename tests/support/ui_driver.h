#pragma once

#include <windows.h>

#include <functional>
#include <string>

// The product as built, beside the test executables.
std::wstring ProductExecutable();

// Copies the product into folder (which must exist) as uninstall.exe and
// returns the copy's path: the product deletes the folder it lies in, so it
// is only ever started as such a copy.
std::wstring CopyProductInto(const std::wstring& folder);

// Asks condition every 20 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// After a program that could launch the self-removal has ended: waits until
// that removal (about a second after the exit, plus the interpreter's start)
// would surely have happened, had it been launched.
void WaitPastSelfRemovalMoment();

// Drives a real uninstaller process the way a user would: finds its window and
// message boxes, reads them and presses their buttons.
class UninstallerProcess {
public:
    // Starts the exe at exePath (a copy inside a test's own folder).
    explicit UninstallerProcess(const std::wstring& exePath);
    // A process still running is ended, so no test leaves one behind.
    ~UninstallerProcess();
    UninstallerProcess(const UninstallerProcess&) = delete;
    UninstallerProcess& operator=(const UninstallerProcess&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }

    // Null when none appears within the time.
    HWND WaitForMainWindow(DWORD timeoutMs) const;
    // A visible message box of this process other than `previous`.
    HWND WaitForMessageBox(DWORD timeoutMs, HWND previous = nullptr) const;
    // True when the process ended within the time; its exit code goes to exitCode.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode) const;

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

std::wstring MessageBoxText(HWND box);
std::wstring WindowCaption(HWND window);
// BM_CLICK on the box's button, as a mouse click would.
void PressButton(HWND box, int buttonId);
// Sends message as another program would; false when the window gave no
// answer in time, else true with the window's answer in result.
bool SendFromOutside(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
