#pragma once

#include <windows.h>

#include <string>

#include "win/slim_lock.h"

// What the window shows and the handles needed to show it. Only statusText is
// shared between the UI thread and the deletion worker, hence its lock.
struct InstallFolder;
class BackgroundProtectedFolders;

struct ViewState {
    HWND hwnd = nullptr; // written once by the entry point before the worker exists
    // The folder held since start-up, which every step acts on; written once
    // by the entry point before the window exists, null when none is held.
    // The finalisation (UI thread) removes it once emptied, while the worker
    // reads it only until it posts its outcome.
    InstallFolder* installFolder = nullptr;
    // The folders no installation folder may be or hold, listed on a thread
    // of its own from start-up; written once by the entry point before the
    // window exists. Null when none was started: then they are listed when needed.
    BackgroundProtectedFolders* protectedFolders = nullptr;
    HINSTANCE instance = nullptr; // UI thread
    std::wstring statusText;      // UI thread and worker, under statusTextLock
    int progressPercent = 0;      // UI thread; always 0..100
    SlimLock statusTextLock;

    // Any thread. Repaints at once, but only when the text really changes.
    void SetStatusText(const wchar_t* text);
    // UI thread. Stores the whole percentage of handled / total and repaints on a change.
    void SetProgressPercent(unsigned total, int handled);
};

extern ViewState g_view;
