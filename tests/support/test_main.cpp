// The main of every test program. The test framework starts a thread of its
// own (the watcher of a thread's traces and failures) the first time a test
// traces or fails, often in the last moment of a short program.
#include "support/test_main.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "support/leftovers.h"
#include "support/ui_driver.h"

namespace {

// Threads between their start and their end in Windows code, as the loader
// reports them to this program's thread callback.
std::atomic<int> g_runningThreads{0};

void NTAPI CountRunningThreads(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH)
        ++g_runningThreads;
    else if (reason == DLL_THREAD_DETACH)
        --g_runningThreads;
}

int OtherThreadsOfThisProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId())
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

} // namespace

// The loader calls every callback of this section on each thread's start and end.
extern "C" __attribute__((section(".CRT$XLT"), used)) const PIMAGE_TLS_CALLBACK g_countRunningThreads =
    CountRunningThreads;

bool EveryThreadHasStarted()
{
    int others = OtherThreadsOfThisProcess();
    return others >= 0 && others <= g_runningThreads;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    RemoveLeftoversOfEndedPrograms();
    int result = RUN_ALL_TESTS();
    if (!WaitUntil(EveryThreadHasStarted, 10000))
        std::fprintf(stderr, "a thread of this test program is still starting as it ends\n");
    return result;
}
