#include "ui/image_cache.h"

#include <cstring>
#include <map>
#include <utility>

#include "ui/view_state.h"

namespace {

std::map<int, CachedImage> g_images; // UI thread

} // namespace

const CachedImage* LoadPngImage(int id)
{
    auto cached = g_images.find(id);
    if (cached != g_images.end())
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

    GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE, size));
    void* blockBytes = block ? GlobalLock(block.get()) : nullptr;
    if (!blockBytes)
        return nullptr;
    std::memcpy(blockBytes, bytes, size);
    GlobalUnlock(block.get());

    CachedImage loaded;
    if (CreateStreamOnHGlobal(block.get(), TRUE, loaded.stream.out()) != S_OK)
        return nullptr;
    block.release(); // the stream frees it on its last release

    // An undecodable image is kept as it is: it draws nothing and is never retried.
    Gdiplus::DllExports::GdipLoadImageFromStream(loaded.stream.get(), loaded.image.out());
    return &g_images.emplace(id, std::move(loaded)).first->second;
}

void ReleaseImages() { g_images.clear(); }
