#include "ui/view_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/gdiplus_support.h"
#include "support/product_window.h"
#include "support/test_support.h"

namespace {

testing::Environment* const g_gdiplus = testing::AddGlobalTestEnvironment(new GdiplusForTheProgram);

// A colour no frame of the product holds, as GDI names it and as a Picture
// holds it, and where it is put.
constexpr COLORREF kMarker = RGB(1, 2, 3);
constexpr UINT32 kMarkerPixel = 0x010203;
constexpr RECT kMarked = {0, 0, 8, 8};

// g_view shown in a window of the product's painting, which nothing repaints
// unless the view state asks it to: this thread dispatches nothing meanwhile.
class ViewStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_view.instance = GetModuleHandleW(nullptr);
        g_view.progressPercent = 0;
        g_view.statusText.clear();
        window_ = OpenPaintingWindow();
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override { ClosePaintingWindow(window_); }

    // Puts the marker on the window, as the window shows it, below anything
    // a repaint would draw over it.
    void Mark()
    {
        HDC windowDc = GetDC(window_);
        HBRUSH marker = CreateSolidBrush(kMarker);
        FillRect(windowDc, &kMarked, marker);
        DeleteObject(marker);
        ReleaseDC(window_, windowDc);
    }

    // Whether the window still shows the marker: nothing painted it since Mark.
    bool Untouched() { return CaptureWindow(window_).At(0, 0) == kMarkerPixel; }

    // Whether the window shows, already, what a full repaint of the state now shows.
    testing::AssertionResult ShowsTheStateNow()
    {
        Picture shown = CaptureWindow(window_);
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        if (shown.pixels == CaptureWindow(window_).pixels)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the window showed an older state";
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

// A new percentage shows at once, without waiting for the window's messages;
// the same one leaves the window as it is.
TEST_F(ViewStateTest, ProgressShowsAtOnceWhenItChangesAndRepaintsNothingWhenItDoesNot)
{
    struct Step {
        unsigned total;
        int handled;
        bool repaints;
    } steps[] = {
        {100, 0, false},                                         // 0 % is already shown
        {100, 10, true},  {100, 10, false},  {1000, 105, false}, // still 10 %
        {100, 100, true}, {100, 100, false},                     // the worker's final message after the bar is full
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.handled) + " of " + std::to_string(step.total));
        Mark();
        g_view.SetProgressPercent(step.total, step.handled);
        EXPECT_EQ(Untouched(), !step.repaints);
        if (step.repaints) {
            EXPECT_TRUE(ShowsTheStateNow());
        }
    }
}

TEST_F(ViewStateTest, StatusTextShowsAtOnceOnlyOnARealChange)
{
    struct Step {
        const wchar_t* text;
        bool repaints;
    } steps[] = {
        {L"正在卸载，请稍后...", true},
        {L"正在卸载，请稍后...", false}, // the same text
        {L"正在卸载，请稍后..", true},   // a prefix
        {L"正在卸载，请稍后...", true},  // one more character
        {L"", true},
        {L"", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(Utf8(step.text));
        Mark();
        g_view.SetStatusText(step.text);
        EXPECT_EQ(Utf8(g_view.statusText), Utf8(step.text));
        EXPECT_EQ(Untouched(), !step.repaints);
        if (step.repaints) {
            EXPECT_TRUE(ShowsTheStateNow());
        }
    }
}

TEST_F(ViewStateTest, StatusTextBeforeTheWindowExistsIsOnlyStored)
{
    g_view.hwnd = nullptr;
    Mark();
    g_view.SetStatusText(L"卸载完成");
    EXPECT_EQ(Utf8(g_view.statusText), Utf8(L"卸载完成"));
    EXPECT_TRUE(Untouched());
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
    while (!done && GetTickCount() - start < 10000) {
        InvalidateRect(window_, nullptr, FALSE);
        DispatchWaitingMessages();
        Sleep(1);
    }
    ASSERT_TRUE(done) << "the worker is stuck in SetStatusText";
    worker.join();
    UpdateWindow(window_);
    DispatchWaitingMessages();
    EXPECT_EQ(Utf8(g_view.statusText), Utf8(L"正在最终处理..."));
    EXPECT_TRUE(ShowsTheStateNow());
}

} // namespace
