#include "uninstall/deletion_worker.h"

#include "app/module_path.h"
#include "ui/messages.h"
#include "ui/ui_texts.h"
#include "ui/view_state.h"
#include "uninstall/folder_safety.h"
#include "uninstall/tree_walk.h"

namespace {

constexpr int kProgressEvery = 7;

// Nothing has been touched yet: say so and end the program.
void AbandonUninstall(const wchar_t* reason)
{
    MessageBoxW(g_view.hwnd, reason, L"", MB_OK);
    DestroyWindow(g_view.hwnd);
}

} // namespace

DWORD WINAPI DeletionWorkerMain(LPVOID parameter)
{
    DeletionTask* task = static_cast<DeletionTask*>(parameter);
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
    PostMessageW(hwnd, WM_UNINSTALL_PROGRESS, 100, 100);
    task->view->SetStatusText(kStatusFinalising);
    PostMessageW(hwnd, WM_UNINSTALL_FINALIZE, 0, 0);
    delete task;
    return 0;
}

void StartDeletionWorker()
{
    std::wstring folder;
    GetModulePath(&folder);
    if (!IsSafeUninstallFolder(folder)) {
        AbandonUninstall(kRefusalText);
        return;
    }
    DeletionTask* task = new DeletionTask{folder, &g_view};
    HANDLE worker = CreateThread(nullptr, 0, DeletionWorkerMain, task, 0, nullptr);
    if (!worker) {
        delete task;
        AbandonUninstall(kWorkerFailedText);
        return;
    }
    CloseHandle(worker); // detached: nobody waits for it
}
