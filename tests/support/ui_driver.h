#pragma once

#include <windows.h>

#include <string>

// The product as built, beside the test executables.
std::wstring ProductExecutable();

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
