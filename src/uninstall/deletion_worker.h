#pragma once

#include <windows.h>

#include <string>

#include "uninstall/tree_walk.h"

struct ViewState;
struct InstallFolder;

// What the deletion thread owns for its whole life.
struct DeletionTask {
    const InstallFolder* folder; // held open since start-up; the running uninstaller in it stays behind
    ViewState* view;
};

// How the start went; nothing has been deleted unless the thread started.
enum class WorkerStart {
    Started,
    Refused,      // the executable's folder is not one that may be emptied, or not surely its own
    ThreadFailed, // the thread could not be created
};

// UI thread: starts the detached thread that empties the executable's folder.
WorkerStart StartDeletionWorker();

// The thread body; takes ownership of its DeletionTask. Ends by posting
// WM_UNINSTALL_FINALIZE with the outcome in wParam and, in lParam, the
// DeletionReport it made with new, which the window then owns.
DWORD WINAPI DeletionWorkerMain(LPVOID task);
