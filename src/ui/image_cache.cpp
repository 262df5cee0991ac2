#include "ui/image_cache.h"

#include <cstring>

#include "ui/view_state.h"

const CachedImage* LoadPngImage(int id)
{
    auto cached = g_view.images.find(id);
    if (cached != g_view.images.end())
        return &cached->second;

    HRSRC resource = FindResourceW(g_view.instance, MAKEINTRESOURCEW(id), L"PNG");
    if (!resource)
        return nullptr;
    DWORD size = SizeofResource(g_view.instance, resource);
    if (size == 0)
        return nullptr;
    const void* bytes = LockResource(LoadResource(g_view.instance, resource));
    if (!bytes)
        return nullptr;

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return nullptr;
    void* blockBytes = GlobalLock(block);
    if (!blockBytes) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(blockBytes, bytes, size);

    // From here on the stream owns the block and frees it on its last release.
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK) {
        GlobalUnlock(block);
        GlobalFree(block);
        return nullptr;
    }

    // An undecodable image is kept as it is: it draws nothing and is never retried.
    Gdiplus::GpImage* image = nullptr;
    Gdiplus::DllExports::GdipLoadImageFromStream(stream, &image);
    GlobalUnlock(block);

    return &g_view.images.emplace(id, CachedImage{image, stream}).first->second;
}
