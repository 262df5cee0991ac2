#include "ui/painting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "res/resource_ids.h"
#include "support/gdiplus_support.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/view_state.h"

namespace {

namespace gdip = Gdiplus::DllExports;

testing::Environment* const g_gdiplus = testing::AddGlobalTestEnvironment(new GdiplusSession);

// Pixels as 0xAARRGGBB, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<UINT32> pixels;

    UINT32 At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    UINT32& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// One shipped image decoded straight from the module's resource bytes.
Picture DecodePng(int id)
{
    Picture picture;
    IStream* stream = StreamOfResource(id);
    Gdiplus::GpBitmap* bitmap = nullptr;
    gdip::GdipCreateBitmapFromStream(stream, &bitmap);
    UINT width = 0;
    UINT height = 0;
    gdip::GdipGetImageWidth(bitmap, &width);
    gdip::GdipGetImageHeight(bitmap, &height);
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(static_cast<size_t>(width) * height);
    Gdiplus::Rect all(0, 0, picture.width, picture.height);
    Gdiplus::BitmapData data = {};
    data.Width = width;
    data.Height = height;
    data.Stride = picture.width * 4;
    data.PixelFormat = PixelFormat32bppARGB;
    data.Scan0 = picture.pixels.data();
    gdip::GdipBitmapLockBits(bitmap, &all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                             PixelFormat32bppARGB, &data);
    gdip::GdipBitmapUnlockBits(bitmap, &data);
    gdip::GdipDisposeImage(bitmap);
    stream->Release();
    return picture;
}

struct Artwork {
    Picture background = DecodePng(IDB_BACKGROUND);
    Picture track = DecodePng(IDB_PROGRESS_TRACK);
    Picture fill = DecodePng(IDB_PROGRESS_FILL);
};

const Artwork& Art()
{
    static const Artwork art;
    return art;
}

// Where the shipped track and fill stand in the 650 x 300 frame.
constexpr int kTrackLeft = 105;
constexpr int kTrackTop = 141;
constexpr int kFillLeft = 113;
constexpr int kFillTop = 145;

// `columns` leftmost columns of `image` blended over `frame` at left, top.
void Blend(Picture& frame, const Picture& image, int left, int top, int columns)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < columns; ++x) {
            UINT32 source = image.At(x, y);
            UINT32 alpha = source >> 24;
            UINT32& target = frame.At(left + x, top + y);
            UINT32 blended = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                UINT32 s = (source >> shift) & 0xFF;
                UINT32 t = (target >> shift) & 0xFF;
                blended |= ((s * alpha + t * (255 - alpha) + 127) / 255) << shift;
            }
            target = blended;
        }
    }
}

// What the frame should show, put together from the images themselves.
Picture ExpectedFrame(bool background, bool track, int fillColumns)
{
    Picture frame;
    frame.width = kLayoutWidth;
    frame.height = kLayoutHeight;
    frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height, 0);
    if (background)
        Blend(frame, Art().background, 0, 0, Art().background.width);
    if (track)
        Blend(frame, Art().track, kTrackLeft, kTrackTop, Art().track.width);
    Blend(frame, Art().fill, kFillLeft, kFillTop, fillColumns);
    return frame;
}

// The colour part of width x height pixels of a device context.
Picture Capture(HDC source, int width, int height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC copyDc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(copyDc, copy);
    BitBlt(copyDc, 0, 0, width, height, source, 0, 0, SRCCOPY);
    GdiFlush();
    const UINT32* pixels = static_cast<const UINT32*>(bits);
    picture.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
    for (UINT32& pixel : picture.pixels)
        pixel &= 0xFFFFFF;
    SelectObject(copyDc, previous);
    DeleteDC(copyDc);
    DeleteObject(copy);
    return picture;
}

Picture CaptureBackBuffer() { return Capture(g_backBuffer.dc(), kLayoutWidth, kLayoutHeight); }

// GDI+ rounds premultiplied colours its own way: a few steps per channel.
constexpr int kBlendTolerance = 3;

bool Close(UINT32 a, UINT32 b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

// Empty when every pixel of `actual` inside the rectangle matches `expected`
// within `tolerance` steps per channel.
std::string Differences(const Picture& actual, const Picture& expected, const RECT& area,
                        int tolerance = kBlendTolerance)
{
    int count = 0;
    std::ostringstream first;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (Close(actual.At(x, y), expected.At(x, y), tolerance))
                continue;
            if (count++ == 0)
                first << "first at " << x << "," << y << std::hex << ": #" << actual.At(x, y) << " instead of #"
                      << expected.At(x, y);
        }
    }
    if (count == 0)
        return "";
    return std::to_string(count) + " pixels differ, " + first.str();
}

std::string Differences(const Picture& actual, const Picture& expected)
{
    return Differences(actual, expected, RECT{0, 0, expected.width, expected.height});
}

// Columns [first, last] in which two frames differ; first > last when none.
struct ColumnRange {
    int first;
    int last;
};

ColumnRange ChangedColumns(const Picture& a, const Picture& b)
{
    ColumnRange range{a.width, -1};
    for (int x = 0; x < a.width; ++x) {
        for (int y = 0; y < a.height; ++y) {
            if (a.At(x, y) != b.At(x, y)) {
                range.first = std::min(range.first, x);
                range.last = std::max(range.last, x);
                break;
            }
        }
    }
    return range;
}

// The bright pixels of the status line, which lies between the frame's top
// border and the progress track on the dark panel.
struct Ink {
    int left = kLayoutWidth;
    int top = kLayoutHeight;
    int right = -1; // exclusive bounds once a pixel is found
    int bottom = -1;
    int count = 0;
};

Ink FindInk(const Picture& frame)
{
    Ink ink;
    for (int y = 8; y < kTrackTop; ++y) {
        for (int x = 8; x < kLayoutWidth - 8; ++x) {
            UINT32 pixel = frame.At(x, y);
            if ((pixel & 0xFF) < 128 || ((pixel >> 8) & 0xFF) < 128 || ((pixel >> 16) & 0xFF) < 128)
                continue;
            ++ink.count;
            ink.left = std::min(ink.left, x);
            ink.top = std::min(ink.top, y);
            ink.right = std::max(ink.right, x + 1);
            ink.bottom = std::max(ink.bottom, y + 1);
        }
    }
    return ink;
}

// What GDI+ measures for the status line in the status font, as painting does.
Gdiplus::RectF MeasuredBox(const std::wstring& text)
{
    Gdiplus::GpGraphics* graphics = nullptr;
    gdip::GdipCreateFromHDC(g_backBuffer.dc(), &graphics);
    Gdiplus::RectF unbounded(0.0f, 0.0f, 0.0f, 0.0f);
    Gdiplus::RectF box(0.0f, 0.0f, 0.0f, 0.0f);
    gdip::GdipMeasureString(graphics, text.c_str(), -1, g_view.statusFont, &unbounded, nullptr, &box, nullptr, nullptr);
    gdip::GdipDeleteGraphics(graphics);
    return box;
}

// `text` drawn into the back buffer with the status font and a white brush,
// its layout origin at left, top.
void DrawTextAt(const std::wstring& text, float left, float top)
{
    Gdiplus::GpGraphics* graphics = nullptr;
    gdip::GdipCreateFromHDC(g_backBuffer.dc(), &graphics);
    Gdiplus::GpSolidFill* white = nullptr;
    gdip::GdipCreateSolidFill(0xFFFFFFFF, &white);
    Gdiplus::RectF origin(left, top, 0.0f, 0.0f);
    gdip::GdipDrawString(graphics, text.c_str(), -1, g_view.statusFont, &origin, nullptr, white);
    gdip::GdipDeleteBrush(white);
    gdip::GdipDeleteGraphics(graphics);
}

// GDI objects of this process. Wine's GetGuiResources is a stub that answers 0;
// there every live object also answers GetObjectType for its bare table index.
DWORD GdiObjectCount()
{
    DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (count != 0)
        return count;
    for (UINT_PTR index = 0; index <= 0xFFFF; ++index) {
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0)
            ++count;
    }
    return count;
}

// GDI+ objects (graphics, brushes, fonts) live in the process's heaps: one that
// a paint leaves behind leaves busy blocks there.
size_t BusyHeapBlocks()
{
    HANDLE heaps[64];
    DWORD heapCount = std::min<DWORD>(GetProcessHeaps(64, heaps), 64);
    size_t busy = 0;
    for (DWORD i = 0; i < heapCount; ++i) {
        HeapLock(heaps[i]);
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                ++busy;
        }
        HeapUnlock(heaps[i]);
    }
    return busy;
}

std::atomic<int> g_paints{0};
BITMAP g_placeholder = {}; // the back buffer that WM_CREATE made

// The product's window procedure, counting paints and keeping the placeholder.
LRESULT CALLBACK PaintingWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
        ++g_paints;
    LRESULT result = MainWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_CREATE)
        GetObjectW(g_backBuffer.bitmap(), sizeof(g_placeholder), &g_placeholder);
    return result;
}

// A visible window of the product's painting on an empty image cache, with no
// status text, no status font and an empty bar. The confirmation its creation
// posts is taken off the queue: these tests never start an uninstall.
class PaintingTest : public testing::Test {
protected:
    void SetUp() override
    {
        ForgetImageCache();
        if (g_view.statusFont)
            gdip::GdipDeleteFont(g_view.statusFont);
        g_view.statusFont = nullptr;
        g_view.statusText.clear();
        g_view.progressPercent = 0;
        g_view.instance = GetModuleHandleW(nullptr);
        g_paints = 0;
        g_placeholder = BITMAP{};

        window_ = CreateTestWindow(L"PaintingTest", PaintingWindowProc, WS_POPUP | WS_VISIBLE, kLayoutWidth,
                                   kLayoutHeight, CS_HREDRAW | CS_VREDRAW);
        ASSERT_NE(window_, nullptr);
        MSG confirm;
        ASSERT_TRUE(PeekMessageW(&confirm, window_, WM_UNINSTALL_CONFIRM, WM_UNINSTALL_CONFIRM, PM_REMOVE));
        g_view.hwnd = window_;
        DispatchWaitingMessages();
    }
    void TearDown() override
    {
        g_view.hwnd = nullptr;
        if (IsWindow(window_))
            DestroyWindow(window_);
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
        ForgetImageCache();
    }

    // One full repaint of the window, as the progress message forces it.
    Picture Paint()
    {
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return CaptureBackBuffer();
    }

    Picture PaintText(const wchar_t* text)
    {
        {
            std::lock_guard<std::mutex> guard(g_view.statusTextLock);
            g_view.statusText = text;
        }
        return Paint();
    }

    // What the window shows after one full repaint, over white put there
    // first, so that a copy that leaves part of the client out shows.
    Picture PaintOnWindow(int width, int height)
    {
        HDC windowDc = GetDC(window_);
        RECT client = {0, 0, width, height};
        FillRect(windowDc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Picture shown = Capture(windowDc, width, height);
        ReleaseDC(window_, windowDc);
        return shown;
    }

    void Resize(int width, int height)
    {
        SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND window_ = nullptr;
};

TEST_F(PaintingTest, BarShowsTheTrackAndExactlyTheFilledColumns)
{
    Picture empty = Paint();
    EXPECT_EQ(Differences(empty, ExpectedFrame(true, true, 0)), "") << "at 0 %";

    struct Case {
        int percent;
        int fillColumns;
    } cases[] = {
        {1, 4}, {10, 42}, {50, 212}, {99, 419}, {100, 424},
    };
    for (const Case& c : cases) {
        g_view.progressPercent = c.percent;
        Picture frame = Paint();
        EXPECT_EQ(Differences(frame, ExpectedFrame(true, true, c.fillColumns)), "") << c.percent << " %";
        ColumnRange changed = ChangedColumns(frame, empty);
        EXPECT_EQ(changed.first, kFillLeft) << c.percent << " %";
        EXPECT_EQ(changed.last, kFillLeft + c.fillColumns - 1) << c.percent << " %";
    }
}

TEST_F(PaintingTest, FillIsCutNotStretched)
{
    g_view.progressPercent = 100;
    Picture full = Paint();
    g_view.progressPercent = 50;
    Picture half = Paint();
    RECT shownHalf = {kFillLeft, kFillTop, kFillLeft + 212, kFillTop + Art().fill.height};
    EXPECT_EQ(Differences(half, full, shownHalf), "") << "the left half of the fill, one to one";
    RECT hiddenHalf = {kFillLeft + 212, kFillTop, kFillLeft + 424, kFillTop + Art().fill.height};
    EXPECT_EQ(Differences(half, ExpectedFrame(true, true, 0), hiddenHalf), "") << "the track beyond it";
}

TEST_F(PaintingTest, MissingOrEmptyImagesLeaveTheirPartUndrawn)
{
    struct Case {
        int id;
        bool undecodable; // else missing
        bool background;
        bool track;
        int fillColumns;
    } cases[] = {
        {IDB_BACKGROUND, false, false, true, 212},                                                // the rest on black
        {IDB_PROGRESS_TRACK, false, true, false, 0},  {IDB_PROGRESS_FILL, false, true, false, 0}, // not even the track
        {IDB_PROGRESS_TRACK, true, true, false, 212}, {IDB_PROGRESS_FILL, true, true, true, 0},
    };
    g_view.progressPercent = 50;
    const int ids[] = {IDB_BACKGROUND, IDB_PROGRESS_TRACK, IDB_PROGRESS_FILL};
    for (const Case& c : cases) {
        ForgetImageCache();
        for (int id : ids) {
            if (id != c.id) {
                ASSERT_NE(LoadPngImage(id), nullptr) << id;
            }
        }
        if (c.undecodable) {
            // The cache's entry for bytes that GDI+ cannot decode.
            CachedImage entry{nullptr, nullptr};
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
            CreateStreamOnHGlobal(block, TRUE, &entry.stream);
            gdip::GdipLoadImageFromStream(entry.stream, &entry.image);
            ASSERT_EQ(entry.image, nullptr);
            g_view.images.emplace(c.id, entry);
        } else {
            // kernel32 has no "PNG" resources: the one not yet cached cannot be found.
            g_view.instance = GetModuleHandleW(L"kernel32.dll");
        }
        Picture frame = Paint();
        g_view.instance = GetModuleHandleW(nullptr);
        EXPECT_EQ(Differences(frame, ExpectedFrame(c.background, c.track, c.fillColumns)), "")
            << (c.undecodable ? "undecodable " : "missing ") << c.id;
    }
}

TEST_F(PaintingTest, LayoutIgnoresTheClientSizeAndTheWholeClientReachesTheWindow)
{
    constexpr int kWidth = 700;
    constexpr int kHeight = 340;
    Resize(kWidth, kHeight);
    ASSERT_EQ(g_backBuffer.width(), kWidth);
    ASSERT_EQ(g_backBuffer.height(), kHeight);
    g_view.progressPercent = 100;
    Picture shown = PaintOnWindow(kWidth, kHeight);
    Picture buffer = Capture(g_backBuffer.dc(), kWidth, kHeight);

    EXPECT_EQ(Differences(buffer, ExpectedFrame(true, true, 424)), "") << "the frame where it always is";
    Picture black{kWidth, kHeight, std::vector<UINT32>(static_cast<size_t>(kWidth) * kHeight, 0)};
    EXPECT_EQ(Differences(buffer, black, RECT{kLayoutWidth, 0, kWidth, kHeight}), "") << "right of the frame";
    EXPECT_EQ(Differences(buffer, black, RECT{0, kLayoutHeight, kWidth, kHeight}), "") << "below the frame";

    EXPECT_EQ(Differences(shown, buffer), "") << "the window shows the back buffer";
}

TEST_F(PaintingTest, EmptyStatusTextDrawsNothingAndMakesNoFont)
{
    Picture frame = PaintText(L"");
    EXPECT_EQ(g_view.statusFont, nullptr);
    EXPECT_EQ(Differences(frame, ExpectedFrame(true, true, 0)), "");

    EXPECT_GT(FindInk(PaintText(L"卸载完成")).count, 0);
    Gdiplus::GpFont* font = g_view.statusFont;
    ASSERT_NE(font, nullptr) << "the first text makes the font";
    PaintText(L"正在最终处理...");
    EXPECT_EQ(g_view.statusFont, font) << "and it is kept";
    EXPECT_EQ(Differences(PaintText(L""), ExpectedFrame(true, true, 0)), "") << "text gone again";
}

TEST_F(PaintingTest, StatusTextsAreCentredOnTheirPoint)
{
    const wchar_t* texts[] = {L"正在卸载，请稍后...", L"正在最终处理...", L"卸载完成"};
    for (const wchar_t* text : texts) {
        Picture painted = PaintText(text);
        Ink ink = FindInk(painted);
        ASSERT_GT(ink.count, 0) << Utf8(text);
        Gdiplus::RectF box = MeasuredBox(text);
        float left = 325.0f - box.Width * 0.5f;
        float top = 100.0f - box.Height * 0.5f;
        EXPECT_GE(ink.left, left) << Utf8(text);
        EXPECT_LE(ink.right, left + box.Width) << Utf8(text);
        EXPECT_GE(ink.top, top) << Utf8(text);
        EXPECT_LE(ink.bottom, top + box.Height) << Utf8(text);

        // The same text drawn by itself with its box centred on the point, on
        // the same frame: every pixel alike, so a shift by one pixel shows.
        PaintText(L"");
        DrawTextAt(text, left, top);
        EXPECT_EQ(Differences(painted, CaptureBackBuffer(), RECT{0, 0, kLayoutWidth, kLayoutHeight}, 0), "")
            << Utf8(text);
    }

    // The prefix maps 宋体 to WenQuanYi Micro Hei; any other family draws the Chinese as boxes.
    Gdiplus::GpFontFamily* family = nullptr;
    gdip::GdipGetFamily(g_view.statusFont, &family);
    wchar_t name[LF_FACESIZE] = {};
    gdip::GdipGetFamilyName(family, name, LANG_NEUTRAL);
    gdip::GdipDeleteFontFamily(family);
    EXPECT_EQ(Utf8(name), "WenQuanYi Micro Hei");
}

TEST_F(PaintingTest, TextSetByAnotherThreadShowsInTheNextPaint)
{
    Ink finished = FindInk(PaintText(L"卸载完成"));
    Ink running = FindInk(PaintText(L"正在卸载，请稍后..."));
    ASSERT_GT(running.right - running.left, finished.right - finished.left);

    int paintsBefore = g_paints;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        g_view.SetStatusText(L"卸载完成");
        done = true;
    });
    // The worker's repaint runs here, on the window's own thread.
    DWORD start = GetTickCount();
    while (!done && GetTickCount() - start < 10000) {
        DispatchWaitingMessages();
        Sleep(1);
    }
    ASSERT_TRUE(done) << "the worker is stuck in SetStatusText";
    worker.join();
    DispatchWaitingMessages();
    EXPECT_GT(g_paints, paintsBefore);

    Ink shown = FindInk(CaptureBackBuffer());
    EXPECT_EQ(shown.left, finished.left);
    EXPECT_EQ(shown.right, finished.right);
    EXPECT_EQ(shown.count, finished.count);
}

TEST_F(PaintingTest, RepaintsAndResizesLeaveNoObjectBehind)
{
    // The counter itself must see a new object.
    DWORD beforeBrush = GdiObjectCount();
    HBRUSH probe = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_EQ(GdiObjectCount(), beforeBrush + 1);
    DeleteObject(probe);

    g_view.progressPercent = 50;
    PaintText(L"正在卸载，请稍后...");
    Resize(640, 290);
    Resize(kLayoutWidth, kLayoutHeight);
    Paint();
    DWORD gdiObjects = GdiObjectCount();
    size_t heapBlocks = BusyHeapBlocks();
    for (int i = 0; i < 200; ++i) {
        Resize(i % 2 ? kLayoutWidth : 640, i % 2 ? kLayoutHeight : 290);
        Paint();
    }
    EXPECT_EQ(GdiObjectCount(), gdiObjects);
    EXPECT_EQ(BusyHeapBlocks(), heapBlocks);
}

TEST_F(PaintingTest, ResizeLeavesExactlyOneBackBufferBitmap)
{
    // Before the first WM_SIZE the platform gives a 1 x 1 monochrome placeholder.
    EXPECT_EQ(g_placeholder.bmWidth, 1);
    EXPECT_EQ(g_placeholder.bmHeight, 1);
    EXPECT_EQ(g_placeholder.bmBitsPixel, 1);

    DWORD objects = GdiObjectCount();
    HBITMAP old = g_backBuffer.bitmap();
    Resize(320, 200);
    EXPECT_NE(g_backBuffer.bitmap(), old);
    EXPECT_EQ(GetObjectType(old), 0u) << "the old bitmap is deleted";
    EXPECT_EQ(GetObjectType(g_backBuffer.bitmap()), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_EQ(GetCurrentObject(g_backBuffer.dc(), OBJ_BITMAP), g_backBuffer.bitmap());
    BITMAP bitmap = {};
    ASSERT_NE(GetObjectW(g_backBuffer.bitmap(), sizeof(bitmap), &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, 320);
    EXPECT_EQ(bitmap.bmHeight, 200);
    EXPECT_EQ(GdiObjectCount(), objects);
}

TEST_F(PaintingTest, FailedBitmapOnResizeKeepsTheOldOneAndPaintsOn)
{
    g_view.progressPercent = 50;
    HBITMAP kept = g_backBuffer.bitmap();
    DWORD objects = GdiObjectCount();
    // No bitmap of 65535 x 65535 pixels fits in a 32-bit process.
    SendMessageW(window_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0xFFFF, 0xFFFF));

    EXPECT_EQ(g_backBuffer.bitmap(), kept);
    EXPECT_EQ(GetObjectType(kept), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_EQ(GetCurrentObject(g_backBuffer.dc(), OBJ_BITMAP), kept);
    EXPECT_EQ(g_backBuffer.width(), kLayoutWidth) << "the size of the bitmap kept";
    EXPECT_EQ(g_backBuffer.height(), kLayoutHeight);
    EXPECT_EQ(GdiObjectCount(), objects);
    EXPECT_EQ(Differences(PaintOnWindow(kLayoutWidth, kLayoutHeight), ExpectedFrame(true, true, 212)), "");

    Resize(320, 200);
    EXPECT_NE(g_backBuffer.bitmap(), kept) << "the next size that fits replaces it";
    EXPECT_EQ(GetObjectType(kept), 0u);
}

TEST_F(PaintingTest, PaintWithoutADeviceContextDoesNothing)
{
    // BeginPaint gives no device context for a window that no longer exists.
    HWND gone = CreateTestWindow(L"PaintingTestGone", DefWindowProcW, WS_POPUP, 10, 10);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    PAINTSTRUCT probe;
    ASSERT_EQ(BeginPaint(gone, &probe), nullptr);

    Picture before = Paint();
    ForgetImageCache();
    {
        std::lock_guard<std::mutex> guard(g_view.statusTextLock);
        g_view.statusText = L"卸载完成";
    }
    g_view.progressPercent = 100;
    EXPECT_EQ(MainWindowProc(gone, WM_PAINT, 0, 0), 0);

    EXPECT_TRUE(g_view.images.empty()) << "no image loaded";
    EXPECT_EQ(g_view.statusFont, nullptr) << "no font made";
    EXPECT_EQ(Differences(CaptureBackBuffer(), before), "") << "nothing drawn";
}

TEST_F(PaintingTest, DestroyReleasesTheBackBufferAndForgetsItsHandles)
{
    HDC dc = g_backBuffer.dc();
    HBITMAP bitmap = g_backBuffer.bitmap();
    ASSERT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
    ASSERT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
    DestroyWindow(window_);

    EXPECT_EQ(GetObjectType(dc), 0u);
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    EXPECT_EQ(g_backBuffer.dc(), nullptr);
    EXPECT_EQ(g_backBuffer.bitmap(), nullptr);
    EXPECT_EQ(g_backBuffer.width(), 0);
    EXPECT_EQ(g_backBuffer.height(), 0);
}

TEST(BackBuffer, OwnerDeletesEverythingItMade)
{
    HWND window = CreateTestWindow(L"BackBufferTest", DefWindowProcW, WS_POPUP, 10, 10);
    ASSERT_NE(window, nullptr);
    ReleaseDC(window, GetDC(window)); // the window's own device context is made on first use
    DWORD objects = GdiObjectCount();
    {
        BackBuffer buffer;
        buffer.Create(window);
        buffer.Resize(window, 320, 200);
        buffer.Resize(window, 640, 290);
        EXPECT_EQ(GetObjectType(buffer.bitmap()), static_cast<DWORD>(OBJ_BITMAP));
        EXPECT_EQ(GdiObjectCount(), objects + 2) << "one context, one bitmap";
    }
    EXPECT_EQ(GdiObjectCount(), objects);
    DestroyWindow(window);
}

} // namespace
