#include "uninstall/deletion_worker.h"

#include <memory>

#include "app/module_path.h"
#include "ui/messages.h"
#include "ui/ui_texts.h"
#include "ui/view_state.h"
#include "uninstall/folder_safety.h"
#include "uninstall/tree_walk.h"

namespace {

constexpr int kProgressEvery = 7;
constexpr DWORD kRetryDelayMs = 20;

// A full queue refuses a post. The last two must arrive, or the window waits
// for ever and nobody can close it; once the window is gone nobody waits.
void PostUntilAccepted(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    while (!PostMessageW(hwnd, message, wParam, lParam) && IsWindow(hwnd))
        Sleep(kRetryDelayMs);
}

} // namespace

DWORD WINAPI DeletionWorkerMain(LPVOID parameter)
{
    std::unique_ptr<DeletionTask> task(static_cast<DeletionTask*>(parameter));
    int total = CountFiles(task->folder);
    int handled = 0;
    HWND hwnd = task->view->hwnd;
    {
        ProgressCallback callback = [hwnd, &total, &handled](const std::wstring&) {
            ++handled;
            if (handled % kProgressEvery == 0)
                PostMessageW(hwnd, WM_UNINSTALL_PROGRESS, static_cast<WPARAM>(total), handled);
        };
        DeleteTree(task->folder, callback);
    }
    WPARAM outcome = HasLeftovers(task->folder, task->executable) ? kUninstallIncomplete : kUninstallComplete;
    PostUntilAccepted(hwnd, WM_UNINSTALL_PROGRESS, 100, 100);
    task->view->SetStatusText(kStatusFinalising);
    PostUntilAccepted(hwnd, WM_UNINSTALL_FINALIZE, outcome, 0);
    return 0;
}

WorkerStart StartDeletionWorker()
{
    std::wstring folder;
    std::wstring executable = GetModulePath(&folder);
    if (!IsSafeUninstallFolder(folder))
        return WorkerStart::Refused;
    std::unique_ptr<DeletionTask> task(new DeletionTask{folder, &g_view, executable});
    HANDLE worker = CreateThread(nullptr, 0, DeletionWorkerMain, task.get(), 0, nullptr);
    if (!worker)
        return WorkerStart::ThreadFailed;
    task.release();      // the thread owns it now
    CloseHandle(worker); // detached: nobody waits for it
    return WorkerStart::Started;
}
