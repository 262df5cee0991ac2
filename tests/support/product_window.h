#pragma once

#include <windows.h>

#include <vector>

#include "ui/painting.h"

// What a window of the product shows, read back as pixels: the window
// procedure's painting is what the user sees.

// Pixels as 0xAARRGGBB, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<UINT32> pixels;

    UINT32 At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    UINT32& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The colour part of width x height pixels of a device context.
Picture Capture(HDC source, int width, int height);

// What the window shows in its top-left width x height pixels.
Picture CaptureWindow(HWND window, int width = kLayoutWidth, int height = kLayoutHeight);

// A visible window of the product's procedure, of the designed size, painted
// once, which g_view shows in. The confirmation its creation posts is taken
// off the queue: no uninstall starts. Null when it cannot be made.
HWND OpenPaintingWindow();

// Closes it, and with it the images and the font its painting made.
void ClosePaintingWindow(HWND window);
