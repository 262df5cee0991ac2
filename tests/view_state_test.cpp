/*
 * Drives g_view's two setters against a real window and checks both the stored state and the
 * number of repaints. The fixture points g_view at a fresh window and resets the values the
 * setters work on, while the window procedure counts WM_PAINT and copies the status text it sees.
 * The counts are read as soon as a setter returns, with no message loop in between, so the repaint
 * has to happen inside the call. The last test sets text from a second thread while the first
 * keeps painting.
 */
#include "ui/view_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/test_support.h"

namespace {

std::atomic<int> g_paintCount{0};
std::wstring g_paintedText; // what the last paint saw, copied under the lock

LRESULT CALLBACK CountingWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        // BeginPaint validates the update region; without it Windows would go on sending WM_PAINT
        // and the count would run away.
        BeginPaint(hwnd, &paint);
        {
            std::lock_guard<std::mutex> guard(g_view.statusTextLock);
            g_paintedText = g_view.statusText;
        }
        ++g_paintCount;
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// g_view pointed at a visible window that counts its paints.
class ViewStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = CreateTestWindow(L"CountingWindow", CountingWindowProc, WS_POPUP | WS_VISIBLE, 100, 100);
        ASSERT_NE(window_, nullptr);
        // Flushes the first paint of the newly shown window, so that it falls before the counter
        // is zeroed below.
        UpdateWindow(window_);
        g_view.hwnd = window_;
        g_view.progressPercent = 0;
        g_view.statusText.clear();
        g_paintCount = 0;
    }
    void TearDown() override
    {
        g_view.hwnd = nullptr;
        DestroyWindow(window_);
    }

    HWND window_ = nullptr;
};

TEST_F(ViewStateTest, ProgressPercentTruncatesTheDoubleQuotientAndClamps)
{
    // The quotient is taken first: 29 / 100 as a double lies just under 0.29, so a hundred times
    // it is 28.999... and truncates to 28. A total of 0 gives 0, and results outside 0 to 100 are
    // clamped.
    struct Case {
        unsigned total;
        int handled;
        int percent;
    } cases[] = {
        {0, 5, 0},
        {3, 1, 33},
        {3, 2, 66},
        {100, 29, 28},
        {100, 57, 56},
        {100, 58, 57},
        {7, 7, 100},
        {100, 100, 100},
        {10, 25, 100},
        {10, -3, 0},
        {4294967295u, 2147483647, 49},
        {0, -1, 0},
        {200, 1, 0},
    };
    for (const Case& c : cases) {
        g_view.progressPercent = -1; // differs from every result, so each case stores
        g_view.SetProgressPercent(c.total, c.handled);
        EXPECT_EQ(g_view.progressPercent, c.percent) << "total " << c.total << ", handled " << c.handled;
    }
}

TEST_F(ViewStateTest, ProgressRepaintsOncePerChangeAndNeverWithout)
{
    g_view.SetProgressPercent(100, 0);
    EXPECT_EQ(g_paintCount, 0) << "0 % is already shown";
    g_view.SetProgressPercent(100, 10);
    EXPECT_EQ(g_paintCount, 1);
    g_view.SetProgressPercent(100, 10);
    g_view.SetProgressPercent(1000, 105); // still 10 %
    EXPECT_EQ(g_paintCount, 1);
    g_view.SetProgressPercent(100, 100);
    EXPECT_EQ(g_paintCount, 2);
    g_view.SetProgressPercent(100, 100); // the worker's final message after the bar is full
    EXPECT_EQ(g_paintCount, 2);
}

TEST_F(ViewStateTest, StatusTextRepaintsOnlyOnARealChange)
{
    struct Step {
        const wchar_t* text;
        int paintsAfter;
    } steps[] = {
        {L"正在卸载，请稍后...", 1},
        {L"正在卸载，请稍后...", 1}, // the same text
        {L"正在卸载，请稍后..", 2},  // a prefix
        {L"正在卸载，请稍后...", 3}, // one more character
        {L"", 4},
        {L"", 4},
    };
    for (const Step& step : steps) {
        g_view.SetStatusText(step.text);
        EXPECT_EQ(Utf8(g_view.statusText), Utf8(step.text));
        EXPECT_EQ(g_paintCount, step.paintsAfter) << "after " << Utf8(step.text);
    }
    EXPECT_EQ(Utf8(g_paintedText), "");
}

TEST_F(ViewStateTest, StatusTextBeforeTheWindowExistsIsOnlyStored)
{
    g_view.hwnd = nullptr;
    g_view.SetStatusText(L"卸载完成");
    EXPECT_EQ(Utf8(g_view.statusText), Utf8(L"卸载完成"));
    EXPECT_EQ(g_paintCount, 0);
}

TEST_F(ViewStateTest, StatusTextFromAnotherThreadWhileTheWindowPaintsDoesNotDeadlock)
{
    g_view.SetStatusText(L"正在卸载，请稍后...");
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            g_view.SetStatusText(i % 2 ? L"正在卸载，请稍后..." : L"正在最终处理...");
        g_view.SetStatusText(L"正在最终处理...");
        done = true;
    });
    // The UI thread keeps painting (and so taking the lock) while the worker sets the text.
    DWORD start = GetTickCount();
    // A window's messages are handled on the thread that created it, so this thread must keep
    // dispatching for the worker's repaints. The unsigned difference stays right when the tick
    // count wraps.
    while (!done && GetTickCount() - start < 10000) {
        InvalidateRect(window_, nullptr, FALSE);
        DispatchWaitingMessages();
        Sleep(1);
    }
    ASSERT_TRUE(done) << "the worker is stuck in SetStatusText";
    worker.join();
    // One more paint after the join, since the last one in the loop may have come before the final
    // text.
    UpdateWindow(window_);
    DispatchWaitingMessages();
    EXPECT_EQ(Utf8(g_paintedText), Utf8(L"正在最终处理..."));
}

} // namespace
