#include "uninstall/deletion_worker.h"

#include <memory>

#include "ui/messages.h"
#include "ui/ui_texts.h"
#include "ui/view_state.h"
#include "uninstall/install_folder.h"
#include "uninstall/tree_walk.h"

DeletionReport g_lastDeletion;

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
    const InstallFolder& folder = *task->folder;
    int total = CountFilesIn(folder.handle.get());
    DeletionReport report;
    int handled = 0;
    HWND hwnd = task->view->hwnd;
    {
        ProgressCallback callback = [hwnd, &total, &handled](const std::wstring&) {
            ++handled;
            if (handled % kProgressEvery == 0)
                PostMessageW(hwnd, WM_UNINSTALL_PROGRESS, static_cast<WPARAM>(total), handled);
        };
        report = DeleteTreeIn(folder.handle.get(), folder.path, callback, &folder.executableIdentity);
    }
    WPARAM outcome = report.filesLeft > 0 ? kUninstallIncomplete : kUninstallComplete;
    g_lastDeletion = report;
    PostUntilAccepted(hwnd, WM_UNINSTALL_PROGRESS, 100, 100);
    task->view->SetStatusText(kStatusFinalising);
    PostUntilAccepted(hwnd, WM_UNINSTALL_FINALIZE, outcome, 0);
    return 0;
}

WorkerStart StartDeletionWorker()
{
    std::unique_ptr<DeletionTask> task(new DeletionTask{&g_installFolder, &g_view});
    HANDLE worker = CreateThread(nullptr, 0, DeletionWorkerMain, task.get(), 0, nullptr);
    if (!worker)
        return WorkerStart::ThreadFailed;
    task.release();      // the thread owns it now
    CloseHandle(worker); // detached: nobody waits for it
    return WorkerStart::Started;
}
