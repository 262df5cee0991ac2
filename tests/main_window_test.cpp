#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "app/message_loop.h"
#include "win/module_path.h"
#include "res/resource_ids.h"
#include "support/file_holder_process.h"
#include "support/import_slots.h"
#include "support/shutdown_reasons.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "ui/messages.h"
#include "ui/view_state.h"
#include "uninstall/deletion_report.h"
#include "uninstall/install_folder.h"

namespace {

// The start of an uninstall would empty the held folder: it is counted here
// and reaches the product's procedure only while a test holds a game folder
// of its own (this test exe's own is never held).
int g_startsRequested = 0;

LRESULT CALLBACK GuardedMainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_UNINSTALL_START) {
        ++g_startsRequested;
        if (!g_view.installFolder || !g_view.installFolder->handle)
            return 0;
    }
    return MainWindowProc(hwnd, message, wParam, lParam);
}

std::string StatusText()
{
    std::lock_guard<SlimLock> guard(g_view.statusTextLock);
    return Utf8(g_view.statusText);
}

void SetStatus(const std::wstring& text)
{
    std::lock_guard<SlimLock> guard(g_view.statusTextLock);
    g_view.statusText = text;
}

// What a message box of this thread said, and the answer it was given.
struct BoxSeen {
    bool shown = false;
    std::string text;
    std::string caption;
    HWND owner = nullptr;
};

BoxSeen g_box;    // UI (test) thread
int g_answer = 0; // what the next box is ended with
UINT_PTR g_answerTimer = 0;

BOOL CALLBACK FindVisibleBox(HWND window, LPARAM found)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (lstrcmpW(className, L"#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Runs inside the box's own modal loop, which dispatches this thread's timers.
void CALLBACK AnswerBox(HWND, UINT, UINT_PTR, DWORD)
{
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindVisibleBox, reinterpret_cast<LPARAM>(&box));
    if (!box)
        return;
    KillTimer(nullptr, g_answerTimer);
    g_box.shown = true;
    g_box.text = Utf8(MessageBoxText(box));
    g_box.caption = Utf8(WindowCaption(box));
    g_box.owner = GetWindow(box, GW_OWNER);
    EndDialog(box, g_answer);
}

// The next box this thread shows is ended with answer.
void AnswerNextBoxWith(int answer)
{
    g_box = BoxSeen();
    g_answer = answer;
    g_answerTimer = SetTimer(nullptr, 0, 20, AnswerBox);
}

// A real window of the product's procedure. The confirmation that its creation
// posts is taken off the queue at once; no test here starts an uninstall.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override { OpenWindow(); }

    // Also for a case that follows one which destroyed the window.
    void OpenWindow()
    {
        window_ = CreateTestWindow(L"MainWindowTest", GuardedMainWindowProc, WS_POPUP | WS_SYSMENU, 650, 300);
        ASSERT_NE(window_, nullptr);
        MSG confirm;
        ASSERT_TRUE(PeekMessageW(&confirm, window_, WM_UNINSTALL_CONFIRM, WM_UNINSTALL_CONFIRM, PM_REMOVE));
        g_view.hwnd = window_;
        g_view.instance = GetModuleHandleW(nullptr);
        g_startsRequested = 0;
        g_selfRemovalArmed = false;
        SetStatus(L"");
    }
    void TearDown() override
    {
        KillTimer(nullptr, g_answerTimer);
        if (IsWindow(window_))
            DestroyWindow(window_);
        g_view.hwnd = nullptr;
        g_selfRemovalArmed = false;
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    }

    // Handles nothing but the deletion's outcome, once it arrives.
    void HandleTheOutcome()
    {
        MSG outcome;
        DWORD start = GetTickCount();
        while (!PeekMessageW(&outcome, window_, WM_UNINSTALL_FINALIZE, WM_UNINSTALL_FINALIZE, PM_REMOVE)) {
            ASSERT_LT(GetTickCount() - start, 60000u) << "the deletion did not end";
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
        }
        DispatchMessageW(&outcome);
    }

    HWND window_ = nullptr;
};

TEST_F(MainWindowTest, OnlyOkStartsTheUninstall)
{
    struct Case {
        const char* name;
        int answer;
        bool starts;
    } cases[] = {
        {"OK", IDOK, true},
        {"Cancel", IDCANCEL, false},
        {"no box could be shown", 0, false},
        {"any other answer", IDYES, false},
        {"an unknown answer", 42, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!IsWindow(window_))
            OpenWindow();
        g_startsRequested = 0;
        SetStatus(L"");
        AnswerNextBoxWith(c.answer);
        EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_CONFIRM, 0, 0), 0);
        EXPECT_TRUE(g_box.shown);
        EXPECT_EQ(g_box.text, Utf8(L"开始卸载前请确认登陆器和游戏已关闭，是否立即卸载？"));
        EXPECT_EQ(g_box.caption, "");
        EXPECT_EQ(g_box.owner, window_);
        MSG quit;
        EXPECT_EQ(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, !c.starts);
        EXPECT_EQ(IsWindow(window_) != FALSE, c.starts) << "anything but OK ends the program";
        DispatchWaitingMessages();
        EXPECT_EQ(g_startsRequested, c.starts ? 1 : 0);
        EXPECT_EQ(StatusText(), c.starts ? Utf8(L"正在卸载，请稍后...") : "");
    }
}

// The finalisation, handed the deletion's report, on a game folder of the
// test's own that holds the uninstaller (a plain file): only when nothing
// stays does this program's entry go with its side files, and then the
// folder, while the uninstaller waits outside it for the command after the
// exit. What stays is looked at afresh, just before the entry goes.
TEST_F(MainWindowTest, FinalisesOnlyWhenNothingButTheUninstallerStays)
{
    struct Case {
        const char* name;
        int filesLeft; // in the report handed over; none when negative
        bool entryRefused;
        void (*plant)(const std::wstring& game); // none when null
        bool sideFilesGo;                        // before the entry, which may still stay
        bool entryGoes;
        bool folderGoes;
        WPARAM outcome;
        std::vector<std::wstring> named; // what the incomplete box names
    } cases[] = {
        {"complete", 0, false, nullptr, true, true, true, kUninstallComplete, {}},
        {"incomplete", 1, false, nullptr, false, false, false, kUninstallIncomplete, {}},
        {"no report", -1, false, nullptr, false, false, false, kUninstallIncomplete, {}},
        {"complete, but the entry cannot be removed", 0, true, nullptr, true, false, false, kUninstallEntryStayed, {}},
        {"a file that appeared after the deletion ended",
         0,
         false,
         [](const std::wstring& game) { WriteTextFile(game + L"\\late.txt", "late"); },
         false,
         false,
         false,
         kUninstallIncomplete,
         {L"late.txt"}},
        // Wine hides a link whose target has gone from every listing; the
        // entry has gone by the time the folder is tried.
        {"a folder that will not go",
         0,
         false,
         [](const std::wstring& game) { MakeFileLink(game + L"\\gone.pak", game + L"\\missing.pak"); },
         true,
         true,
         !OnWine(),
         OnWine() ? kUninstallIncomplete : kUninstallComplete,
         {L".\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!IsWindow(window_))
            OpenWindow();
        TempFolder folder;
        WriteTextFile(folder / L"local.ini", "ini");
        WriteTextFile(folder / L"game.lnk", "lnk");
        std::wstring game = folder / L"Game";
        MakeFolders(game);
        WriteTextFile(game + L"\\uninstall.exe", "the uninstaller");
        InstallFolder held;
        ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", PlatformEntryPolicy(), &held));
        if (c.plant)
            c.plant(game);
        TestUninstallEntry entry;
        entry.SetString(L"UninstallString", held.executable);
        entry.SetString(L"local_ini_path", folder / L"local.ini");
        entry.SetString(L"shortcut_path", folder / L"game.lnk");
        g_view.installFolder = &held;
        g_selfRemovalArmed = false;
        SetStatus(L"正在最终处理...");
        DeletionReport* report = c.filesLeft < 0 ? nullptr : new DeletionReport{c.filesLeft, {}, c.filesLeft == 0};

        {
            std::optional<RefusedKeyDeletions> refused;
            if (c.entryRefused)
                refused.emplace();
            EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_FINALIZE, 0, reinterpret_cast<LPARAM>(report)), 0);
        }

        const bool complete = c.entryGoes && c.folderGoes;
        EXPECT_EQ(g_selfRemovalArmed, complete);
        EXPECT_EQ(entry.Exists(), !c.entryGoes);
        EXPECT_EQ(PathExists(game), !c.folderGoes);
        EXPECT_EQ(StatusText(), Utf8(complete ? L"卸载完成" : L"卸载未完成"));
        MSG done;
        ASSERT_TRUE(PeekMessageW(&done, window_, WM_UNINSTALL_DONE, WM_UNINSTALL_DONE, PM_REMOVE));
        EXPECT_EQ(done.wParam, c.outcome);
        std::unique_ptr<DeletionReport> told(reinterpret_cast<DeletionReport*>(done.lParam)); // the box would own it
        if (!c.named.empty() && !complete) {
            ASSERT_TRUE(told);
            EXPECT_EQ(told->firstLeft, c.named);
        }
        if (complete) {
            EXPECT_EQ(ReadTextFile(held.waitingExecutable), "the uninstaller") << "it waits for the command";
            EXPECT_TRUE(DeleteFileW(held.waitingExecutable.c_str()));
        } else {
            EXPECT_EQ(ReadTextFile(game + L"\\uninstall.exe"), "the uninstaller") << "for a later run";
        }
        EXPECT_TRUE(IsWindow(window_));
        EXPECT_EQ(PathExists(folder / L"local.ini"), !c.sideFilesGo);
        EXPECT_EQ(PathExists(folder / L"game.lnk"), !c.sideFilesGo);
        g_view.installFolder = nullptr;
    }
}

TEST_F(MainWindowTest, CompletionBoxTellsTheOutcomeThenEnds)
{
    struct Case {
        WPARAM outcome;
        const wchar_t* text;
    } cases[] = {
        {kUninstallComplete, L"卸载完成"},
        {kUninstallIncomplete, L"部分文件正在使用或无法删除，卸载未完成。请关闭登陆器和游戏后重新运行卸载程序。"},
        {kUninstallEntryStayed, L"未能删除卸载信息，卸载未完成。请重新运行卸载程序。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        if (!IsWindow(window_))
            OpenWindow();
        AnswerNextBoxWith(IDOK);
        EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_DONE, c.outcome, 0), 0);
        EXPECT_TRUE(g_box.shown);
        EXPECT_EQ(g_box.text, Utf8(c.text));
        EXPECT_EQ(g_box.caption, "");
        EXPECT_EQ(g_box.owner, window_);
        EXPECT_FALSE(IsWindow(window_)) << "the window goes once the box is closed";
        MSG quit;
        EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    }
}

TEST_F(MainWindowTest, CloseRequestsAreIgnored)
{
    EXPECT_EQ(SendMessageW(window_, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(SendMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_TRUE(IsWindow(window_));
}

TEST_F(MainWindowTest, CommandsAreHandledByTheirIdAlone)
{
    struct Case {
        WPARAM wParam;
        bool destroys;
    } cases[] = {
        {CMD_ABOUT, false},
        {MAKEWPARAM(CMD_ABOUT, 1), false}, // as an accelerator sends it
        {106, false},                      // unknown ids go to the default handling, which does nothing
        {MAKEWPARAM(CMD_EXIT, 1), true},   // the notification code is not looked at
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(IsWindow(window_));
        EXPECT_EQ(SendMessageW(window_, WM_COMMAND, c.wParam, 0), 0);
        EXPECT_EQ(IsWindow(window_) == FALSE, c.destroys) << "command " << c.wParam;
    }
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "destroying ends the message loop";
}

TEST_F(MainWindowTest, ProgressMessagesSetThePercentage)
{
    EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_PROGRESS, 20, 7), 0);
    EXPECT_EQ(g_view.progressPercent, 35);
    EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_PROGRESS, 20, 7), 0); // unchanged
    EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_PROGRESS, 100, 100), 0);
    EXPECT_EQ(g_view.progressPercent, 100);
}

// The checks after OK and the deletion run for real here, on a game folder of
// the test's own held as the uninstaller holds its folder (the uninstaller
// being a plain file in it), with a program that runs from it.
class HeldGameTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        game_ = root_ / L"Game";
        MakeFolders(game_ + L"\\data");
        WriteTextFile(game_ + L"\\data\\game.pak", "pak");
        WriteTextFile(game_ + L"\\uninstall.exe", "the uninstaller");
        WriteTextFile(root_ / L"outside.dat", "held");
        ASSERT_TRUE(OpenInstallFolder(game_ + L"\\uninstall.exe", PlatformEntryPolicy(), &held_));
        g_view.installFolder = &held_;
    }
    void TearDown() override
    {
        g_view.installFolder = nullptr;
        MainWindowTest::TearDown();
    }

    TempFolder root_;
    std::wstring game_;
    InstallFolder held_;
};

// The check after OK is asked of the folder held since start-up: its path
// may lead to a harmless folder by now while the held one must be refused
// (here the temp folder, which a test can point anywhere).
TEST_F(MainWindowTest, TheFolderCheckIsMadeOnTheHeldFolderNotOnWhereItsPathLeadsNow)
{
    TempFolder root;
    std::wstring held = root / L"held";
    std::wstring game = root / L"Game";
    MakeFolders(held + L"\\data");
    WriteTextFile(held + L"\\data\\game.pak", "pak");
    MakeFolders(game);
    WriteTextFile(game + L"\\uninstall.exe", "exe");
    const auto heldBefore = SnapshotTree(held);
    InstallFolder heldFolder;
    heldFolder.policy = &PlatformEntryPolicy();
    heldFolder.handle = OpenByPath(held, kListAccess);
    heldFolder.path = game;
    heldFolder.executable = game + L"\\uninstall.exe";
    ASSERT_TRUE(heldFolder.handle);
    g_view.installFolder = &heldFolder;
    {
        ScopedEnvironmentVariable temp(L"TMP", held + L"\\");
        AnswerNextBoxWith(IDOK);
        EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_START, 0, 0), 0);
    }
    // Were the worker started, its outcome would come.
    for (DWORD start = GetTickCount(); IsWindow(window_) && GetTickCount() - start < 3000;)
        DispatchWaitingMessages();
    g_view.installFolder = nullptr;
    EXPECT_EQ(g_box.text, Utf8(L"卸载程序不在游戏文件夹中，未删除任何文件。"));
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_EQ(SnapshotTree(held), heldBefore);
}

// The reason Windows shows the user who tries to end the session. Wine 8
// keeps none (its ShutdownBlockReasonCreate is a stub) and cannot be asked
// for one, so what the window gives is watched on its way.
class SessionEndTest : public HeldGameTest {
protected:
    ShutdownBlockReasons reasons_;
};

TEST_F(SessionEndTest, TheSessionCannotEndWhileTheDeletionRuns)
{
    EXPECT_EQ(SendMessageW(window_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE) << "before the deletion";
    EXPECT_FALSE(reasons_.ReasonOf(window_));
    EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_START, 0, 0), 0);
    EXPECT_EQ(SendMessageW(window_, WM_QUERYENDSESSION, 0, 0), FALSE) << "shutting down";
    EXPECT_EQ(SendMessageW(window_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE) << "logging off";
    EXPECT_EQ(Utf8(reasons_.ReasonOf(window_).value_or(L"<none>")), Utf8(L"正在卸载，请稍后..."));
    if (!OnWine()) {
        wchar_t reason[64] = {};
        DWORD length = 64;
        EXPECT_TRUE(ShutdownBlockReasonQuery(window_, reason, &length));
        EXPECT_EQ(Utf8(reason), Utf8(L"正在卸载，请稍后..."));
    }

    HandleTheOutcome();

    EXPECT_EQ(SendMessageW(window_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE) << "once it has ended";
    EXPECT_FALSE(reasons_.ReasonOf(window_)) << "the reason is taken back";
    if (!OnWine()) {
        DWORD length = 0;
        EXPECT_FALSE(ShutdownBlockReasonQuery(window_, nullptr, &length)) << "the reason is gone";
    }
    EXPECT_FALSE(PathExists(game_)) << "the deletion ran, and the emptied folder went";
    EXPECT_TRUE(DeleteFileW(held_.waitingExecutable.c_str())) << "the uninstaller waits for the command after the exit";
}

// While a program runs from the game folder, anything but Try Again and
// Continue leaves with nothing deleted.
TEST_F(HeldGameTest, LeavesUntouchedUnlessToldToGoOnWhileAProgramRuns)
{
    MakeFolders(game_ + L"\\bin");
    std::wstring copy = CopyProgramInto(game_ + L"\\bin", L"file_holder.exe");
    ASSERT_FALSE(copy.empty());
    FileHolder program(root_ / L"outside.dat", copy);
    ASSERT_TRUE(program.holding());
    auto before = SnapshotTree(game_);
    struct Case {
        const char* name;
        int answer;
    } cases[] = {{"Cancel", IDCANCEL}, {"no box could be shown", 0}, {"any other answer", IDABORT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!IsWindow(window_))
            OpenWindow();
        AnswerNextBoxWith(c.answer);
        EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_START, 0, 0), 0);
        EXPECT_TRUE(g_box.shown);
        EXPECT_EQ(g_box.text,
                  Utf8(L"游戏文件夹中的程序正在运行，请关闭后点击“重试”；点击“继续”将删除其余文件，点击“取消”退出卸载。"
                       L"\n\n正在运行的程序：\nbin\\file_holder.exe"));
        EXPECT_EQ(g_box.caption, "");
        EXPECT_EQ(g_box.owner, window_);
        EXPECT_FALSE(IsWindow(window_)) << "the program ends";
        MSG quit;
        EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(SnapshotTree(game_), before);
    }
}

// Windows gives a program started by its short (8.3) path, as an older
// installer may write it into the entry, that form as its module's path;
// Wine always gives the long one, so the import slots play Windows here.
std::atomic<void*> g_nextModuleFileName{nullptr};
std::wstring g_startedAs; // the test thread's; the system's answer while empty

DWORD WINAPI ModuleFileNameAsStarted(HMODULE module, LPWSTR buffer, DWORD size)
{
    using Call = DWORD(WINAPI*)(HMODULE, LPWSTR, DWORD);
    if (module || g_startedAs.empty() || g_startedAs.size() >= size)
        return reinterpret_cast<Call>(g_nextModuleFileName.load())(module, buffer, size);
    g_startedAs.copy(buffer, g_startedAs.size());
    buffer[g_startedAs.size()] = L'\0';
    return static_cast<DWORD>(g_startedAs.size());
}

class StartedByItsShortPathTest : public MainWindowTest {
protected:
    StartedByItsShortPathTest()
        : hook_("kernel32.dll", "GetModuleFileNameW", reinterpret_cast<void*>(ModuleFileNameAsStarted),
                &g_nextModuleFileName)
    {
    }
    ~StartedByItsShortPathTest() override { g_startedAs.clear(); }

    ImportSlotHook hook_;
};

TEST_F(StartedByItsShortPathTest, AsksThenEndsCompleteAndTheFolderIsGone)
{
    ASSERT_TRUE(hook_.active());
    TempFolder root;
    std::wstring game = root / L"Game Folder";
    MakeFolders(game + L"\\data");
    WriteTextFile(game + L"\\data\\game.pak", "pak");
    WriteTextFile(game + L"\\uninstall.exe", "the uninstaller");
    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW((game + L"\\uninstall.exe").c_str(), shortPath, MAX_PATH), 0u);
    ASSERT_NE(Utf8(shortPath), Utf8(game + L"\\uninstall.exe")) << "no short form differs from the long one";
    g_startedAs = shortPath;
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", game + L"\\uninstall.exe");
    InstallFolder held;
    HoldInstallFolder(&held);
    g_view.installFolder = &held;

    AnswerNextBoxWith(IDOK);
    EXPECT_EQ(SendMessageW(window_, WM_UNINSTALL_CONFIRM, 0, 0), 0);
    EXPECT_EQ(g_box.text, Utf8(L"开始卸载前请确认登陆器和游戏已关闭，是否立即卸载？"));
    MSG start;
    ASSERT_TRUE(PeekMessageW(&start, window_, WM_UNINSTALL_START, WM_UNINSTALL_START, PM_REMOVE));
    AnswerNextBoxWith(IDOK); // the refusal, were the folder not held
    DispatchMessageW(&start);
    ASSERT_TRUE(IsWindow(window_)) << "it ended with: " << g_box.text;
    HandleTheOutcome();
    MSG done;
    ASSERT_TRUE(PeekMessageW(&done, window_, WM_UNINSTALL_DONE, WM_UNINSTALL_DONE, PM_REMOVE));
    AnswerNextBoxWith(IDOK);
    DispatchMessageW(&done);
    g_view.installFolder = nullptr;

    EXPECT_EQ(g_box.text, Utf8(L"卸载完成"));
    EXPECT_FALSE(PathExists(game));
    EXPECT_FALSE(entry.Exists());
    EXPECT_TRUE(DeleteFileW(held.waitingExecutable.c_str())) << "it waits for the command after the exit";
}

// Accelerators are matched against typed characters, so only real key input
// (which updates the keyboard state) can show them working.
HWND g_keyWindow = nullptr;
int g_aboutCommands = 0;

LRESULT CALLBACK KeyWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == CMD_ABOUT && HIWORD(wParam) == 1) {
        ++g_aboutCommands;
        PostQuitMessage(0);
        return 0;
    }
    if (message == WM_TIMER) {
        PostQuitMessage(0); // no command came
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void SendKeys(const std::vector<std::pair<WORD, bool>>& keys)
{
    std::vector<INPUT> inputs;
    for (const auto& key : keys) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key.first;
        input.ki.dwFlags = key.second ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST(Accelerators, AltWithQuestionMarkOrSlashGivesTheAboutCommand)
{
    HACCEL accelerators = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
    ASSERT_NE(accelerators, nullptr);
    g_keyWindow = CreateTestWindow(L"KeyWindow", KeyWindowProc, WS_POPUP | WS_VISIBLE, 100, 100);
    ASSERT_NE(g_keyWindow, nullptr);
    SetForegroundWindow(g_keyWindow);
    SetFocus(g_keyWindow);

    struct Case {
        const char* keys;
        std::vector<std::pair<WORD, bool>> presses;
        int commands;
    } cases[] = {
        {"Alt+/", {{VK_MENU, true}, {VK_OEM_2, true}, {VK_OEM_2, false}, {VK_MENU, false}}, 1},
        {"Alt+?",
         {{VK_MENU, true}, {VK_SHIFT, true}, {VK_OEM_2, true}, {VK_OEM_2, false}, {VK_SHIFT, false}, {VK_MENU, false}},
         1},
        {"/ without Alt", {{VK_OEM_2, true}, {VK_OEM_2, false}}, 0},
        {"Alt+A", {{VK_MENU, true}, {'A', true}, {'A', false}, {VK_MENU, false}}, 0},
    };
    for (const Case& c : cases) {
        g_aboutCommands = 0;
        SendKeys(c.presses);
        SetTimer(g_keyWindow, 1, 1500, nullptr);
        RunMessageLoop(accelerators);
        KillTimer(g_keyWindow, 1);
        EXPECT_EQ(g_aboutCommands, c.commands) << c.keys;
    }
    DestroyWindow(g_keyWindow);
}

} // namespace
