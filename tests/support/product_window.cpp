#include "support/product_window.h"

#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/view_state.h"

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

Picture CaptureWindow(HWND window, int width, int height)
{
    HDC windowDc = GetDC(window);
    Picture shown = Capture(windowDc, width, height);
    ReleaseDC(window, windowDc);
    return shown;
}

HWND OpenPaintingWindow()
{
    HWND window = CreateTestWindow(L"PaintingTest", MainWindowProc, WS_POPUP | WS_VISIBLE, kLayoutWidth, kLayoutHeight,
                                   CS_HREDRAW | CS_VREDRAW);
    if (!window)
        return nullptr;
    MSG confirm;
    if (!PeekMessageW(&confirm, window, WM_UNINSTALL_CONFIRM, WM_UNINSTALL_CONFIRM, PM_REMOVE)) {
        DestroyWindow(window);
        return nullptr;
    }
    g_view.hwnd = window;
    DispatchWaitingMessages();
    return window;
}

void ClosePaintingWindow(HWND window)
{
    g_view.hwnd = nullptr;
    if (IsWindow(window))
        DestroyWindow(window);
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
}
