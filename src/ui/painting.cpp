#include "ui/painting.h"

#include <mutex>
#include <string>
#include <utility>

#include "res/resource_ids.h"
#include "ui/image_cache.h"
#include "ui/view_state.h"
#include "win/owners.h"

namespace gdip = Gdiplus::DllExports;

namespace {

// An off-screen picture of the client size: a memory device context
// compatible with the screen, the bitmap selected into it, and the bitmap that
// first selection replaced, which goes back in before anything is deleted.
class BackBuffer {
public:
    BackBuffer() = default;
    ~BackBuffer() { Release(); }
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // The device context with the platform's 1 x 1 placeholder bitmap, until
    // the first Resize.
    void Create(HWND hwnd)
    {
        *dc_.out() = CreateCompatibleDC(nullptr);
        SelectNewBitmap(hwnd, 0, 0);
    }
    // A bitmap of the new client size in place of the current one; when it
    // cannot be made, the current one and its size stay.
    void Resize(HWND hwnd, int width, int height)
    {
        if (!SelectNewBitmap(hwnd, width, height))
            return;
        width_ = width;
        height_ = height;
    }
    void Release()
    {
        if (!dc_)
            return;
        // The context's own bitmap goes back in, so that ours is selected nowhere when it is deleted.
        SelectObject(dc_.get(), replaced_);
        bitmap_.Close();
        dc_.Close();
        replaced_ = nullptr;
        width_ = 0;
        height_ = 0;
    }

    HDC dc() const { return dc_.get(); }
    // The client size the bitmap was made for; 0 x 0 before the first Resize.
    int width() const { return width_; }
    int height() const { return height_; }

private:
    // False, with nothing changed, when the bitmap cannot be made or selected.
    bool SelectNewBitmap(HWND hwnd, int width, int height)
    {
        // Compatible with the window, not the memory DC, which would give a monochrome bitmap.
        HDC windowDc = GetDC(hwnd);
        GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(windowDc, width, height));
        ReleaseDC(hwnd, windowDc);
        HGDIOBJ previous = bitmap ? SelectObject(dc_.get(), bitmap.get()) : nullptr;
        if (!previous)
            return false;
        if (!bitmap_)
            replaced_ = previous;
        bitmap_ = std::move(bitmap); // the one it replaced is selected nowhere any more
        return true;
    }

    MemoryDc dc_;
    GdiObject<HBITMAP> bitmap_;
    HGDIOBJ replaced_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Where every paint is composed before its one copy to the screen.
BackBuffer g_backBuffer;

constexpr Gdiplus::ARGB kStatusTextColour = 0xFFFFFFFF;
constexpr float kStatusFontSize = 12.0f;
constexpr float kStatusTextRaise = 50.0f;

// What no paint changes (the black base, the background and the empty track),
// drawn once for the back buffer's size and copied into it by every paint:
// the images never change while the window lives.
BackBuffer g_unchangingParts;
bool g_unchangingPartsDrawn = false; // with every image, at g_unchangingParts' size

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

// Made on the first paint with text and kept until the window goes.
GdiplusFont g_statusFont;

// Falls back to the generic sans-serif family when the named one is missing.
GdiplusFont CreateStatusFont()
{
    GdiplusFont font;
    GdiplusFontFamily family;
    if (gdip::GdipCreateFontFamilyFromName(L"宋体", nullptr, family.out()) == Gdiplus::Ok)
        gdip::GdipCreateFont(family.get(), kStatusFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint, font.out());
    if (!font && gdip::GdipGetGenericFontFamilySansSerif(family.out()) == Gdiplus::Ok)
        gdip::GdipCreateFont(family.get(), kStatusFontSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint, font.out());
    return font;
}

// The bar's two images; when either cannot be read, neither: no bar shows at all.
struct BarImages {
    const CachedImage* track = nullptr;
    const CachedImage* fill = nullptr;
};

BarImages LoadBarImages()
{
    BarImages bar;
    bar.track = LoadPngImage(IDB_PROGRESS_TRACK);
    if (bar.track)
        bar.fill = LoadPngImage(IDB_PROGRESS_FILL);
    if (!bar.fill)
        bar.track = nullptr;
    return bar;
}

// Black over `area`, then the background and the empty track whole. False
// when an image could not be read, so that the next paint asks again.
bool DrawUnchangingParts(HDC dc, const RECT& area)
{
    GdiObject<HBRUSH> black(CreateSolidBrush(RGB(0, 0, 0)));
    FillRect(dc, &area, black.get());

    const CachedImage* background = LoadPngImage(IDB_BACKGROUND);
    if (background) {
        GraphicsOn graphics(dc);
        gdip::GdipDrawImageRectI(graphics.get(), background->image.get(), 0, 0, kLayoutWidth, kLayoutHeight);
    }
    BarImages bar = LoadBarImages();
    if (bar.track) {
        GraphicsOn graphics(dc);
        ImageSize trackSize = SizeOf(bar.track->image.get());
        gdip::GdipDrawImageRectI(graphics.get(), bar.track->image.get(), CentredX(trackSize.width),
                                 CentredY(trackSize.height), static_cast<INT>(trackSize.width),
                                 static_cast<INT>(trackSize.height));
    }
    return background && bar.track;
}

// Whether the unchanging parts lie ready to copy at the back buffer's size;
// they are drawn the first time they are asked for at that size.
bool UnchangingPartsReady()
{
    if (g_unchangingParts.width() != g_backBuffer.width() || g_unchangingParts.height() != g_backBuffer.height())
        return false; // no bitmap of that size could be made for them
    if (!g_unchangingPartsDrawn) {
        RECT all = {0, 0, g_unchangingParts.width(), g_unchangingParts.height()};
        g_unchangingPartsDrawn = DrawUnchangingParts(g_unchangingParts.dc(), all);
    }
    return true;
}

// The leftmost columns of the fill, as many as the percentage says, over the track.
void DrawFill()
{
    if (g_view.progressPercent <= 0)
        return;
    BarImages bar = LoadBarImages();
    if (!bar.fill)
        return;

    GraphicsOn graphics(g_backBuffer.dc());
    ImageSize fillSize = SizeOf(bar.fill->image.get());
    // Cut, never scaled: source and destination are the same left part of the fill.
    int fillWidth = static_cast<int>(static_cast<double>(fillSize.width) / 100.0 * g_view.progressPercent);
    int fillHeight = static_cast<int>(fillSize.height);
    gdip::GdipDrawImageRectRectI(graphics.get(), bar.fill->image.get(), CentredX(fillSize.width),
                                 CentredY(fillSize.height), fillWidth, fillHeight, 0, 0, fillWidth, fillHeight,
                                 Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
}

void DrawStatusText()
{
    std::wstring text;
    {
        std::lock_guard<SlimLock> guard(g_view.statusTextLock);
        text = g_view.statusText;
    }
    if (text.empty())
        return;

    if (!g_statusFont)
        g_statusFont = CreateStatusFont();

    GraphicsOn graphics(g_backBuffer.dc());
    SolidFill white(kStatusTextColour);
    Gdiplus::RectF unbounded(0.0f, 0.0f, 0.0f, 0.0f);
    Gdiplus::RectF box(0.0f, 0.0f, 0.0f, 0.0f);
    gdip::GdipMeasureString(graphics.get(), text.c_str(), -1, g_statusFont.get(), &unbounded, nullptr, &box, nullptr,
                            nullptr);
    float x = (static_cast<float>(kLayoutWidth) - box.Width) * 0.5f;
    float y = (static_cast<float>(kLayoutHeight) - box.Height) * 0.5f - kStatusTextRaise;
    Gdiplus::RectF origin(x, y, 0.0f, 0.0f);
    gdip::GdipDrawString(graphics.get(), text.c_str(), -1, g_statusFont.get(), &origin, nullptr, white.get());
}

} // namespace

void OnCreatePainting(HWND hwnd)
{
    g_backBuffer.Create(hwnd);
    g_unchangingParts.Create(hwnd);
}

void OnSizePainting(HWND hwnd, LPARAM lParam)
{
    g_backBuffer.Resize(hwnd, LOWORD(lParam), HIWORD(lParam));
    if (g_unchangingParts.width() == g_backBuffer.width() && g_unchangingParts.height() == g_backBuffer.height())
        return;
    g_unchangingParts.Resize(hwnd, g_backBuffer.width(), g_backBuffer.height());
    g_unchangingPartsDrawn = false;
}

void OnPaint(HWND hwnd)
{
    PAINTSTRUCT paint;
    HDC paintDc = BeginPaint(hwnd, &paint);
    if (!paintDc)
        return; // nowhere to show a picture, and no paint rectangle to trust

    const RECT& area = paint.rcPaint;
    if (UnchangingPartsReady())
        BitBlt(g_backBuffer.dc(), area.left, area.top, area.right - area.left, area.bottom - area.top,
               g_unchangingParts.dc(), area.left, area.top, SRCCOPY);
    else
        DrawUnchangingParts(g_backBuffer.dc(), area); // no room for them apart: drawn in place each time
    DrawFill();
    DrawStatusText();

    BitBlt(paintDc, 0, 0, g_backBuffer.width(), g_backBuffer.height(), g_backBuffer.dc(), 0, 0, SRCCOPY);
    EndPaint(hwnd, &paint);
}

void OnDestroyPainting()
{
    g_backBuffer.Release();
    g_unchangingParts.Release();
    g_unchangingPartsDrawn = false;
    g_statusFont.Close();
    ReleaseImages();
}
