#include "support/program_in_job.h"

#include "support/test_support.h"

namespace {

bool CountProcesses(HANDLE job, JOBOBJECT_BASIC_ACCOUNTING_INFORMATION* counts)
{
    return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, counts, sizeof(*counts), nullptr);
}

// JOBOBJECT_BASIC_PROCESS_ID_LIST with room for many ids: its own array has
// one element, and GCC drops the reads of any beyond the first.
struct ProcessIdList {
    DWORD assigned;
    DWORD listed;
    ULONG_PTR ids[64];
};

// The processes of the job that still run, by id and program.
std::string RunningProcesses(HANDLE job)
{
    ProcessIdList list = {};
    list.assigned = sizeof(list.ids) / sizeof(list.ids[0]);
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &list, sizeof(list), nullptr))
        return "(the job cannot list them, error " + std::to_string(GetLastError()) + ")";
    std::string names;
    for (DWORD i = 0; i < list.listed && i < list.assigned; ++i) {
        DWORD id = static_cast<DWORD>(list.ids[i]);
        wchar_t image[MAX_PATH] = L"(ended meanwhile)";
        DWORD length = MAX_PATH;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (process) {
            QueryFullProcessImageNameW(process, 0, image, &length);
            CloseHandle(process);
        }
        names += (names.empty() ? "" : ", ") + Utf8(image) + " (id " + std::to_string(id) + ")";
    }
    return names.empty() ? "none" : names;
}

// True once the job holds no running process, false when the time is up first.
bool WaitUntilEmpty(HANDLE job, HANDLE port, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts = {};
        if (!CountProcesses(job, &counts))
            return false;
        if (counts.ActiveProcesses == 0)
            return true;
        DWORD waited = GetTickCount() - start;
        if (waited >= timeoutMs)
            return false;
        // Each message (a process started, one ended, the last one ended) is the moment to count again.
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        GetQueuedCompletionStatus(port, &message, &key, &detail, timeoutMs - waited);
    }
}

} // namespace

ProgramInJob::ProgramInJob(const std::wstring& exe, const std::wstring& arguments, const std::wstring& currentFolder,
                           const std::wstring* environment)
{
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    void* block = environment ? const_cast<wchar_t*>(environment->c_str()) : nullptr;
    // Suspended until it is in the job, so that nothing it starts can escape it.
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, block,
                        currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &process))
        return;
    job_ = CreateJobObjectW(nullptr, nullptr);
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT messages = {};
    messages.CompletionKey = job_;
    messages.CompletionPort = port_;
    if (job_ && port_ && SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) &&
        SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &messages, sizeof(messages)) &&
        AssignProcessToJobObject(job_, process.hProcess)) {
        ResumeThread(process.hThread);
        CloseHandle(process.hThread);
        process_ = process.hProcess;
        id_ = process.dwProcessId;
        return;
    }
    DWORD error = GetLastError();
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (HANDLE* handle : {&port_, &job_}) {
        if (*handle)
            CloseHandle(*handle);
        *handle = nullptr;
    }
    SetLastError(error);
}

ProgramInJob::~ProgramInJob()
{
    if (!process_)
        return;
    End();
    CloseHandle(process_);
    CloseHandle(port_);
    CloseHandle(job_);
}

void ProgramInJob::End()
{
    // Ended and waited for: a process that is going may still hold files of the test's folder.
    if (process_) {
        TerminateJobObject(job_, 1);
        WaitUntilEmpty(job_, port_, 5000);
    }
}

bool ProgramInJob::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const
{
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(process_, exitCode);
    return true;
}

testing::AssertionResult ProgramInJob::WaitForEveryProcessItStarted(DWORD timeoutMs) const
{
    if (!process_)
        return testing::AssertionFailure() << "the program did not start";
    if (WaitUntilEmpty(job_, port_, timeoutMs))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "still running after " << timeoutMs << " ms: " << RunningProcesses(job_);
}

testing::AssertionResult ProgramInJob::StartedNoProcess() const
{
    if (!process_)
        return testing::AssertionFailure() << "the program did not start";
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
        return testing::AssertionFailure() << "the program itself still runs";
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts = {};
    if (!CountProcesses(job_, &counts))
        return testing::AssertionFailure() << "the job cannot count its processes, error " << GetLastError();
    // The job counts every process that ever was in it, the program included.
    if (counts.TotalProcesses == 1 && counts.ActiveProcesses == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it started " << counts.TotalProcesses - 1
                                       << " process(es); still running: " << RunningProcesses(job_);
}
