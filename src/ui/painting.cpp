#include "ui/painting.h"

#include <objidl.h>
#include <gdiplus.h>

#include <mutex>
#include <string>

#include "res/resource_ids.h"
#include "ui/image_cache.h"
#include "ui/view_state.h"

namespace gdip = Gdiplus::DllExports;

BackBuffer g_backBuffer;

void BackBuffer::Create(HWND hwnd)
{
    dc_ = CreateCompatibleDC(nullptr);
    SelectNewBitmap(hwnd, 0, 0);
}

void BackBuffer::Resize(HWND hwnd, int width, int height)
{
    if (!SelectNewBitmap(hwnd, width, height))
        return;
    width_ = width;
    height_ = height;
}

void BackBuffer::Release()
{
    if (!dc_)
        return;
    // The context's own bitmap goes back in, so that ours is selected nowhere when it is deleted.
    SelectObject(dc_, replaced_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    replaced_ = nullptr;
    width_ = 0;
    height_ = 0;
}

bool BackBuffer::SelectNewBitmap(HWND hwnd, int width, int height)
{
    // Compatible with the window, not the memory DC, which would give a monochrome bitmap.
    HDC windowDc = GetDC(hwnd);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, width, height);
    ReleaseDC(hwnd, windowDc);
    HGDIOBJ previous = bitmap ? SelectObject(dc_, bitmap) : nullptr;
    if (!previous) {
        if (bitmap)
            DeleteObject(bitmap);
        return false;
    }
    if (bitmap_)
        DeleteObject(bitmap_); // selected nowhere any more
    else
        replaced_ = previous;
    bitmap_ = bitmap;
    return true;
}

namespace {

constexpr Gdiplus::ARGB kStatusTextColour = 0xFFFFFFFF;
constexpr float kStatusFontSize = 12.0f;
constexpr float kStatusTextRaise = 50.0f;

// A graphics object on the back buffer with its default settings, deleted
// when the drawing step that made it ends.
class BackBufferGraphics {
public:
    BackBufferGraphics() { gdip::GdipCreateFromHDC(g_backBuffer.dc(), &graphics_); }
    ~BackBufferGraphics() { gdip::GdipDeleteGraphics(graphics_); }
    BackBufferGraphics(const BackBufferGraphics&) = delete;
    BackBufferGraphics& operator=(const BackBufferGraphics&) = delete;
    Gdiplus::GpGraphics* get() const { return graphics_; }

private:
    Gdiplus::GpGraphics* graphics_ = nullptr;
};

// A GDI+ solid brush, deleted when the drawing step that made it ends.
class SolidFill {
public:
    explicit SolidFill(Gdiplus::ARGB colour) { gdip::GdipCreateSolidFill(colour, &brush_); }
    ~SolidFill() { gdip::GdipDeleteBrush(brush_); }
    SolidFill(const SolidFill&) = delete;
    SolidFill& operator=(const SolidFill&) = delete;
    Gdiplus::GpSolidFill* get() const { return brush_; }

private:
    Gdiplus::GpSolidFill* brush_ = nullptr;
};

struct ImageSize {
    UINT width = 0; // what an image that holds no picture reads
    UINT height = 0;
};

ImageSize SizeOf(Gdiplus::GpImage* image)
{
    ImageSize size;
    gdip::GdipGetImageWidth(image, &size.width);
    gdip::GdipGetImageHeight(image, &size.height);
    return size;
}

// Centred by its own size, in unsigned arithmetic as the artwork is laid out.
int CentredX(UINT width) { return static_cast<int>((static_cast<UINT>(kLayoutWidth) - width) / 2); }
int CentredY(UINT height) { return static_cast<int>((static_cast<UINT>(kLayoutHeight) - height) / 2); }

// Falls back to the generic sans-serif family when the named one is missing.
Gdiplus::GpFont* CreateStatusFont()
{
    Gdiplus::GpFont* font = nullptr;
    Gdiplus::GpFontFamily* family = nullptr;
    if (gdip::GdipCreateFontFamilyFromName(L"宋体", nullptr, &family) == Gdiplus::Ok) {
        gdip::GdipCreateFont(family, kStatusFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint, &font);
        gdip::GdipDeleteFontFamily(family);
    }
    if (!font && gdip::GdipGetGenericFontFamilySansSerif(&family) == Gdiplus::Ok) {
        gdip::GdipCreateFont(family, kStatusFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint, &font);
        gdip::GdipDeleteFontFamily(family);
    }
    return font;
}

} // namespace

void OnCreatePainting(HWND hwnd) { g_backBuffer.Create(hwnd); }

void OnSizePainting(HWND hwnd, LPARAM lParam) { g_backBuffer.Resize(hwnd, LOWORD(lParam), HIWORD(lParam)); }

void OnPaint(HWND hwnd)
{
    PAINTSTRUCT paint;
    HDC paintDc = BeginPaint(hwnd, &paint);
    if (!paintDc)
        return; // nowhere to show a picture, and no paint rectangle to trust

    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(g_backBuffer.dc(), &paint.rcPaint, black);
    DeleteObject(black);

    if (const CachedImage* background = LoadPngImage(IDB_BACKGROUND)) {
        BackBufferGraphics graphics;
        gdip::GdipDrawImageRectI(graphics.get(), background->image, 0, 0, kLayoutWidth, kLayoutHeight);
    }
    DrawProgressBar();
    DrawStatusText();

    BitBlt(paintDc, 0, 0, g_backBuffer.width(), g_backBuffer.height(), g_backBuffer.dc(), 0, 0, SRCCOPY);
    EndPaint(hwnd, &paint);
}

void OnDestroyPainting() { g_backBuffer.Release(); }

void DrawProgressBar()
{
    const CachedImage* track = LoadPngImage(IDB_PROGRESS_TRACK);
    if (!track)
        return;
    const CachedImage* fill = LoadPngImage(IDB_PROGRESS_FILL);
    if (!fill)
        return;

    BackBufferGraphics graphics;
    ImageSize trackSize = SizeOf(track->image);
    gdip::GdipDrawImageRectI(graphics.get(), track->image, CentredX(trackSize.width), CentredY(trackSize.height),
                             static_cast<INT>(trackSize.width), static_cast<INT>(trackSize.height));

    if (g_view.progressPercent > 0) {
        ImageSize fillSize = SizeOf(fill->image);
        // Cut, never scaled: source and destination are the same left part of the fill.
        int fillWidth = static_cast<int>(static_cast<double>(fillSize.width) / 100.0 * g_view.progressPercent);
        int fillHeight = static_cast<int>(fillSize.height);
        gdip::GdipDrawImageRectRectI(graphics.get(), fill->image, CentredX(fillSize.width), CentredY(fillSize.height),
                                     fillWidth, fillHeight, 0, 0, fillWidth, fillHeight, Gdiplus::UnitPixel, nullptr,
                                     nullptr, nullptr);
    }
}

void DrawStatusText()
{
    std::wstring text;
    {
        std::lock_guard<std::mutex> guard(g_view.statusTextLock);
        text = g_view.statusText;
    }
    if (text.empty())
        return;

    // Made once and kept for the whole run: it must outlive every paint and
    // cannot be released after GDI+ has shut down.
    if (!g_view.statusFont)
        g_view.statusFont = CreateStatusFont();

    BackBufferGraphics graphics;
    SolidFill white(kStatusTextColour);
    Gdiplus::RectF unbounded(0.0f, 0.0f, 0.0f, 0.0f);
    Gdiplus::RectF box(0.0f, 0.0f, 0.0f, 0.0f);
    gdip::GdipMeasureString(graphics.get(), text.c_str(), -1, g_view.statusFont, &unbounded, nullptr, &box, nullptr,
                            nullptr);
    float x = (static_cast<float>(kLayoutWidth) - box.Width) * 0.5f;
    float y = (static_cast<float>(kLayoutHeight) - box.Height) * 0.5f - kStatusTextRaise;
    Gdiplus::RectF origin(x, y, 0.0f, 0.0f);
    gdip::GdipDrawString(graphics.get(), text.c_str(), -1, g_view.statusFont, &origin, nullptr, white.get());
}
