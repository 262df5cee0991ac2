#pragma once

#include <windows.h>

// The uninstall runs as a chain of these, each posted (never sent) by the step before.
constexpr UINT WM_UNINSTALL_CONFIRM = WM_USER + 101;
constexpr UINT WM_UNINSTALL_START = WM_USER + 102;
constexpr UINT WM_UNINSTALL_FINALIZE = WM_USER + 103; // lParam: the DeletionReport, which the window owns
constexpr UINT WM_UNINSTALL_PROGRESS = WM_USER + 104; // wParam: total files, lParam: files handled
constexpr UINT WM_UNINSTALL_DONE = WM_USER + 105;     // wParam: the outcome below, lParam: as with FINALIZE, or 0

// Whether everything the deletion could remove is gone. Only a complete
// uninstall removes the entry and arms the self-removal; after an incomplete
// one the user can run the uninstaller again once the game is closed, and
// also when every file went but the entry could not be removed.
constexpr WPARAM kUninstallComplete = 0;
constexpr WPARAM kUninstallIncomplete = 1;
constexpr WPARAM kUninstallEntryStayed = 2;
