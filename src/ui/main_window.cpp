#include "ui/main_window.h"

#include <memory>

#include "res/resource_ids.h"
#include "ui/box_texts.h"
#include "ui/messages.h"
#include "ui/painting.h"
#include "ui/ui_texts.h"
#include "ui/view_state.h"
#include "uninstall/deletion_worker.h"
#include "uninstall/emptied_folder.h"
#include "uninstall/folder_safety.h"
#include "uninstall/install_folder.h"
#include "uninstall/installed_programs.h"
#include "uninstall/protected_folders.h"
#include "uninstall/registration_cleanup.h"
#include "uninstall/running_programs.h"

bool g_selfRemovalArmed = false;

namespace {

// UI thread: from the worker's start until its outcome arrives.
bool g_deletionRunning = false;

LRESULT OnCreate(HWND hwnd)
{
    OnCreatePainting(hwnd);
    // g_view.hwnd is not set yet while the window is being created.
    PostMessageW(hwnd, WM_UNINSTALL_CONFIRM, 0, 0);
    return 0;
}

LRESULT OnCommand(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case CMD_ABOUT:
        return 0;
    case CMD_EXIT:
        DestroyWindow(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, WM_COMMAND, wParam, lParam);
    }
}

LRESULT OnConfirm()
{
    // Only OK is consent: Cancel, and a box that could not be shown (0), change nothing.
    if (MessageBoxW(g_view.hwnd, kConfirmText, L"", MB_OKCANCEL) != IDOK) {
        DestroyWindow(g_view.hwnd);
        return 0;
    }
    g_view.SetStatusText(kStatusUninstalling);
    PostMessageW(g_view.hwnd, WM_UNINSTALL_START, 0, 0);
    return 0;
}

// Nothing has been touched yet: says so and ends the program.
LRESULT EndWithBox(const std::wstring& text)
{
    MessageBoxW(g_view.hwnd, text.c_str(), L"", MB_OK);
    DestroyWindow(g_view.hwnd);
    return 0;
}

// Whether the uninstall goes on with programs running from the game folder:
// while some run, the user closes them and tries again, goes on without them
// (their files stay), or leaves; a box that could not be shown leaves too.
bool MayGoOnWhileProgramsRun()
{
    for (;;) {
        std::vector<std::wstring> running = FindProgramsRunningFrom(*g_view.installFolder);
        if (running.empty())
            return true;
        int answer = MessageBoxW(g_view.hwnd, RunningProgramsBoxText(running).c_str(), L"", MB_CANCELTRYCONTINUE);
        if (answer == IDCONTINUE)
            return true;
        if (answer != IDTRYAGAIN)
            return false;
    }
}

// The folders no installation folder may be or hold, with those above them:
// looked at while the question was up, or now when nobody started that.
FolderChains ProtectedChainsNow(const InstallFolder& folder)
{
    return g_view.protectedFolders ? g_view.protectedFolders->Chains() : ProtectedFolderChains(*folder.policy);
}

LRESULT OnStart()
{
    // Asked of the folder held since start-up, whatever its path leads to by now.
    const InstallFolder* folder = g_view.installFolder;
    if (!folder || !folder->handle || !IsSafeUninstallFolder(*folder, folder->path, ProtectedChainsNow(*folder)))
        return EndWithBox(kRefusalText);
    std::vector<std::wstring> others = FindOtherInstalledPrograms(*folder);
    if (!others.empty())
        return EndWithBox(OtherProgramsBoxText(others));
    if (!MayGoOnWhileProgramsRun()) {
        DestroyWindow(g_view.hwnd);
        return 0;
    }
    if (!StartDeletionWorker({folder, g_view.hwnd, WM_UNINSTALL_PROGRESS, WM_UNINSTALL_FINALIZE,
                              [] { g_view.SetStatusText(kStatusFinalising); }}))
        return EndWithBox(kWorkerFailedText);
    // Ending the session halfway would leave a broken game that is still not uninstalled.
    g_deletionRunning = true;
    ShutdownBlockReasonCreate(g_view.hwnd, kStatusUninstalling);
    return 0;
}

LRESULT OnQueryEndSession() { return g_deletionRunning ? FALSE : TRUE; }

// What the deletion left, handed over with its messages, which the window
// then owns; empty when none came.
std::unique_ptr<DeletionReport> TakeReport(LPARAM lParam)
{
    return std::unique_ptr<DeletionReport>(reinterpret_cast<DeletionReport*>(lParam));
}

// What stays in the held folder now, just before the entry goes: what
// appears after this is the one race left.
void RecountWhatStays(const InstallFolder& folder, DeletionReport& report)
{
    if (report.filesLeft == 0 && folder.handle) {
        const KeptFile kept = KeptExecutable(folder);
        report = WhatStaysIn(folder, &kept);
    }
}

// The deletion has ended, and its report has come with this message. Only
// when nothing stays but the uninstaller does this program's entry go, with
// its side files, and then the emptied folder; otherwise the entry, its side
// files and the uninstaller stay, so that the user can run it again once the
// launcher and the game are closed. An entry that cannot be removed, and a
// folder that will not go, leave the run incomplete too.
LRESULT OnFinalize(LPARAM lParam)
{
    g_deletionRunning = false;
    ShutdownBlockReasonDestroy(g_view.hwnd);
    std::unique_ptr<DeletionReport> report = TakeReport(lParam);
    InstallFolder* folder = g_view.installFolder;
    if (report && folder)
        RecountWhatStays(*folder, *report);
    const bool filesGone = report && report->filesLeft == 0 && folder;
    const bool entryGone = filesGone && RemoveOwnEntry(folder->executable, *folder->policy) != EntryRemoval::Stayed;
    bool complete = entryGone;
    if (entryGone) {
        FolderRemoval removal = RemoveEmptiedFolder(*folder, ProtectedChainsNow(*folder));
        if (removal == FolderRemoval::Stayed)
            *report = DeletionReport{1, {kTheFolderItself}, false};
        complete = removal != FolderRemoval::Stayed;
        g_selfRemovalArmed = removal == FolderRemoval::Removed;
    }
    if (!complete) {
        g_view.SetStatusText(kStatusIncomplete);
        PostMessageW(g_view.hwnd, WM_UNINSTALL_DONE,
                     filesGone && !entryGone ? kUninstallEntryStayed : kUninstallIncomplete,
                     reinterpret_cast<LPARAM>(report.release()));
        return 0;
    }
    g_view.SetStatusText(kStatusDone);
    PostMessageW(g_view.hwnd, WM_UNINSTALL_DONE, kUninstallComplete, 0);
    return 0;
}

LRESULT OnDone(WPARAM outcome, LPARAM lParam)
{
    std::unique_ptr<DeletionReport> report = TakeReport(lParam);
    std::wstring text = kDoneText;
    if (outcome == kUninstallEntryStayed)
        text = kEntryStayedText; // no file is in use: only the entry could not go
    else if (outcome != kUninstallComplete)
        text = IncompleteBoxText(report ? *report : DeletionReport{});
    MessageBoxW(g_view.hwnd, text.c_str(), L"", MB_OK);
    DestroyWindow(g_view.hwnd);
    return 0;
}

LRESULT OnDestroy()
{
    OnDestroyPainting();
    PostQuitMessage(0);
    return 0;
}

} // namespace

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate(hwnd);
    case WM_SIZE:
        OnSizePainting(hwnd, lParam);
        return 0;
    case WM_PAINT:
        OnPaint(hwnd);
        return 0;
    case WM_CLOSE:
        return 0; // the user cannot close the window: the sequence always runs to its end
    case WM_COMMAND:
        return OnCommand(hwnd, wParam, lParam);
    case WM_UNINSTALL_CONFIRM:
        return OnConfirm();
    case WM_UNINSTALL_START:
        return OnStart();
    case WM_QUERYENDSESSION:
        return OnQueryEndSession();
    case WM_UNINSTALL_PROGRESS:
        g_view.SetProgressPercent(static_cast<unsigned>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_UNINSTALL_FINALIZE:
        return OnFinalize(lParam);
    case WM_UNINSTALL_DONE:
        return OnDone(wParam, lParam);
    case WM_DESTROY:
        return OnDestroy();
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
