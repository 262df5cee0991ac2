#pragma once

#include <windows.h>

#include <string>

struct ViewState;

// What the deletion thread owns for its whole life.
struct DeletionTask {
    std::wstring folder;
    ViewState* view;
    std::wstring executable{}; // the running uninstaller: it stays behind without making the uninstall incomplete
};

// How the start went; nothing has been deleted unless the thread started.
enum class WorkerStart {
    Started,
    Refused,      // the executable's folder is not one that may be emptied
    ThreadFailed, // the thread could not be created
};

// UI thread: starts the detached thread that empties the executable's folder.
WorkerStart StartDeletionWorker();

// The thread body; takes ownership of its DeletionTask. Ends by posting
// WM_UNINSTALL_FINALIZE with the outcome.
DWORD WINAPI DeletionWorkerMain(LPVOID task);
