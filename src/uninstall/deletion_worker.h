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
    ThreadFailed, // the thread could not be created
};

// UI thread, once the held folder has passed the checks: starts the detached
// thread that empties it.
WorkerStart StartDeletionWorker();

// The thread body; takes ownership of its DeletionTask. Ends by posting
// WM_UNINSTALL_FINALIZE with the outcome in wParam and, in lParam, the
// DeletionReport it made with new, which the window then owns.
DWORD WINAPI DeletionWorkerMain(LPVOID task);
