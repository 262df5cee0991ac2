// Deletes one tree by one method and prints its wall time and peak memory.
//
//   deletion_bench temp                  prints the temp folder the bench folders live in
//   deletion_bench A|B|C|N <tree>        deletes <tree>, which must lie inside a
//                                        %TEMP%\deletion-bench-* folder
//   deletion_bench E <tree> [<exe>]      the same through a real uninstaller (<exe>, by
//                                        default the one beside this program)
//   deletion_bench S <tree> <exe>        the same through the NSIS uninstaller <exe>
//   deletion_bench count <tree>          times the uninstaller's count alone (deletes nothing)
//   deletion_bench identity <folder>     times each way of asking what the folder is, and on
//                                        which file system it lies (deletes nothing)
//
// A: the uninstaller's own deletion worker (count, then DeleteTreeIn posting
//    progress every 7th file) on a worker thread over the tree held open as its
//    install folder, this thread pumping its messages; then the emptied folder
//    is removed through that handle, as the self-removal would.
// B: the command interpreter's "rmdir /s /q", started and awaited from here.
// S: an NSIS 3 uninstaller doing "RMDir /r" on the tree (started with
//    "/S _?=<tree>" from outside the tree, so it neither copies itself nor
//    stays in it), started and awaited from here.
// C: the fastest correct walk by handles: list through the folder's handle,
//    open each entry through it, under Wine check that the handle lies where
//    the entry is listed (a link's handle is its target's), dispose, close.
// N: C without the Wine check, to tell what the check costs.
// E: the real uninstaller copied into the tree, started, its question and its
//    last box answered from here as a user would; the time runs from the OK on
//    the question to the appearance of the last box: counting, deleting with
//    its repaints, and the finalisation. The self-removal then takes the rest.
//
// One line of key=value pairs goes to stdout; a fresh process per run keeps the
// peak memory figures of one method apart from every other.

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "win/module_path.h"
#include "win/paths.h"
#include "ui/messages.h"
#include "ui/view_state.h"
#include "uninstall/deletion_worker.h"
#include "uninstall/folder_entry.h"
#include "uninstall/install_folder.h"
#include "uninstall/nt_files.h"
#include "uninstall/tree_walk.h"
#include "uninstall/unix_mounts.h"

namespace {

constexpr wchar_t kBenchFolderPrefix[] = L"deletion-bench-";
// How long a user takes to read the question and click OK, at the quickest:
// its one sentence is 25 characters.
constexpr DWORD kReadingMs = 1000;

std::string Utf8(const std::wstring& text)
{
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
    return result;
}

std::wstring TempFolder()
{
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH)
        return std::wstring();
    return std::wstring(buffer, length);
}

std::wstring FullPath(const std::wstring& path)
{
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return std::wstring();
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size)
        return std::wstring();
    full.resize(length);
    return full;
}

// Whether a folder link lies anywhere beneath the folder behind folder. The
// listing shows one (under Wine too, where a handle opened on it would be its
// target's); a folder that cannot be opened or listed counts as one, since
// the bench cannot vouch for it.
bool HoldsFolderLink(HANDLE folder)
{
    FolderListing listing(folder);
    ListedEntry entry;
    while (listing.Next(&entry)) {
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        OwnedHandle subfolder;
        if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !NT_SUCCESS(OpenInFolder(folder, entry.name, kListAccess, &subfolder)) || HoldsFolderLink(subfolder.get()))
            return true;
    }
    return listing.failed();
}

// Only a real folder strictly inside one of this bench's own folders may go:
// %TEMP%\deletion-bench-<name>\<tree>, with no folder link anywhere in it
// (the command interpreter's rmdir would follow one out of the tree).
bool IsBenchTree(const std::wstring& tree, std::wstring* reason)
{
    std::wstring temp = TempFolder();
    if (temp.empty() || temp.back() != L'\\') {
        *reason = L"no temp folder";
        return false;
    }
    std::wstring prefix = temp + kBenchFolderPrefix;
    if (tree.size() <= prefix.size() || _wcsnicmp(tree.c_str(), prefix.c_str(), prefix.size()) != 0) {
        *reason = L"not inside " + prefix + L"*";
        return false;
    }
    std::wstring rest = tree.substr(prefix.size());
    size_t separator = rest.find(L'\\');
    if (separator == 0 || separator == std::wstring::npos || separator + 1 >= rest.size()) {
        *reason = L"not strictly inside a bench folder";
        return false;
    }
    if (tree.find_first_of(L"%\"/*?") != std::wstring::npos || tree.find(L"..") != std::wstring::npos) {
        *reason = L"unexpected characters in the path";
        return false;
    }
    DWORD attributes = GetFileAttributesW(tree.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *reason = L"not a plain folder";
        return false;
    }
    OwnedHandle folder = OpenByPath(tree, kListAccess);
    if (!folder || HoldsFolderLink(folder.get())) {
        *reason = L"holds a folder link";
        return false;
    }
    return true;
}

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& stop)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(stop.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// Method A ------------------------------------------------------------------

struct WorkerMessages {
    int progress = 0;
    int finalize = 0;
};

WorkerMessages g_messages; // main thread only: the sink window's procedure runs there

// Stands in for the main window: takes the worker's posts, paints nothing.
LRESULT CALLBACK SinkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_UNINSTALL_PROGRESS) {
        ++g_messages.progress;
        return 0;
    }
    if (message == WM_UNINSTALL_FINALIZE) {
        delete reinterpret_cast<DeletionReport*>(lParam);
        ++g_messages.finalize;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeSinkWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = SinkProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DeletionBenchSink";
    if (!RegisterClassW(&windowClass))
        return nullptr;
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
}

void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// The clock stops once the worker has handed its report over and the
// emptied folder is removed through the handle the worker used.
bool RunUninstallerDeletion(const std::wstring& tree, HWND sink, double* seconds)
{
    g_view.hwnd = sink;
    InstallFolder folder;
    folder.policy = &PlatformEntryPolicy();
    // Opened to delete as well: the emptied folder goes through this handle.
    folder.handle = OpenByPath(tree, kListAccess | DELETE);
    if (!folder.handle)
        return false;
    folder.place = folder.policy->placeOf(folder.handle.get());
    folder.path = tree;
    // No executable of its own lies in the tree: nothing there is kept on purpose.
    folder.executable = tree + L"\\uninstall.exe";
    folder.executableIdentity = FileIdentity{};
    const int finalizedBefore = g_messages.finalize;
    LARGE_INTEGER start = Now();
    // As the window hands it over.
    if (!StartDeletionWorker({&folder, sink, WM_UNINSTALL_PROGRESS, WM_UNINSTALL_FINALIZE,
                              [] { g_view.SetStatusText(L"正在最终处理..."); }}))
        return false;
    MSG message;
    while (g_messages.finalize == finalizedBefore && GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    RemoveOpenedFolder(folder.handle.get());
    folder.handle.Close();
    LARGE_INTEGER stop = Now();
    PumpMessages();
    *seconds = Seconds(start, stop);
    return true;
}

// Method B ------------------------------------------------------------------

std::wstring CommandInterpreter()
{
    wchar_t buffer[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"COMSPEC", buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        return std::wstring(buffer, length);
    length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    return std::wstring(buffer, length) + L"\\cmd.exe";
}

// Starts commandLine from the temp folder and awaits its end.
bool RunProcess(const std::wstring& program, std::wstring commandLine, double* seconds, DWORD* exitCode)
{
    std::wstring workingFolder = TempFolder();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    LARGE_INTEGER start = Now();
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        workingFolder.c_str(), &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    LARGE_INTEGER stop = Now();
    GetExitCodeProcess(process.hProcess, exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    *seconds = Seconds(start, stop);
    return true;
}

bool RunCommandInterpreterRmdir(const std::wstring& tree, double* seconds, DWORD* exitCode)
{
    std::wstring interpreter = CommandInterpreter();
    if (interpreter.empty())
        return false;
    return RunProcess(interpreter, L"\"" + interpreter + L"\" /c rmdir /s /q \"" + tree + L"\"", seconds, exitCode);
}

// Method S ------------------------------------------------------------------

// "_?=" must come last and unquoted; it sets the uninstaller's $INSTDIR and
// keeps it from copying itself to the temp folder and returning at once.
bool RunNsisUninstaller(const std::wstring& tree, const std::wstring& exe, double* seconds, DWORD* exitCode)
{
    if (tree.find(L' ') != std::wstring::npos)
        return false;
    return RunProcess(exe, L"\"" + exe + L"\" /S _?=" + tree, seconds, exitCode);
}

// Methods C and N -------------------------------------------------------------

bool g_checkPlaces = false; // method C under Wine; set before the walk starts

// Deletes everything beneath the folder behind folder and then the folder
// itself, which must have been opened for deletion too; real is where it
// really lies when the places are checked. A name that Wine spells otherwise
// (trailing dots or blanks) fails the check and stays: the bench trees hold none.
bool HandleWalkDelete(HANDLE folder, const std::wstring& real)
{
    bool allDeleted = true;
    FolderListing listing(folder);
    ListedEntry entry;
    while (listing.Next(&entry)) {
        bool isFolder = entry.attributes & FILE_ATTRIBUTE_DIRECTORY;
        OwnedHandle opened;
        if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !NT_SUCCESS(OpenInFolder(folder, entry.name, isFolder ? kListAccess | DELETE : kDeleteAccess, &opened))) {
            allDeleted = false;
            continue;
        }
        std::wstring place;
        if (g_checkPlaces) {
            place = real + entry.name;
            if (ObjectName(opened.get()) != place) {
                allDeleted = false;
                continue;
            }
        }
        bool deleted = isFolder ? HandleWalkDelete(opened.get(), g_checkPlaces ? place + L'\\' : place)
                                : NT_SUCCESS(DeleteOnClose(opened.get()));
        allDeleted = allDeleted && deleted;
    }
    return allDeleted && !listing.failed() && NT_SUCCESS(DeleteOnClose(folder));
}

bool RunHandleWalk(const std::wstring& tree, bool checkPlaces, double* seconds)
{
    LARGE_INTEGER start = Now();
    OwnedHandle folder = OpenByPath(tree, kListAccess | DELETE);
    if (!folder)
        return false;
    // Only Wine's rules ask where each entry lies.
    std::wstring real = checkPlaces ? PlatformEntryPolicy().placeOf(folder.get()) : std::wstring();
    g_checkPlaces = !real.empty();
    HandleWalkDelete(folder.get(), real);
    folder.Close();
    LARGE_INTEGER stop = Now();
    *seconds = Seconds(start, stop);
    return true;
}

// Method E --------------------------------------------------------------------

struct BoxSearch {
    DWORD processId;
    HWND except;
    HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM parameter)
{
    BoxSearch* search = reinterpret_cast<BoxSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (owner == search->processId && window != search->except && IsWindowVisible(window) &&
        std::wcscmp(className, L"#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A message box of the process other than except, asked for every 10 ms: often
// enough to time it, seldom enough to leave the window server to the uninstaller.
HWND WaitForBox(DWORD processId, HWND except, HANDLE process)
{
    for (;;) {
        BoxSearch search{processId, except, nullptr};
        EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0)
            return nullptr;
    }
}

// The clock starts when OK is clicked and stops when the last box appears;
// the self-removal is awaited after.
bool RunRealUninstaller(const std::wstring& tree, const std::wstring& product, double* seconds, std::wstring* lastBox)
{
    std::wstring exe = tree + L"\\uninstall.exe";
    if (!CopyFileW(product.c_str(), exe.c_str(), TRUE))
        return false;
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, TempFolder().c_str(),
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    HWND question = WaitForBox(process.dwProcessId, nullptr, process.hProcess);
    bool answered = false;
    if (question) {
        // A user reads the question before answering it; what the program
        // does meanwhile is no time the user waits.
        Sleep(kReadingMs);
        LARGE_INTEGER start = Now();
        SendMessageW(GetDlgItem(question, IDOK), BM_CLICK, 0, 0);
        HWND last = WaitForBox(process.dwProcessId, question, process.hProcess);
        LARGE_INTEGER stop = Now();
        if (last) {
            wchar_t text[256] = {};
            GetDlgItemTextW(last, 0xFFFF, text, 256);
            *lastBox = text;
            SendMessageW(GetDlgItem(last, IDOK), BM_CLICK, 0, 0);
            answered = true;
        }
        *seconds = Seconds(start, stop);
    }
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    // The self-removal starts about a second after the exit.
    for (int waited = 0; waited < 30000 && GetFileAttributesW(tree.c_str()) != INVALID_FILE_ATTRIBUTES; waited += 50)
        Sleep(50);
    return answered;
}

// ---------------------------------------------------------------------------

PROCESS_MEMORY_COUNTERS MemoryCounters()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters;
}

// Wine reports the current private bytes as PeakPagefileUsage (no real peak),
// so a thread also samples them while the method runs.
HANDLE g_stopSampling = nullptr;  // made by the main thread before the sampler starts
SIZE_T g_sampledPeakPagefile = 0; // sampler thread; read by the main thread after it ends

DWORD WINAPI SampleMemory(LPVOID)
{
    do {
        SIZE_T pagefile = MemoryCounters().PagefileUsage;
        if (pagefile > g_sampledPeakPagefile)
            g_sampledPeakPagefile = pagefile;
    } while (WaitForSingleObject(g_stopSampling, 2) == WAIT_TIMEOUT);
    return 0;
}

// Microseconds per call of ask, over calls calls.
template <typename Ask> double MicrosecondsPerCall(int calls, Ask ask)
{
    LARGE_INTEGER start = Now();
    for (int i = 0; i < calls; ++i)
        ask();
    return Seconds(start, Now()) * 1e6 / calls;
}

// Each way the rules could ask what a folder is and on which file system it
// lies, one line each (its name, a tab, microseconds per call); Wine answers
// some by itself and some through its mount manager or the depth of the path.
int TimeIdentityQueries(const std::wstring& folderPath)
{
    OwnedHandle folder = OpenByPath(folderPath, kListAccess);
    if (!folder) {
        std::fprintf(stderr, "cannot open %s\n", Utf8(folderPath).c_str());
        return 3;
    }
    HANDLE handle = folder.get();
    const std::wstring place = WineEntryPolicy().placeOf(handle);
    struct Way {
        const char* name;
        int calls;
        double (*time)(HANDLE handle, const std::wstring& place, int calls);
    } ways[] = {
        {"FileInternalInformation", 2000,
         [](HANDLE h, const std::wstring&, int n) {
             return MicrosecondsPerCall(n, [h] {
                 LONGLONG id = 0;
                 QueryFileId(h, &id);
             });
         }},
        {"FileFsSizeInformation", 2000,
         [](HANDLE h, const std::wstring&, int n) {
             return MicrosecondsPerCall(n, [h] {
                 FILE_FS_SIZE_INFORMATION size = {};
                 IO_STATUS_BLOCK io;
                 NtQueryVolumeInformationFile(h, &io, &size, sizeof(size), FileFsSizeInformation);
             });
         }},
        {"FileIdInformation", 200,
         [](HANDLE h, const std::wstring&, int n) {
             return MicrosecondsPerCall(n, [h] {
                 BYTE wide[24] = {};
                 IO_STATUS_BLOCK io;
                 NtQueryInformationFile(h, &io, wide, sizeof(wide), static_cast<FILE_INFORMATION_CLASS>(59));
             });
         }},
        {"GetFileInformationByHandle", 200,
         [](HANDLE h, const std::wstring&, int n) {
             return MicrosecondsPerCall(n, [h] {
                 BY_HANDLE_FILE_INFORMATION information = {};
                 GetFileInformationByHandle(h, &information);
             });
         }},
        {"FileFsVolumeInformation", 200,
         [](HANDLE h, const std::wstring&, int n) {
             return MicrosecondsPerCall(n, [h] {
                 BYTE volume[sizeof(FILE_FS_VOLUME_INFORMATION) + 64] = {};
                 IO_STATUS_BLOCK io;
                 NtQueryVolumeInformationFile(h, &io, volume, sizeof(volume), FileFsVolumeInformation);
             });
         }},
        {"NtQueryObject(name)", 500,
         [](HANDLE h, const std::wstring&, int n) { return MicrosecondsPerCall(n, [h] { ObjectName(h); }); }},
        {"mount table (MountedAt)", 200,
         [](HANDLE, const std::wstring& p, int n) { return MicrosecondsPerCall(n, [&p] { MountedAt(p); }); }},
        {"Wine rules' identityOf", 2000,
         [](HANDLE h, const std::wstring&, int n) {
             return MicrosecondsPerCall(n, [h] {
                 FileIdentity identity;
                 WineEntryPolicy().identityOf(h, &identity);
             });
         }},
        {"Windows rules' identityOf", 200,
         [](HANDLE h, const std::wstring&, int n) {
             return MicrosecondsPerCall(n, [h] {
                 FileIdentity identity;
                 WindowsEntryPolicy().identityOf(h, &identity);
             });
         }},
    };
    for (const Way& way : ways)
        std::printf("%s\t%.2f\n", way.name, way.time(handle, place, way.calls));
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: deletion_bench temp | deletion_bench A|B|C|N|count <tree> | deletion_bench E <tree> [<exe>] | "
                 "deletion_bench S <tree> <exe> | deletion_bench identity <folder>\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wcscmp(argv[1], L"temp") == 0) {
        std::printf("%s\n", Utf8(TempFolder()).c_str());
        return 0;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"identity") == 0)
        return TimeIdentityQueries(FullPath(argv[2]));
    if (argc < 3)
        return Usage();
    // E may name its exe; S must.
    bool isE = std::wcscmp(argv[1], L"E") == 0;
    bool isS = std::wcscmp(argv[1], L"S") == 0;
    if (isS ? argc != 4 : (argc != 3 && !(isE && argc == 4)))
        return Usage();
    bool countOnly = std::wcscmp(argv[1], L"count") == 0;
    if (!countOnly && (argv[1][0] >= 0x80 || argv[1][0] == L'\0' || argv[1][1] != L'\0'))
        return Usage();
    char method = static_cast<char>(argv[1][0]);
    if (!countOnly && !std::wcschr(L"ABCENS", method))
        return Usage();

    std::wstring tree = FullPath(argv[2]);
    while (tree.size() > 3 && tree.back() == L'\\')
        tree.pop_back();
    std::wstring reason;
    if (!IsBenchTree(tree, &reason)) {
        std::fprintf(stderr, "refusing to delete %s: %s\n", Utf8(tree).c_str(), Utf8(reason).c_str());
        return 3;
    }
    // The current folder must not lie in the tree: it could not be removed.
    SetCurrentDirectoryW(TempFolder().c_str());

    if (countOnly) {
        LARGE_INTEGER start = Now();
        OwnedHandle counted = OpenByPath(tree, kListAccess);
        int files = counted ? CountFilesIn(OpenedFolder(PlatformEntryPolicy(), std::move(counted))) : 0;
        LARGE_INTEGER stop = Now();
        std::printf("method=count seconds=%.6f counted=%d\n", Seconds(start, stop), files);
        return 0;
    }

    // The uninstaller's window exists before its deletion starts; so does this stand-in.
    HWND sink = nullptr;
    if (method == 'A' && !(sink = MakeSinkWindow())) {
        std::fprintf(stderr, "no message window (error %lu)\n", GetLastError());
        return 4;
    }
    g_stopSampling = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE sampler = g_stopSampling ? CreateThread(nullptr, 0, SampleMemory, nullptr, 0, nullptr) : nullptr;
    if (!sampler) {
        std::fprintf(stderr, "no sampling thread (error %lu)\n", GetLastError());
        return 4;
    }
    PROCESS_MEMORY_COUNTERS before = MemoryCounters();
    double seconds = 0.0;
    bool ran = false;
    DWORD exitCode = 0;
    std::wstring lastBox;
    if (method == 'A')
        ran = RunUninstallerDeletion(tree, sink, &seconds);
    else if (method == 'B')
        ran = RunCommandInterpreterRmdir(tree, &seconds, &exitCode);
    else if (method == 'S')
        ran = RunNsisUninstaller(tree, FullPath(argv[3]), &seconds, &exitCode);
    else if (method == 'E')
        ran =
            RunRealUninstaller(tree, argc == 4 ? FullPath(argv[3]) : FolderOfPath(GetModulePath()) + L"\\uninstall.exe",
                               &seconds, &lastBox);
    else
        ran = RunHandleWalk(tree, method == 'C', &seconds);
    DWORD error = GetLastError();
    PROCESS_MEMORY_COUNTERS after = MemoryCounters();
    SetEvent(g_stopSampling);
    WaitForSingleObject(sampler, INFINITE);
    CloseHandle(sampler);
    CloseHandle(g_stopSampling);
    if (!ran) {
        std::fprintf(stderr, "method %c could not run (error %lu)\n", method, error);
        return 4;
    }
    bool removed = GetFileAttributesW(tree.c_str()) == INVALID_FILE_ATTRIBUTES;

    std::printf("method=%c seconds=%.6f removed=%d peak_working_set=%lu peak_pagefile=%lu "
                "sampled_peak_pagefile=%lu start_peak_working_set=%lu start_pagefile=%lu progress_messages=%d "
                "finalize_messages=%d exit_code=%lu last_box=%s\n",
                method, seconds, removed ? 1 : 0, static_cast<unsigned long>(after.PeakWorkingSetSize),
                static_cast<unsigned long>(after.PeakPagefileUsage), static_cast<unsigned long>(g_sampledPeakPagefile),
                static_cast<unsigned long>(before.PeakWorkingSetSize), static_cast<unsigned long>(before.PagefileUsage),
                g_messages.progress, g_messages.finalize, static_cast<unsigned long>(exitCode),
                lastBox.empty() ? "-" : "seen");
    std::fflush(stdout);
    return removed ? 0 : 5;
}
