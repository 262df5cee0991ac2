#include "uninstall/deletion_worker.h"

#include <memory>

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
    const HWND window = task->window;
    const UINT progressMessage = task->progressMessage;
    auto report = std::make_unique<DeletionReport>();
    const KeptFile kept = KeptExecutable(folder);
    {
        ProgressCallback callback = [&](const std::wstring&, const std::wstring&) {
            ++handled;
            if (handled % kProgressEvery == 0)
                PostMessageW(window, progressMessage, static_cast<WPARAM>(total), handled);
        };
        *report = DeleteTreeIn(*folder.policy, folder.handle.get(), callback, &kept);
    }
    PostUntilAccepted(window, progressMessage, 100, 100);
    if (task->finishing)
        task->finishing();
    // The report goes with the message; the window owns it once it is posted.
    if (PostUntilAccepted(window, task->doneMessage, 0, reinterpret_cast<LPARAM>(report.get())))
        report.release();
    return 0;
}

bool StartDeletionWorker(const DeletionTask& task)
{
    std::unique_ptr<DeletionTask> owned(new DeletionTask(task));
    HANDLE worker = CreateThread(nullptr, 0, DeletionWorkerMain, owned.get(), 0, nullptr);
    if (!worker)
        return false;
    owned.release();     // the thread owns it now
    CloseHandle(worker); // detached: nobody waits for it
    return true;
}
