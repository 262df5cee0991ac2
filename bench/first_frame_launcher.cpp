// Measures how long programs take from their start to their first painted
// frame, alternating between them, and prints each run, the medians and the
// ratio of the first program's median to the second's.
// Usage: first_frame_launcher RUNS EXE_A EXE_B
//
// The clock starts just before CreateProcessW. The frame counts as painted
// when the program's visible 650 x 300 window has no update region left (its
// WM_PAINT has validated it) and its thread has answered a sent WM_NULL (it is
// back in a message loop, so that paint has ended). Each program is then ended.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD kTimeoutMs = 30000;

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchFrame(HWND window, LPARAM parameter)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    RECT rect = {};
    GetWindowRect(window, &rect);
    if (owner == search->processId && IsWindowVisible(window) && rect.right - rect.left == 650 &&
        rect.bottom - rect.top == 300) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Milliseconds from the start of `exe` to its first painted frame; negative on failure.
double FirstFrame(const std::wstring& exe)
{
    std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/"));
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
        return -1.0;

    double result = -1.0;
    DWORD begun = GetTickCount();
    WindowSearch search{process.dwProcessId, nullptr};
    while (GetTickCount() - begun < kTimeoutMs) {
        if (!search.found)
            EnumWindows(MatchFrame, reinterpret_cast<LPARAM>(&search));
        DWORD_PTR reply = 0;
        if (search.found && SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_NORMAL, kTimeoutMs, &reply) &&
            !GetUpdateRect(search.found, nullptr, FALSE)) {
            LARGE_INTEGER painted;
            QueryPerformanceCounter(&painted);
            result = Milliseconds(start, painted);
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0)
            break; // ended without a frame
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, kTimeoutMs);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: first_frame_launcher RUNS EXE_A EXE_B\n");
        return 2;
    }
    int runs = std::max(1, _wtoi(argv[1]));
    std::vector<double> times[2];
    for (int run = 0; run < runs; ++run) {
        // Alternate which program goes first, so neither always starts on a warmer system.
        for (int turn = 0; turn < 2; ++turn) {
            int which = (run + turn) % 2;
            double ms = FirstFrame(argv[2 + which]);
            if (ms < 0) {
                std::fprintf(stderr, "program %c showed no painted frame\n", 'A' + which);
                return 1;
            }
            times[which].push_back(ms);
        }
        std::printf("run %2d: A %8.1f ms   B %8.1f ms\n", run + 1, times[0].back(), times[1].back());
    }
    double a = Median(times[0]);
    double b = Median(times[1]);
    std::printf("median first frame: A %.1f ms, B %.1f ms; ratio A/B %.2f\n", a, b, a / b);
    return 0;
}
