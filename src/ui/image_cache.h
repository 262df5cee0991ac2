#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <map>

// One resource image and the stream its bytes live in; both are kept until the
// process ends, since GDI+ is shut down before the cache's teardown.
struct CachedImage {
    // Null when GDI+ could not decode the bytes: the entry then reads 0 x 0 and
    // draws nothing, as an image that holds no picture does.
    Gdiplus::GpImage* image;
    IStream* stream;
};

using ImageCache = std::map<int, CachedImage>;

// The cached image for a "PNG" resource of g_view.instance, loaded on first
// use; null when the resource cannot be read. UI thread only.
const CachedImage* LoadPngImage(int id);
