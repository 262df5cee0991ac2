#include <windows.h>

#include "app/message_loop.h"
#include "app/self_removal.h"
#include "res/resource_ids.h"
#include "ui/main_window.h"
#include "ui/painting.h"
#include "ui/view_state.h"
#include "uninstall/install_folder.h"
#include "uninstall/protected_folders.h"
#include "win/owners.h"

namespace {

constexpr int kTitleLength = 100;

} // namespace

wchar_t g_windowTitle[kTitleLength] = {};
wchar_t g_windowClassName[kTitleLength] = {};

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // Before anything is shown: whatever the folder's path leads to later,
    // the uninstall acts on the folder that holds this very executable now.
    InstallFolder installFolder; // held for the whole run on purpose
    HoldInstallFolder(&installFolder);
    // Listed while the window opens and the question is up: the check after OK need not wait for it.
    BackgroundProtectedFolders protectedFolders(*installFolder.policy);
    SetProcessDPIAware();
    g_view.instance = instance;
    g_view.installFolder = &installFolder;
    g_view.protectedFolders = &protectedFolders;

    GdiplusSession gdiplus;

    LoadStringW(instance, IDS_WINDOW_TITLE, g_windowTitle, kTitleLength);
    LoadStringW(instance, IDS_WINDOW_CLASS, g_windowClassName, kTitleLength);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = g_windowClassName;
    RegisterClassExW(&windowClass);

    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    int x = (screenWidth - kLayoutWidth) / 2;
    int y = (screenHeight - kLayoutHeight) / 2;
    HWND hwnd = CreateWindowExW(0, g_windowClassName, g_windowTitle, WS_POPUP | WS_SYSMENU, x, y, kLayoutWidth,
                                kLayoutHeight, nullptr, nullptr, instance, nullptr);
    if (!hwnd)
        return 0;
    g_view.hwnd = hwnd;

    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));

    int exitCode = RunMessageLoop(accelerators);
    // The window's painting lets its GDI+ objects go with the window, which
    // must go before GDI+ does, also when the queue could not be read.
    if (IsWindow(hwnd))
        DestroyWindow(hwnd);

    // Before the self-removal, which ends the process's last work.
    gdiplus.End();
    if (g_selfRemovalArmed)
        LaunchSelfRemoval(installFolder);
    return exitCode;
}
