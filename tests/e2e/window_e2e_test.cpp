// The real uninstaller, started as a user starts it: its window, the first
// question, and what Cancel and close requests do.
#include <gtest/gtest.h>

#include <memory>

#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/ui_driver.h"

namespace {

// Drives the uninstaller's window from another process with real window handles and messages. The
// fixture's SetUp builds an installation, snapshots it, starts the copy and waits first for the
// main window and then for the confirmation box, so a test body begins with the program waiting
// for an answer. The tests look at the window or send it messages, and they finish through
// CancelAndExpectExit. The snapshot comparisons come after that call, when the program has ended
// and can change nothing more.
constexpr wchar_t kConfirmationText[] = L"开始卸载前请确认登陆器和游戏已关闭，是否立即卸载？";

// An installation of the test's own with its uninstall entry and side files,
// and the uninstaller copy started on it, shown up to its confirmation box.
class WindowE2E : public testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use both window
    // handles without checking them for null.
    void SetUp() override
    {
        installation_ = folder_ / L"Games (x86)\\示例 Game";
        MakeFolders(installation_ + L"\\data\\关卡 1");
        WriteTextFile(installation_ + L"\\data\\关卡 1\\map.dat", "map");
        WriteTextFile(installation_ + L"\\settings.ini", "[game]");
        exe_ = CopyProductInto(installation_);
        ASSERT_FALSE(exe_.empty());
        WriteTextFile(folder_ / L"local.ini", "ini");
        WriteTextFile(folder_ / L"game.lnk", "lnk");
        entry_.SetString(L"UninstallString", exe_);
        entry_.SetString(L"local_ini_path", folder_ / L"local.ini");
        entry_.SetString(L"shortcut_path", folder_ / L"game.lnk");
        // Taken after the exe and the side files are in place and before the program starts, so a
        // difference found later comes from the run.
        before_ = SnapshotTree(folder_.path());

        process_.reset(new UninstallerProcess(exe_));
        ASSERT_TRUE(process_->started());
        window_ = process_->WaitForMainWindow(20000);
        ASSERT_NE(window_, nullptr) << "no window of class UNINSTALL";
        confirmation_ = process_->WaitForMessageBox(20000);
        ASSERT_NE(confirmation_, nullptr) << "no confirmation box";
    }

    // Cancel ends the program at once with exit code 0, and it starts nothing.
    void CancelAndExpectExit()
    {
        // The ASSERT below leaves just this helper, not the calling test, whose own checks still
        // run after it. The exit code starts at 1 so that a 0 must have come from the process.
        PressButton(confirmation_, IDCANCEL);
        DWORD exitCode = 1;
        ASSERT_TRUE(process_->WaitForExit(kProgramEndsWithinMs, &exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_TRUE(process_->StartedNoProcess()) << "no removal may follow";
    }

    // Members are destroyed in reverse order: the process object goes before the uninstall entry,
    // and the entry before the folder the program was started from.
    TempFolder folder_;
    TestUninstallEntry entry_;
    std::wstring installation_;
    std::wstring exe_;
    std::map<std::string, std::string> before_;
    std::unique_ptr<UninstallerProcess> process_;
    HWND window_ = nullptr;
    HWND confirmation_ = nullptr;
};

TEST_F(WindowE2E, OpensCentredWithoutFrameAndAsksFirst)
{
    // The expected position holds for this screen size alone: (1920 - 650) / 2 = 635 and (1080 -
    // 300) / 2 = 390.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920) << "the rig's screen is 1920 x 1080";
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);

    RECT window = {};
    ASSERT_TRUE(GetWindowRect(window_, &window));
    EXPECT_EQ(window.left, 635);
    EXPECT_EQ(window.top, 390);
    EXPECT_EQ(window.right - window.left, 650);
    EXPECT_EQ(window.bottom - window.top, 300);
    RECT client = {};
    ASSERT_TRUE(GetClientRect(window_, &client));
    EXPECT_EQ(client.right - client.left, 650) << "a frame would take from the client area";
    EXPECT_EQ(client.bottom - client.top, 300);

    LONG style = GetWindowLongW(window_, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    // WS_CAPTION already contains the bits of WS_BORDER and WS_DLGFRAME; they are listed so that
    // any single one left over fails the check.
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_DLGFRAME), 0) << std::hex << style;
    EXPECT_EQ(Utf8(WindowCaption(window_)), "Uninstall");

    EXPECT_EQ(Utf8(MessageBoxText(confirmation_)), Utf8(kConfirmationText));
    EXPECT_EQ(Utf8(WindowCaption(confirmation_)), "") << "the caption is empty, not the default one";
    // Being owned by the main window keeps the box above it.
    EXPECT_EQ(GetWindow(confirmation_, GW_OWNER), window_);
    EXPECT_NE(GetDlgItem(confirmation_, IDOK), nullptr);
    EXPECT_NE(GetDlgItem(confirmation_, IDCANCEL), nullptr);

    CancelAndExpectExit();
}

TEST_F(WindowE2E, CancelChangesNothing)
{
    CancelAndExpectExit();
    EXPECT_TRUE(SnapshotTree(folder_.path()) == before_) << "the folder changed";
    EXPECT_TRUE(entry_.Exists());
}

TEST_F(WindowE2E, CloseRequestsAreIgnoredWhileAsking)
{
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
    } cases[] = {
        {"WM_CLOSE", WM_CLOSE, 0},
        {"Alt+F4 (SC_CLOSE)", WM_SYSCOMMAND, SC_CLOSE},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that the 0 expected below has to be the window's own answer.
        LRESULT answer = -1;
        ASSERT_TRUE(SendFromOutside(window_, c.message, c.wParam, 0, &answer)) << c.name << " got no answer";
        EXPECT_EQ(answer, 0) << c.name;
        // A close that was only queued would show a moment later.
        Sleep(300);
        EXPECT_TRUE(IsWindow(window_)) << c.name;
        // The box must survive as well as the window, since the next case and the final Cancel
        // both need the question still open.
        EXPECT_TRUE(IsWindowVisible(confirmation_)) << c.name;
    }
    CancelAndExpectExit();
    EXPECT_TRUE(SnapshotTree(folder_.path()) == before_) << "the folder changed";
}

} // namespace
