#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <map>

// One decoded resource image and the stream its bytes live in; both are kept
// until the process ends, since GDI+ is shut down before the cache's teardown.
// The image is GDI+'s image object, so that bytes it cannot decode still give
// one: it reads 0 x 0 and draws nothing.
struct CachedImage {
    Gdiplus::Image* image;
    IStream* stream;
};

using ImageCache = std::map<int, CachedImage>;

// The cached image for a "PNG" resource of g_view.instance, loaded on first
// use; null when the resource cannot be read. UI thread only.
Gdiplus::Image* LoadPngImage(int id);
