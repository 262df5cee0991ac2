#pragma once

#include <windows.h>

struct InstallFolder;

// What the window hands the deletion thread: the folder to empty, and how to
// tell the window what happens. The thread owns it for its whole life.
struct DeletionTask {
    const InstallFolder* folder; // held open since start-up; the running uninstaller in it stays behind
    HWND window;                 // told only by posting, and through finishing
    UINT progressMessage;        // wParam: total files, lParam: files handled; every 7th file, last 100/100
    UINT doneMessage;            // lParam: the DeletionReport, made with new, which the window then owns
    void (*finishing)();         // called on the thread once the tree is deleted, before doneMessage
};

// Whether the thread could be started; nothing has been deleted unless it was.
bool StartDeletionWorker(const DeletionTask& task);
