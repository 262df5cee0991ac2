#pragma once

#include <windows.h>

#include <string>

struct ViewState;

// What the deletion thread owns for its whole life.
struct DeletionTask {
    std::wstring folder;
    ViewState* view;
};

// UI thread: starts the detached thread that empties the executable's folder.
// A folder that is not safe to empty, or a thread that cannot start, ends the
// program instead, with nothing deleted.
void StartDeletionWorker();

// The thread body; takes ownership of its DeletionTask.
DWORD WINAPI DeletionWorkerMain(LPVOID task);
