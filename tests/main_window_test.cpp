#include "ui/main_window.h"

#include <gtest/gtest.h>

#include "app/message_loop.h"
#include "res/resource_ids.h"
#include "support/test_support.h"
#include "ui/messages.h"
#include "ui/painting.h"
#include "ui/view_state.h"

namespace {

// A real window of the product's procedure. The confirmation that its creation
// posts is taken off the queue at once: these tests never start an uninstall.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = CreateTestWindow(L"MainWindowTest", MainWindowProc, WS_POPUP | WS_SYSMENU, 650, 300);
        ASSERT_NE(window_, nullptr);
        MSG confirm;
        ASSERT_TRUE(PeekMessageW(&confirm, window_, WM_UNINSTALL_CONFIRM, WM_UNINSTALL_CONFIRM, PM_REMOVE));
        g_view.hwnd = window_;
        g_view.instance = GetModuleHandleW(nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(window_))
            DestroyWindow(window_);
        g_view.hwnd = nullptr;
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    }

    HWND window_ = nullptr;
};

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

TEST_F(MainWindowTest, SizeReplacesTheBackBuffer)
{
    SetWindowPos(window_, nullptr, 0, 0, 320, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(g_backBuffer.width(), 320);
    EXPECT_EQ(g_backBuffer.height(), 200);
    BITMAP bitmap = {};
    ASSERT_NE(GetObjectW(g_backBuffer.bitmap(), sizeof(bitmap), &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, 320);
    EXPECT_EQ(bitmap.bmHeight, 200);
    EXPECT_EQ(GetCurrentObject(g_backBuffer.dc(), OBJ_BITMAP), g_backBuffer.bitmap());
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
