#include "uninstall/deletion_worker.h"

#include <memory>

#include "ui/messages.h"
#include "ui/ui_texts.h"
#include "ui/view_state.h"
#include "uninstall/install_folder.h"
#include "uninstall/tree_walk.h"

namespace {

constexpr int kProgressEvery = 7;
constexpr DWORD kRetryDelayMs = 20;

// A full queue refuses a post. The last two must arrive, or the window waits
// for ever and nobody can close it; once the window is gone nobody waits.
bool PostUntilAccepted(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    while (!PostMessageW(hwnd, message, wParam, lParam)) {
        if (!IsWindow(hwnd))
            return false;
        Sleep(kRetryDelayMs);
    }
    return true;
}

} // namespace

DWORD WINAPI DeletionWorkerMain(LPVOID parameter)
{
    std::unique_ptr<DeletionTask> task(static_cast<DeletionTask*>(parameter));
    const InstallFolder& folder = *task->folder;
    int total = CountFilesIn(*folder.policy, folder.handle.get());
    int handled = 0;
    HWND hwnd = task->view->hwnd;
    auto report = std::make_unique<DeletionReport>();
    {
        ProgressCallback callback = [hwnd, &total, &handled](const std::wstring&, const std::wstring&) {
            ++handled;
            if (handled % kProgressEvery == 0)
                PostMessageW(hwnd, WM_UNINSTALL_PROGRESS, static_cast<WPARAM>(total), handled);
        };
        *report = DeleteTreeIn(*folder.policy, folder.handle.get(), callback, &folder.executableIdentity);
    }
    WPARAM outcome = report->filesLeft > 0 ? kUninstallIncomplete : kUninstallComplete;
    PostUntilAccepted(hwnd, WM_UNINSTALL_PROGRESS, 100, 100);
    task->view->SetStatusText(kStatusFinalising);
    // The report goes with the message; the window owns it once it is posted.
    if (PostUntilAccepted(hwnd, WM_UNINSTALL_FINALIZE, outcome, reinterpret_cast<LPARAM>(report.get())))
        report.release();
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
