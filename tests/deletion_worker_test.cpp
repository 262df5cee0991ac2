#include "uninstall/deletion_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <vector>

#include "support/by_path.h"
#include "support/full_queue.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "ui/messages.h"
#include "ui/view_state.h"
#include "uninstall/install_folder.h"

namespace {

using Messages = std::vector<std::string>;

// What the window was told, as "PROGRESS(total,handled)" and "FINALIZE(n first...)":
// n files left, and the first of them, as the report handed over with it says.
Messages g_received;                // test thread, which owns the window
std::string g_statusTextAtFinalize; // test thread
std::atomic<HANDLE> g_workerThread; // written by the worker as it finishes, taken by the test thread

LRESULT CALLBACK RecordingWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const char* name = message == WM_UNINSTALL_PROGRESS   ? "PROGRESS"
                       : message == WM_UNINSTALL_FINALIZE ? "FINALIZE"
                                                          : nullptr;
    if (!name)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_UNINSTALL_FINALIZE) {
        // The report comes with the message, and this window owns it now.
        std::unique_ptr<DeletionReport> report(reinterpret_cast<DeletionReport*>(lParam));
        std::string told = report ? std::to_string(report->filesLeft) : "no report";
        for (const std::wstring& left : report ? report->firstLeft : std::vector<std::wstring>())
            told += " " + Utf8(left);
        g_received.push_back(std::string(name) + "(" + told + ")");
        std::lock_guard<SlimLock> guard(g_view.statusTextLock);
        g_statusTextAtFinalize = Utf8(g_view.statusText);
        return 0;
    }
    g_received.push_back(std::string(name) + "(" + std::to_string(wParam) + "," + std::to_string(lParam) + ")");
    return 0;
}

bool FinalizeReceived() { return !g_received.empty() && g_received.back().compare(0, 8, "FINALIZE") == 0; }

// g_view pointed at a message-only window of the test thread that records what it receives.
class DeletionWorkerTest : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = CreateTestWindow(L"RecordingWindow", RecordingWindowProc, 0, 0, 0, 0, HWND_MESSAGE);
        ASSERT_NE(window_, nullptr);
        g_view.hwnd = window_;
        g_view.SetStatusText(L"正在卸载，请稍后...");
        g_received.clear();
        g_statusTextAtFinalize.clear();
    }
    void TearDown() override
    {
        g_view.hwnd = nullptr;
        DestroyWindow(window_);
    }

    // folder held open as the uninstaller holds its own, the running
    // executable being the file executable, which need not lie in it (by
    // default a file of owner's, outside the folder).
    static std::unique_ptr<InstallFolder> Hold(const TempFolder& owner, const std::wstring& folder,
                                               std::wstring executable = L"")
    {
        if (executable.empty()) {
            executable = owner / L"elsewhere.exe";
            WriteTextFile(executable, "not in the folder");
        }
        auto held = std::make_unique<InstallFolder>();
        static_cast<OpenedFolder&>(*held) = OpenFolderAt(folder);
        held->path = folder;
        held->executable = executable;
        held->executableName = executable.substr(executable.rfind(L'\\') + 1);
        HANDLE running =
            CreateFileW(executable.c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(running, INVALID_HANDLE_VALUE) << Utf8(executable);
        EXPECT_TRUE(PlatformEntryPolicy().identityOf(running, &held->executableIdentity));
        CloseHandle(running);
        return held;
    }

    // The worker, started as the window starts it, over a folder held inside
    // owner; nothing else is ever deleted. False when it was not started.
    static bool StartWorker(const TempFolder& owner, const InstallFolder& folder)
    {
        if (!IsInside(owner, folder.path))
            return false;
        g_workerThread = nullptr;
        return StartDeletionWorker({&folder, g_view.hwnd, WM_UNINSTALL_PROGRESS, WM_UNINSTALL_FINALIZE, [] {
                                        // The worker's own thread, which the test may then wait for.
                                        g_workerThread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
                                        g_view.SetStatusText(L"正在最终处理...");
                                    }});
    }

    // Whether the worker, having come to finish, has ended within timeoutMs of each step.
    static bool WorkerEnded(DWORD timeoutMs = 60000)
    {
        if (!WaitUntil([] { return g_workerThread.load() != nullptr; }, timeoutMs))
            return false;
        OwnedHandle worker(g_workerThread.exchange(nullptr));
        return WaitForSingleObject(worker.get(), timeoutMs) == WAIT_OBJECT_0;
    }

    // This thread handles the window's messages one by one, as the UI thread
    // would, until done() or a minute passes; the rest stay queued.
    template <typename Done> static void HandleMessagesUntil(Done done)
    {
        DWORD start = GetTickCount();
        while (!done() && GetTickCount() - start < 60000) {
            MSG message;
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            else
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
    }

    static Messages RunWorker(const TempFolder& owner, const std::wstring& folder, const std::wstring& executable = L"")
    {
        std::unique_ptr<InstallFolder> held = Hold(owner, folder, executable);
        if (!StartWorker(owner, *held))
            return {};
        HandleMessagesUntil(FinalizeReceived);
        EXPECT_TRUE(WorkerEnded());
        DispatchWaitingMessages(); // anything posted after the hand-over would show up here
        return g_received;
    }

    HWND window_ = nullptr;
};

// count files, spread over the folder and two levels of subfolders.
void MakeFiles(const std::wstring& folder, int count)
{
    MakeFolders(folder);
    for (int i = 0; i < count; ++i) {
        std::wstring subfolder = i % 3 == 0 ? L"" : i % 3 == 1 ? L"\\data" : L"\\data\\maps";
        MakeFolders(folder + subfolder);
        WriteTextFile(folder + subfolder + L"\\file" + std::to_wstring(i) + L".dat", std::to_string(i));
    }
}

TEST_F(DeletionWorkerTest, PostsProgressEverySeventhFileThenFullThenFinalize)
{
    struct Case {
        int files;
        Messages expected;
    } cases[] = {
        {20, {"PROGRESS(20,7)", "PROGRESS(20,14)", "PROGRESS(100,100)", "FINALIZE(0)"}},
        {6, {"PROGRESS(100,100)", "FINALIZE(0)"}},
        {14, {"PROGRESS(14,7)", "PROGRESS(14,14)", "PROGRESS(100,100)", "FINALIZE(0)"}},
        {7, {"PROGRESS(7,7)", "PROGRESS(100,100)", "FINALIZE(0)"}},
        {0, {"PROGRESS(100,100)", "FINALIZE(0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " files");
        TempFolder folder;
        std::wstring game = folder / L"Game";
        MakeFiles(game, c.files);
        g_view.SetStatusText(L"正在卸载，请稍后...");
        g_received.clear();
        g_statusTextAtFinalize.clear();
        EXPECT_EQ(RunWorker(folder, game), c.expected);
        EXPECT_EQ(g_statusTextAtFinalize, Utf8(L"正在最终处理...")) << "the status changes before the hand-over";
        EXPECT_TRUE(SnapshotTree(game).empty()) << "the folder itself goes with the uninstaller, at exit";
    }
}

TEST_F(DeletionWorkerTest, AFolderThatCannotBeListedStillEndsWithFullProgressAndIsNotCalledComplete)
{
    TempFolder folder;
    EXPECT_EQ(RunWorker(folder, folder / L"Game"), (Messages{"PROGRESS(100,100)", "FINALIZE(1 .\\)"}));
    EXPECT_EQ(g_statusTextAtFinalize, Utf8(L"正在最终处理..."));
}

TEST_F(DeletionWorkerTest, AFolderSwappedForALinkSinceStartUpIsNotWhatTheWorkerEmpties)
{
    TempFolder outside;
    MakeFiles(outside.path(), 10);
    const auto outsideBefore = SnapshotTree(outside.path());
    TempFolder folder;
    std::wstring game = folder / L"Game";
    MakeFiles(game, 10);
    WriteTextFile(game + L"\\uninstall.exe", "exe");
    InstallFolder held;
    ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", PlatformEntryPolicy(), &held));
    // Between the start and the deletion, the folder goes and a link takes its place.
    ASSERT_TRUE(MoveFileW(game.c_str(), (folder / L"moved").c_str()));
    MakeFolderLink(game, outside.path());
    ASSERT_TRUE(StartWorker(folder, held));
    HandleMessagesUntil(FinalizeReceived);
    EXPECT_TRUE(WorkerEnded());
    EXPECT_EQ(SnapshotTree(outside.path()), outsideBefore);
    // Under Wine the moved folder's names no longer tell where its files lie: they stay, and the run says so.
    bool movedEmptied = SnapshotTree(folder / L"moved") == std::map<std::string, std::string>{{"uninstall.exe", "exe"}};
    EXPECT_EQ(g_received.back() == "FINALIZE(0)", movedEmptied) << g_received.back();
}

TEST_F(DeletionWorkerTest, AFileInUseStaysWithItsFolderAndOnlyTheRunningExecutableLeavesItComplete)
{
    struct Case {
        const char* name;
        const wchar_t* held;       // opened without FILE_SHARE_DELETE, as a running program holds it
        const wchar_t* executable; // the running uninstaller in the folder; elsewhere when null
        const char* finalize;
        std::map<std::string, std::string> kept;
    } cases[] = {
        {"the executable itself", L"uninstall.exe", L"uninstall.exe", "FINALIZE(0)", {{"uninstall.exe", "held"}}},
        {"a data file of the game",
         L"data\\game.pak",
         L"uninstall.exe",
         "FINALIZE(1 data\\game.pak)",
         {{"data/", ""}, {"data/game.pak", "held"}, {"uninstall.exe", "held"}}},
        {"the uninstaller, run from elsewhere",
         L"uninstall.exe",
         nullptr,
         "FINALIZE(1 uninstall.exe)",
         {{"uninstall.exe", "held"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::wstring game = folder / L"Game";
        MakeFiles(game, 7);
        WriteTextFile(game + L"\\uninstall.exe", "held");
        WriteTextFile(game + L"\\data\\game.pak", "held");
        g_received.clear();
        HANDLE file = CreateFileW((game + L"\\" + c.held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        Messages received = RunWorker(folder, game, c.executable ? game + L"\\" + c.executable : L"");
        CloseHandle(file);
        // Files whose deletion fails count as handled all the same.
        EXPECT_EQ(received, (Messages{"PROGRESS(9,7)", "PROGRESS(100,100)", c.finalize}));
        EXPECT_EQ(SnapshotTree(game), c.kept);
    }
}

TEST_F(DeletionWorkerTest, SetsTheStatusTextBeforeItHandsOver)
{
    TempFolder folder;
    std::wstring game = folder / L"Game";
    MakeFiles(game, 3);
    // While the status text is locked, the worker cannot get past setting it.
    std::unique_ptr<InstallFolder> held = Hold(folder, game);
    std::unique_lock<SlimLock> statusLocked(g_view.statusTextLock);
    ASSERT_TRUE(StartWorker(folder, *held));
    HandleMessagesUntil([] { return !g_received.empty() && g_received.back() == "PROGRESS(100,100)"; });
    Sleep(300);
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, window_, WM_UNINSTALL_FINALIZE, WM_UNINSTALL_FINALIZE, PM_NOREMOVE))
        << "handed over before the status text was set";
    statusLocked.unlock();
    HandleMessagesUntil(FinalizeReceived);
    EXPECT_TRUE(WorkerEnded());
    EXPECT_EQ(g_received, (Messages{"PROGRESS(100,100)", "FINALIZE(0)"}));
    EXPECT_EQ(g_statusTextAtFinalize, Utf8(L"正在最终处理..."));
}

// A queue that refuses the worker's last posts for a while: they are posted
// again until the window takes them, in their order.
TEST_F(DeletionWorkerTest, TheLastPostsStillArriveThroughAFullQueue)
{
    TempFolder folder;
    std::wstring game = folder / L"Game";
    MakeFiles(game, 3);
    Messages received;
    int refusedProgress = 0, refusedFinalize = 0;
    {
        FullQueue full(window_, 3);
        ASSERT_TRUE(full.active()) << "PostMessageW not found in the import table";
        received = RunWorker(folder, game);
        refusedProgress = full.Refused(WM_UNINSTALL_PROGRESS);
        refusedFinalize = full.Refused(WM_UNINSTALL_FINALIZE);
    }
    EXPECT_EQ(received, (Messages{"PROGRESS(100,100)", "FINALIZE(0)"}));
    EXPECT_EQ(refusedProgress, 3);
    EXPECT_EQ(refusedFinalize, 3);
}

TEST_F(DeletionWorkerTest, StopsPostingOnceTheWindowIsGone)
{
    TempFolder folder;
    std::wstring game = folder / L"Game";
    MakeFiles(game, 3);
    FullQueue full(window_, INT_MAX);
    ASSERT_TRUE(full.active()) << "PostMessageW not found in the import table";
    std::unique_ptr<InstallFolder> held = Hold(folder, game);
    ASSERT_TRUE(StartWorker(folder, *held));
    ASSERT_TRUE(WaitUntil([&full] { return full.Refused(WM_UNINSTALL_PROGRESS) > 0; }, 20000));
    DestroyWindow(window_);
    EXPECT_TRUE(WorkerEnded(20000)) << "still posting to a window that no longer exists";
}

} // namespace
