#pragma once

#include "win/owners.h"

// One resource image and the stream its bytes live in, which GDI+ reads from
// for as long as the image lives.
struct CachedImage {
    // Empty when GDI+ could not decode the bytes: the entry then reads 0 x 0
    // and draws nothing, as an image that holds no picture does.
    GdiplusImage image;
    ComPointer<IStream> stream;
};

// The cached image for a "PNG" resource of g_view.instance, loaded on first
// use and kept until ReleaseImages; null when the resource cannot be read.
// UI thread only.
const CachedImage* LoadPngImage(int id);

// Lets every cached image go, as the window does when it goes: GDI+ must
// still run. UI thread only.
void ReleaseImages();
