#include "support/file_holder_process.h"

#include <atomic>

#include "support/test_support.h"

namespace {

std::wstring UniqueEventName(const wchar_t* purpose)
{
    static std::atomic<int> counter{0};
    return std::wstring(L"uninstaller-tests-") + purpose + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter);
}

} // namespace

NamedEvent::NamedEvent(const std::wstring& name) : name_(name), event_(CreateEventW(nullptr, TRUE, FALSE, name.c_str()))
{
}

NamedEvent::~NamedEvent()
{
    if (event_)
        CloseHandle(event_);
}

FileHolder::FileHolder(const std::wstring& path, const std::wstring& exe)
    : ready_(UniqueEventName(L"ready")), stop_(UniqueEventName(L"stop"))
{
    std::wstring program = exe.empty() ? ExecutableFolder() + L"\\file_holder.exe" : exe;
    std::wstring commandLine =
        L"\"" + program + L"\" \"" + path + L"\" \"" + ready_.name() + L"\" \"" + stop_.name() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return;
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    id_ = process.dwProcessId;
    HANDLE either[] = {ready_.get(), process_};
    holding_ = WaitForMultipleObjects(2, either, FALSE, 20000) == WAIT_OBJECT_0;
}

FileHolder::~FileHolder() { Release(); }

void FileHolder::Release()
{
    if (!process_)
        return;
    SetEvent(stop_.get());
    if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    process_ = nullptr;
    holding_ = false;
}
