#include "uninstall/deletion_worker.h"

#include <memory>

#include "uninstall/install_folder.h"
#include "uninstall/tree_walk.h"

namespace {

constexpr int kProgressEvery = 7;
constexpr DWORD kRetryDelayMs = 20;

// What the thread tells the window of while it deletes.
struct Progress {
    HWND window;
    UINT message;
    int total;
    int handled;
};

void CountHandled(void* context, const std::wstring&)
{
    Progress& progress = *static_cast<Progress*>(context);
    if (++progress.handled % kProgressEvery == 0)
        PostMessageW(progress.window, progress.message, static_cast<WPARAM>(progress.total), progress.handled);
}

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

// The thread body; takes ownership of its DeletionTask.
DWORD WINAPI DeleteInstallFolder(LPVOID parameter)
{
    std::unique_ptr<DeletionTask> task(static_cast<DeletionTask*>(parameter));
    const InstallFolder& folder = *task->folder;
    Progress progress = {task->window, task->progressMessage, CountFilesIn(folder), 0};
    const KeptFile kept = KeptExecutable(folder);
    // The report goes with the message; the window owns it once it is posted.
    auto report = std::make_unique<DeletionReport>(DeleteTreeIn(folder, {CountHandled, &progress}, &kept));
    PostUntilAccepted(task->window, task->progressMessage, 100, 100);
    if (task->finishing)
        task->finishing();
    if (PostUntilAccepted(task->window, task->doneMessage, 0, reinterpret_cast<LPARAM>(report.get())))
        report.release();
    return 0;
}

} // namespace

bool StartDeletionWorker(const DeletionTask& task)
{
    std::unique_ptr<DeletionTask> owned(new DeletionTask(task));
    // Detached: nobody waits for it.
    OwnedHandle worker(CreateThread(nullptr, 0, DeleteInstallFolder, owned.get(), 0, nullptr));
    if (!worker)
        return false;
    owned.release(); // the thread owns it now
    return true;
}
