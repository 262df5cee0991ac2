// The cost of one full repaint of the uninstaller's window, as every progress
// change forces it (RedrawWindow with RDW_UPDATENOW), against a window of the
// same size whose paint only copies a ready back buffer. Prints microseconds
// per repaint for both and their ratio.
// Usage: paint_cost [REPAINTS]
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/painting.h"
#include "ui/view_state.h"

namespace {

constexpr UINT kRepaintNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;
constexpr int kRounds = 5;

HDC g_readyDc = nullptr; // the copy-only window's finished picture

LRESULT CALLBACK CopyOnlyWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        BitBlt(dc, 0, 0, kLayoutWidth, kLayoutHeight, g_readyDc, 0, 0, SRCCOPY);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeWindow(const wchar_t* className, WNDPROC procedure)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
    HWND hwnd = CreateWindowExW(0, className, L"", WS_POPUP | WS_SYSMENU, 0, 0, kLayoutWidth, kLayoutHeight, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
    return hwnd;
}

// Microseconds per repaint of `repaints` forced repaints.
double RepaintCost(HWND hwnd, int repaints)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < repaints; ++i)
        RedrawWindow(hwnd, nullptr, nullptr, kRepaintNow);
    QueryPerformanceCounter(&end);
    return 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) /
           repaints;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    int repaints = argc > 1 ? std::max(1, _wtoi(argv[1])) : 500;

    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartupInput gdiplusInput;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
    g_view.instance = GetModuleHandleW(nullptr);

    HWND product = MakeWindow(L"PaintCostProduct", MainWindowProc);
    // Its creation asks for the confirmation; a benchmark never starts an uninstall.
    MSG confirm;
    PeekMessageW(&confirm, product, WM_UNINSTALL_CONFIRM, WM_UNINSTALL_CONFIRM, PM_REMOVE);
    g_view.hwnd = product;
    g_view.SetStatusText(L"正在卸载，请稍后...");
    g_view.SetProgressPercent(100, 50);

    // The copy-only window shows the same finished picture, as the product window shows it.
    HDC screen = GetDC(nullptr);
    g_readyDc = CreateCompatibleDC(screen);
    HBITMAP ready = CreateCompatibleBitmap(screen, kLayoutWidth, kLayoutHeight);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previous = SelectObject(g_readyDc, ready);
    HDC productDc = GetDC(product);
    BitBlt(g_readyDc, 0, 0, kLayoutWidth, kLayoutHeight, productDc, 0, 0, SRCCOPY);
    ReleaseDC(product, productDc);
    HWND copyOnly = MakeWindow(L"PaintCostCopyOnly", CopyOnlyWindowProc);

    // Rounds alternate between the two windows; the median round of each counts.
    double productCosts[kRounds];
    double copyCosts[kRounds];
    for (int round = 0; round < kRounds; ++round) {
        productCosts[round] = RepaintCost(product, repaints);
        copyCosts[round] = RepaintCost(copyOnly, repaints);
    }
    std::sort(productCosts, productCosts + kRounds);
    std::sort(copyCosts, copyCosts + kRounds);
    double productCost = productCosts[kRounds / 2];
    double copyCost = copyCosts[kRounds / 2];
    std::printf("full repaint: %.1f us; copy-only repaint: %.1f us; ratio %.2f (%d repaints x %d rounds)\n",
                productCost, copyCost, productCost / copyCost, repaints, kRounds);

    g_view.hwnd = nullptr;
    DestroyWindow(copyOnly);
    DestroyWindow(product);
    SelectObject(g_readyDc, previous);
    DeleteDC(g_readyDc);
    DeleteObject(ready);
    Gdiplus::GdiplusShutdown(gdiplusToken);
    return 0;
}
