#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

// How long a program a test starts may take to end. The suite starts its
// tests all at once under one wineserver, and in that first burst a program
// that ends in half a second on its own has taken over ten.
constexpr DWORD kProgramEndsWithinMs = 60000;

// A program started inside a job object of its own. Every process it starts,
// and every process those start, joins the job (the self-removal's command
// interpreter too, started through ShellExecuteExW), so a test can wait until
// all of them have ended, or show that the program started none, instead of
// waiting a fixed time for something that may or may not happen.
class ProgramInJob {
public:
    // Starts exe with arguments (none when empty) from currentFolder (this
    // process's own when empty); environment is a CREATE_UNICODE_ENVIRONMENT
    // block, null to inherit this process's.
    explicit ProgramInJob(const std::wstring& exe, const std::wstring& arguments = L"",
                          const std::wstring& currentFolder = L"", const std::wstring* environment = nullptr);
    // Ends whatever of the job still runs, so that no test leaves a process
    // behind; a test program that is killed takes them with it, as the job
    // ends its processes when its last handle closes.
    ~ProgramInJob();
    ProgramInJob(const ProgramInJob&) = delete;
    // Ends whatever of the job still runs, now, and waits until it has gone.
    void End();
    ProgramInJob& operator=(const ProgramInJob&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    HANDLE process() const { return process_; }

    // True when the program itself ended within the time; its exit code goes to exitCode.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode) const;

    // Waits until every process of the job, the program and all it started,
    // has ended; fails naming those still running when the time is up.
    testing::AssertionResult WaitForEveryProcessItStarted(DWORD timeoutMs) const;

    // Once the program has ended: succeeds when it never started a process,
    // so that none can outlive it; fails naming what it started.
    testing::AssertionResult StartedNoProcess() const;

private:
    HANDLE job_ = nullptr;
    // Receives the job's messages, among them the one when its last process ends.
    HANDLE port_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};
