#include "ui/painting.h"

#include <objidl.h>
#include <gdiplus.h>

#include <mutex>
#include <string>

#include "res/resource_ids.h"
#include "ui/image_cache.h"
#include "ui/view_state.h"

namespace gdip = Gdiplus::DllExports;

HDC g_backBufferDc = nullptr;
HBITMAP g_backBufferBitmap = nullptr;
int g_clientWidth = 0;
int g_clientHeight = 0;

namespace {

constexpr Gdiplus::ARGB kStatusTextColour = 0xFFFFFFFF;
constexpr float kStatusFontSize = 12.0f;
constexpr float kStatusTextRaise = 50.0f;

// A graphics object on the back buffer for the text, deleted when the drawing
// step ends. The image steps use GDI+'s Graphics class, which draws the image
// objects that the cache hands out.
class BackBufferGraphics {
public:
    BackBufferGraphics() { gdip::GdipCreateFromHDC(g_backBufferDc, &graphics_); }
    ~BackBufferGraphics() { gdip::GdipDeleteGraphics(graphics_); }
    BackBufferGraphics(const BackBufferGraphics&) = delete;
    BackBufferGraphics& operator=(const BackBufferGraphics&) = delete;
    Gdiplus::GpGraphics* get() const { return graphics_; }

private:
    Gdiplus::GpGraphics* graphics_ = nullptr;
};

struct ImageSize {
    UINT width;
    UINT height;
};

ImageSize SizeOf(Gdiplus::Image* image) { return ImageSize{image->GetWidth(), image->GetHeight()}; }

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

void CreateBackBuffer(HWND hwnd, int width, int height)
{
    // Compatible with the window, not the memory DC, which would give a monochrome bitmap.
    HDC windowDc = GetDC(hwnd);
    g_backBufferBitmap = CreateCompatibleBitmap(windowDc, width, height);
    ReleaseDC(hwnd, windowDc);
    SelectObject(g_backBufferDc, g_backBufferBitmap);
}

void OnCreatePainting(HWND hwnd)
{
    g_backBufferDc = CreateCompatibleDC(nullptr);
    CreateBackBuffer(hwnd, g_clientWidth, g_clientHeight);
}

void OnSizePainting(HWND hwnd, LPARAM lParam)
{
    g_clientWidth = LOWORD(lParam);
    g_clientHeight = HIWORD(lParam);
    HBITMAP oldBitmap = g_backBufferBitmap;
    CreateBackBuffer(hwnd, g_clientWidth, g_clientHeight);
    if (oldBitmap)
        DeleteObject(oldBitmap);
}

void OnPaint(HWND hwnd)
{
    PAINTSTRUCT paint;
    HDC paintDc = BeginPaint(hwnd, &paint);

    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(g_backBufferDc, &paint.rcPaint, black);
    DeleteObject(black);

    if (Gdiplus::Image* background = LoadPngImage(IDB_BACKGROUND)) {
        Gdiplus::Graphics graphics(g_backBufferDc);
        graphics.DrawImage(background, 0, 0, kLayoutWidth, kLayoutHeight);
    }
    DrawProgressBar();
    DrawStatusText();

    BitBlt(paintDc, 0, 0, g_clientWidth, g_clientHeight, g_backBufferDc, 0, 0, SRCCOPY);
    EndPaint(hwnd, &paint);
}

void OnDestroyPainting()
{
    DeleteDC(g_backBufferDc);
    DeleteObject(g_backBufferBitmap);
}

void DrawProgressBar()
{
    Gdiplus::Image* track = LoadPngImage(IDB_PROGRESS_TRACK);
    if (!track)
        return;
    Gdiplus::Image* fill = LoadPngImage(IDB_PROGRESS_FILL);
    if (!fill)
        return;

    Gdiplus::Graphics graphics(g_backBufferDc);
    ImageSize trackSize = SizeOf(track);
    graphics.DrawImage(track, CentredX(trackSize.width), CentredY(trackSize.height), trackSize.width, trackSize.height);

    if (g_view.progressPercent > 0) {
        ImageSize fillSize = SizeOf(fill);
        // Cut, never scaled: source and destination are the same left part of the fill.
        int fillWidth = static_cast<int>(static_cast<double>(fillSize.width) / 100.0 * g_view.progressPercent);
        int fillHeight = static_cast<int>(fillSize.height);
        Gdiplus::Rect destination(CentredX(fillSize.width), CentredY(fillSize.height), fillWidth, fillHeight);
        graphics.DrawImage(fill, destination, 0, 0, fillWidth, fillHeight, Gdiplus::UnitPixel, nullptr, nullptr,
                           nullptr);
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
    Gdiplus::GpSolidFill* white = nullptr;
    gdip::GdipCreateSolidFill(kStatusTextColour, &white);

    Gdiplus::RectF unbounded(0.0f, 0.0f, 0.0f, 0.0f);
    Gdiplus::RectF box(0.0f, 0.0f, 0.0f, 0.0f);
    gdip::GdipMeasureString(graphics.get(), text.c_str(), -1, g_view.statusFont, &unbounded, nullptr, &box, nullptr,
                            nullptr);
    float x = (static_cast<float>(kLayoutWidth) - box.Width) * 0.5f;
    float y = (static_cast<float>(kLayoutHeight) - box.Height) * 0.5f - kStatusTextRaise;
    Gdiplus::RectF origin(x, y, 0.0f, 0.0f);
    gdip::GdipDrawString(graphics.get(), text.c_str(), -1, g_view.statusFont, &origin, nullptr, white);

    gdip::GdipDeleteBrush(white);
}
