#include "support/ui_driver.h"

#include "support/test_support.h"
#include "uninstall/nt_files.h"

namespace {

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    HWND except;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (owner == search->processId && window != search->except && IsWindowVisible(window) &&
        lstrcmpW(className, search->className) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForWindow(DWORD processId, const wchar_t* className, HWND except, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited <= timeoutMs; waited += 20) {
        WindowSearch search{processId, className, except, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        Sleep(20);
    }
    return nullptr;
}

} // namespace

UninstallerProcess::UninstallerProcess(const std::wstring& exePath) : ProgramInJob(exePath), exe_(exePath)
{
    OwnedHandle exe = OpenByPath(exePath, FILE_READ_ATTRIBUTES);
    EXPECT_TRUE(exe && PlatformEntryPolicy().identityOf(exe.get(), &identity_)) << Utf8(exePath);
}

UninstallerProcess::~UninstallerProcess()
{
    End();
    for (const std::wstring& waiting : WaitingExecutables())
        DeleteFileW(waiting.c_str());
}

std::vector<std::wstring> UninstallerProcess::WaitingExecutables() const
{
    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring folder = exe_.substr(0, exe_.rfind(L'\\'));
    const std::wstring pattern = exe_.substr(exe_.rfind(L'\\') + 1) + L".*.removing";
    std::vector<std::wstring> found;
    for (const std::wstring& room : {folder.substr(0, folder.rfind(L'\\')), std::wstring(windows) + L"\\Temp"}) {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((room + L"\\" + pattern).c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            std::wstring path = room + L"\\" + entry.cFileName;
            OwnedHandle waiting = OpenByPath(path, FILE_READ_ATTRIBUTES);
            FileIdentity identity{};
            if (waiting && PlatformEntryPolicy().identityOf(waiting.get(), &identity) && identity == identity_)
                found.push_back(path);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    return found;
}

std::wstring ProductExecutable() { return ExecutableFolder() + L"\\uninstall.exe"; }

std::wstring CopyProductInto(const std::wstring& folder) { return CopyProgramInto(folder, L"uninstall.exe"); }

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    for (DWORD waited = 0;; waited += 20) {
        if (condition())
            return true;
        if (waited >= timeoutMs)
            return false;
        Sleep(20);
    }
}

HWND UninstallerProcess::WaitForQuestion(DWORD timeoutMs) const
{
    if (!started() || !WaitForMainWindow(timeoutMs))
        return nullptr;
    return WaitForMessageBox(timeoutMs);
}

testing::AssertionResult UninstallerProcess::EndsOnOk(HWND lastBox, DWORD timeoutMs) const
{
    PressButton(lastBox, IDOK);
    DWORD exitCode = 1;
    if (!WaitForExit(timeoutMs, &exitCode))
        return testing::AssertionFailure() << "still running after its last box";
    if (exitCode != 0)
        return testing::AssertionFailure() << "ended with exit code " << exitCode;
    return testing::AssertionSuccess();
}

HWND UninstallerProcess::WaitForMainWindow(DWORD timeoutMs) const
{
    return WaitForWindow(id(), L"UNINSTALL", nullptr, timeoutMs);
}

HWND UninstallerProcess::WaitForMessageBox(DWORD timeoutMs, HWND previous) const
{
    return WaitForWindow(id(), L"#32770", previous, timeoutMs);
}

std::wstring MessageBoxText(HWND box)
{
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return text;
}

std::wstring WindowCaption(HWND window)
{
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

void PressButton(HWND box, int buttonId) { SendMessageW(GetDlgItem(box, buttonId), BM_CLICK, 0, 0); }

bool SendFromOutside(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &answer))
        return false;
    *result = static_cast<LRESULT>(answer);
    return true;
}
