#pragma once

#include <windows.h>

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Set by the window once the uninstall is complete; lets the self-removal
// run at exit. Main (UI) thread only.
extern bool g_selfRemovalArmed;
