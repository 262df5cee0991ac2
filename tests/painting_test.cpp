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
#include "support/product_window.h"
#include "support/test_support.h"
#include "ui/image_cache.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/view_state.h"

namespace {

namespace gdip = Gdiplus::DllExports;

testing::Environment* const g_gdiplus = testing::AddGlobalTestEnvironment(new GdiplusForTheProgram);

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

// An off-screen picture made as the product makes its back buffer: a memory
// context holding a bitmap compatible with the window, so that GDI+ draws on
// it as on the product's own.
class Canvas {
public:
    Canvas(HWND window, int width, int height) : width_(width), height_(height)
    {
        HDC windowDc = GetDC(window);
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(windowDc, width, height);
        ReleaseDC(window, windowDc);
        previous_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas()
    {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    Picture Pixels() const { return Capture(dc_, width_, height_); }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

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

// What GDI+ measures for the status line in `font`, as painting does.
Gdiplus::RectF MeasuredBox(Gdiplus::GpFont* font, const std::wstring& text)
{
    HDC screen = GetDC(nullptr);
    Gdiplus::GpGraphics* graphics = nullptr;
    gdip::GdipCreateFromHDC(screen, &graphics);
    Gdiplus::RectF unbounded(0.0f, 0.0f, 0.0f, 0.0f);
    Gdiplus::RectF box(0.0f, 0.0f, 0.0f, 0.0f);
    gdip::GdipMeasureString(graphics, text.c_str(), -1, font, &unbounded, nullptr, &box, nullptr, nullptr);
    gdip::GdipDeleteGraphics(graphics);
    ReleaseDC(nullptr, screen);
    return box;
}

// `text` drawn into `dc` with `font` and a white brush, its layout origin at left, top.
void DrawTextAt(HDC dc, Gdiplus::GpFont* font, const std::wstring& text, float left, float top)
{
    Gdiplus::GpGraphics* graphics = nullptr;
    gdip::GdipCreateFromHDC(dc, &graphics);
    Gdiplus::GpSolidFill* white = nullptr;
    gdip::GdipCreateSolidFill(0xFFFFFFFF, &white);
    Gdiplus::RectF origin(left, top, 0.0f, 0.0f);
    gdip::GdipDrawString(graphics, text.c_str(), -1, font, &origin, nullptr, white);
    gdip::GdipDeleteBrush(white);
    gdip::GdipDeleteGraphics(graphics);
}

// The three images loaded from their resources and the status font made from
// its family, as the product loads and makes its own, apart from them.
class PaintingParts {
public:
    PaintingParts()
    {
        const int ids[] = {IDB_BACKGROUND, IDB_PROGRESS_TRACK, IDB_PROGRESS_FILL};
        for (int i = 0; i < 3; ++i) {
            streams_[i] = StreamOfResource(ids[i]);
            gdip::GdipLoadImageFromStream(streams_[i], &images_[i]);
        }
        Gdiplus::GpFontFamily* family = nullptr;
        gdip::GdipCreateFontFamilyFromName(L"宋体", nullptr, &family);
        gdip::GdipCreateFont(family, 12.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint, &font_);
        gdip::GdipDeleteFontFamily(family);
    }
    ~PaintingParts()
    {
        gdip::GdipDeleteFont(font_);
        for (int i = 0; i < 3; ++i) {
            gdip::GdipDisposeImage(images_[i]);
            streams_[i]->Release();
        }
    }
    PaintingParts(const PaintingParts&) = delete;
    PaintingParts& operator=(const PaintingParts&) = delete;

    Gdiplus::GpImage* background() const { return images_[0]; }
    Gdiplus::GpImage* track() const { return images_[1]; }
    Gdiplus::GpImage* fill() const { return images_[2]; }
    Gdiplus::GpFont* font() const { return font_; }

private:
    IStream* streams_[3] = {};
    Gdiplus::GpImage* images_[3] = {};
    Gdiplus::GpFont* font_ = nullptr;
};

// One whole paint as it was made while every paint drew every part afresh:
// the same GDI+ calls in the same order, on a picture made like the back
// buffer, width x height, and what that picture then held.
Picture PaintedAfresh(HWND window, const PaintingParts& parts, int width, int height, int percent,
                      const std::wstring& text)
{
    Canvas canvas(window, width, height);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    RECT all = {0, 0, width, height};
    FillRect(canvas.dc(), &all, black);
    DeleteObject(black);

    Gdiplus::GpGraphics* graphics = nullptr;
    gdip::GdipCreateFromHDC(canvas.dc(), &graphics);
    gdip::GdipDrawImageRectI(graphics, parts.background(), 0, 0, kLayoutWidth, kLayoutHeight);
    gdip::GdipDeleteGraphics(graphics);

    gdip::GdipCreateFromHDC(canvas.dc(), &graphics);
    gdip::GdipDrawImageRectI(graphics, parts.track(), kTrackLeft, kTrackTop, Art().track.width, Art().track.height);
    if (percent > 0) {
        int columns = static_cast<int>(static_cast<double>(Art().fill.width) / 100.0 * percent);
        gdip::GdipDrawImageRectRectI(graphics, parts.fill(), kFillLeft, kFillTop, columns, Art().fill.height, 0, 0,
                                     columns, Art().fill.height, Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
    }
    gdip::GdipDeleteGraphics(graphics);

    if (!text.empty()) {
        Gdiplus::RectF box = MeasuredBox(parts.font(), text);
        DrawTextAt(canvas.dc(), parts.font(), text, (650.0f - box.Width) * 0.5f, (300.0f - box.Height) * 0.5f - 50.0f);
    }
    return canvas.Pixels();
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

// A module whose "PNG" resources of the three images' ids hold bytes that are
// no image (undecodable_images.rc), loaded as data only.
HMODULE UndecodableImages()
{
    static const HMODULE module =
        LoadLibraryExW((ExecutableFolder() + L"\\undecodable_images.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return module;
}

// A fresh window of the product's painting (the last one's images and font
// went with it), with no status text and an empty bar.
class PaintingTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_view.statusText.clear();
        g_view.progressPercent = 0;
        g_view.instance = GetModuleHandleW(nullptr);
        window_ = OpenPaintingWindow();
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        ClosePaintingWindow(window_);
        g_view.instance = GetModuleHandleW(nullptr);
    }

    // One full repaint of the window, as the progress message forces it, and what it then shows.
    Picture Paint()
    {
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return CaptureWindow(window_);
    }

    Picture PaintText(const wchar_t* text)
    {
        SetText(text);
        return Paint();
    }

    // What the window shows after one full repaint, over white put there
    // first, so that a copy that leaves part of the client out shows.
    Picture PaintOnWindow(int width, int height)
    {
        HDC windowDc = GetDC(window_);
        RECT client = {0, 0, width, height};
        FillRect(windowDc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(window_, windowDc);
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return CaptureWindow(window_, width, height);
    }

    void SetText(const wchar_t* text)
    {
        std::lock_guard<SlimLock> guard(g_view.statusTextLock);
        g_view.statusText = text;
    }

    // No text, and no memory kept for one.
    void ForgetText()
    {
        std::lock_guard<SlimLock> guard(g_view.statusTextLock);
        std::wstring().swap(g_view.statusText);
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

TEST_F(PaintingTest, ShowsEveryPixelAsDrawingEveryPartAfreshDid)
{
    PaintingParts parts;
    // One after another on one window: the bar grows and shrinks, the text
    // changes length and goes, the client grows and shrinks.
    struct Case {
        int width;
        int height;
        int percent;
        const wchar_t* text;
    } cases[] = {
        {650, 300, 0, L""},
        {650, 300, 1, L"正在卸载，请稍后..."},
        {650, 300, 50, L"正在卸载，请稍后..."},
        {650, 300, 100, L"正在最终处理..."},
        {650, 300, 7, L"卸载完成"},
        {700, 340, 67, L"卸载未完成"},
        {320, 200, 99, L"正在卸载，请稍后..."},
        {650, 300, 25, L""},
    };
    for (const Case& c : cases) {
        Resize(c.width, c.height);
        g_view.progressPercent = c.percent;
        SetText(c.text);
        Picture shown = PaintOnWindow(c.width, c.height);
        EXPECT_EQ(Differences(shown, PaintedAfresh(window_, parts, c.width, c.height, c.percent, c.text),
                              RECT{0, 0, c.width, c.height}, 0),
                  "")
            << c.width << " x " << c.height << ", " << c.percent << " %, " << Utf8(c.text);
    }

    // A paint of part of the window, as when a box over it moves away: the
    // new state shows there, and the rest stays as the last paint left it.
    g_view.progressPercent = 30;
    SetText(L"正在卸载，请稍后...");
    Paint();
    Picture before = PaintedAfresh(window_, parts, kLayoutWidth, kLayoutHeight, 30, L"正在卸载，请稍后...");
    g_view.progressPercent = 80;
    SetText(L"卸载完成");
    RECT part = {200, 90, 420, 160}; // across the text and the bar
    RedrawWindow(window_, &part, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Picture shown = CaptureWindow(window_);
    Picture after = PaintedAfresh(window_, parts, kLayoutWidth, kLayoutHeight, 80, L"卸载完成");
    EXPECT_EQ(Differences(shown, after, part, 0), "") << "the part painted";
    const RECT rest[] = {{0, 0, 650, 90}, {0, 160, 650, 300}, {0, 90, 200, 160}, {420, 90, 650, 160}};
    for (const RECT& r : rest)
        EXPECT_EQ(Differences(shown, before, r, 0), "") << "beside it, " << r.left << "," << r.top;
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
    ASSERT_NE(UndecodableImages(), nullptr);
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
        // The images stay as they are for a window's whole life, so each case has a window of its own.
        ClosePaintingWindow(window_);
        g_view.instance = GetModuleHandleW(nullptr);
        for (int id : ids) {
            if (id != c.id) {
                ASSERT_NE(LoadPngImage(id), nullptr) << id;
            }
        }
        // The one not yet loaded is found only with bytes that are no image,
        // or, in kernel32, which has no "PNG" resources, not at all.
        g_view.instance = c.undecodable ? UndecodableImages() : GetModuleHandleW(L"kernel32.dll");
        window_ = OpenPaintingWindow();
        ASSERT_NE(window_, nullptr);
        Picture frame = Paint();
        g_view.instance = GetModuleHandleW(nullptr);
        EXPECT_EQ(Differences(frame, ExpectedFrame(c.background, c.track, c.fillColumns)), "")
            << (c.undecodable ? "undecodable " : "missing ") << c.id;
    }
}

TEST_F(PaintingTest, ImagesThatCouldNotBeReadAreAskedForAgainByTheNextPaint)
{
    ClosePaintingWindow(window_);
    g_view.instance = GetModuleHandleW(L"kernel32.dll"); // no "PNG" resources there
    window_ = OpenPaintingWindow();
    ASSERT_NE(window_, nullptr);
    g_view.progressPercent = 50;
    EXPECT_EQ(Differences(Paint(), ExpectedFrame(false, false, 0)), "") << "nothing read: black";

    g_view.instance = GetModuleHandleW(nullptr);
    EXPECT_EQ(Differences(Paint(), ExpectedFrame(true, true, 212)), "") << "all read now";
}

TEST_F(PaintingTest, LayoutIgnoresTheClientSizeAndTheWholeClientReachesTheWindow)
{
    constexpr int kWidth = 700;
    constexpr int kHeight = 340;
    Resize(kWidth, kHeight);
    g_view.progressPercent = 100;
    Picture shown = PaintOnWindow(kWidth, kHeight);

    EXPECT_EQ(Differences(shown, ExpectedFrame(true, true, 424)), "") << "the frame where it always is";
    Picture black{kWidth, kHeight, std::vector<UINT32>(static_cast<size_t>(kWidth) * kHeight, 0)};
    EXPECT_EQ(Differences(shown, black, RECT{kLayoutWidth, 0, kWidth, kHeight}), "") << "right of the frame";
    EXPECT_EQ(Differences(shown, black, RECT{0, kLayoutHeight, kWidth, kHeight}), "") << "below the frame";
}

TEST_F(PaintingTest, EmptyStatusTextDrawsNothing)
{
    EXPECT_EQ(Differences(PaintText(L""), ExpectedFrame(true, true, 0)), "");
    EXPECT_GT(FindInk(PaintText(L"卸载完成")).count, 0);
    EXPECT_GT(FindInk(PaintText(L"正在最终处理...")).count, 0);
    EXPECT_EQ(Differences(PaintText(L""), ExpectedFrame(true, true, 0)), "") << "text gone again";
}

TEST_F(PaintingTest, StatusTextsAreCentredOnTheirPoint)
{
    PaintingParts parts; // its font is made as the product makes the status font
    const wchar_t* texts[] = {L"正在卸载，请稍后...", L"正在最终处理...", L"卸载完成"};
    for (const wchar_t* text : texts) {
        Picture painted = PaintText(text);
        Ink ink = FindInk(painted);
        ASSERT_GT(ink.count, 0) << Utf8(text);
        Gdiplus::RectF box = MeasuredBox(parts.font(), text);
        float left = 325.0f - box.Width * 0.5f;
        float top = 100.0f - box.Height * 0.5f;
        EXPECT_GE(ink.left, left) << Utf8(text);
        EXPECT_LE(ink.right, left + box.Width) << Utf8(text);
        EXPECT_GE(ink.top, top) << Utf8(text);
        EXPECT_LE(ink.bottom, top + box.Height) << Utf8(text);

        // The same text drawn by itself with its box centred on the point, on
        // the same frame: every pixel alike, so a shift by one pixel shows.
        PaintText(L"");
        Canvas frame(window_, kLayoutWidth, kLayoutHeight);
        HDC windowDc = GetDC(window_);
        BitBlt(frame.dc(), 0, 0, kLayoutWidth, kLayoutHeight, windowDc, 0, 0, SRCCOPY);
        ReleaseDC(window_, windowDc);
        DrawTextAt(frame.dc(), parts.font(), text, left, top);
        EXPECT_EQ(Differences(painted, frame.Pixels(), RECT{0, 0, kLayoutWidth, kLayoutHeight}, 0), "") << Utf8(text);
    }

    // Drawn alike, so in the same family: the prefix maps 宋体 to WenQuanYi
    // Micro Hei, and any other family draws the Chinese as boxes.
    Gdiplus::GpFontFamily* family = nullptr;
    gdip::GdipGetFamily(parts.font(), &family);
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

    Ink shown = FindInk(CaptureWindow(window_));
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

TEST_F(PaintingTest, EachSizeShowsTheWholeFrameAndLeavesNoPictureOfTheLastBehind)
{
    g_view.progressPercent = 50;
    Paint();
    DWORD objects = GdiObjectCount();
    const SIZE sizes[] = {{320, 200}, {kLayoutWidth, kLayoutHeight}, {700, 340}, {kLayoutWidth, kLayoutHeight}};
    for (const SIZE& size : sizes) {
        Resize(size.cx, size.cy);
        Picture shown = PaintOnWindow(size.cx, size.cy);
        EXPECT_EQ(GdiObjectCount(), objects) << size.cx << " x " << size.cy << ": each picture replaced, none added";
        RECT frame = {0, 0, std::min<LONG>(size.cx, kLayoutWidth), std::min<LONG>(size.cy, kLayoutHeight)};
        EXPECT_EQ(Differences(shown, ExpectedFrame(true, true, 212), frame), "") << size.cx << " x " << size.cy;
    }
}

TEST_F(PaintingTest, FailedBitmapOnResizeKeepsTheOldOneAndPaintsOn)
{
    g_view.progressPercent = 50;
    DWORD objects = GdiObjectCount();
    // No bitmap of 65535 x 65535 pixels fits in a 32-bit process.
    SendMessageW(window_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0xFFFF, 0xFFFF));

    EXPECT_EQ(GdiObjectCount(), objects);
    EXPECT_EQ(Differences(PaintOnWindow(kLayoutWidth, kLayoutHeight), ExpectedFrame(true, true, 212)), "")
        << "the whole frame, from the pictures kept";

    Resize(320, 200);
    EXPECT_EQ(GdiObjectCount(), objects) << "the next size that fits replaces them";
    EXPECT_EQ(Differences(PaintOnWindow(320, 200), ExpectedFrame(true, true, 212), RECT{0, 0, 320, 200}), "");
}

TEST_F(PaintingTest, PaintWithoutADeviceContextDoesNothing)
{
    // BeginPaint gives no device context for a window that no longer exists.
    HWND gone = CreateTestWindow(L"PaintingTestGone", DefWindowProcW, WS_POPUP, 10, 10);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    PAINTSTRUCT probe;
    ASSERT_EQ(BeginPaint(gone, &probe), nullptr);

    // Before any window paints, with nothing loaded or made yet: it loads no
    // image and makes no font, which would stay.
    ClosePaintingWindow(window_);
    SetText(L"卸载完成");
    g_view.progressPercent = 100;
    DWORD objects = GdiObjectCount();
    size_t heapBlocks = BusyHeapBlocks();
    EXPECT_EQ(MainWindowProc(gone, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(GdiObjectCount(), objects);
    EXPECT_EQ(BusyHeapBlocks(), heapBlocks) << "nothing loaded or made";

    // Beside a window that shows its picture: nothing drawn into it. A paint
    // of one corner copies the whole picture to the window, which would show it.
    SetText(L"");
    g_view.progressPercent = 0;
    window_ = OpenPaintingWindow();
    ASSERT_NE(window_, nullptr);
    Picture before = Paint();
    SetText(L"卸载完成");
    g_view.progressPercent = 100;
    EXPECT_EQ(MainWindowProc(gone, WM_PAINT, 0, 0), 0);
    SetText(L"");
    g_view.progressPercent = 0;
    RECT corner = {0, 0, 1, 1};
    RedrawWindow(window_, &corner, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(Differences(CaptureWindow(window_), before), "") << "nothing drawn";
    EXPECT_EQ(Differences(before, ExpectedFrame(true, true, 0)), "");
}

TEST_F(PaintingTest, DestroyReleasesEveryPictureImageAndFontAndTheNextWindowPaintsAfresh)
{
    // What GDI+ keeps for the process once it has drawn these images and
    // this text is there before the counts start: drawn apart from the
    // product, by this test. The product's window has shown no text yet.
    {
        PaintingParts parts;
        PaintedAfresh(window_, parts, kLayoutWidth, kLayoutHeight, 50, L"卸载完成");
    }
    ClosePaintingWindow(window_);
    ForgetText();
    const int fillWidth = Art().fill.width;
    DWORD objects = GdiObjectCount();
    size_t heapBlocks = BusyHeapBlocks();
    struct Case {
        int percent;
        const wchar_t* text;
    } cases[] = {{100, L"卸载完成"}, {10, L""}, {50, L"正在卸载，请稍后..."}};
    for (const Case& c : cases) {
        g_view.progressPercent = c.percent;
        window_ = OpenPaintingWindow();
        ASSERT_NE(window_, nullptr);
        {
            Picture shown = PaintText(c.text);
            EXPECT_EQ(FindInk(shown).count > 0, c.text[0] != L'\0') << c.percent << " %";
            if (c.text[0] == L'\0') {
                int columns = fillWidth * c.percent / 100;
                EXPECT_EQ(Differences(shown, ExpectedFrame(true, true, columns)), "") << c.percent << " %";
            }
        }
        ClosePaintingWindow(window_);
        ForgetText();
        EXPECT_EQ(GdiObjectCount(), objects) << c.percent << " %: every picture the window's painting made is gone";
        EXPECT_EQ(BusyHeapBlocks(), heapBlocks) << c.percent << " %: its images and its font too";
    }
}

} // namespace
