#include "ui/image_cache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "ui/view_state.h"

namespace {

// By resource id, in the order of the ids: a map kept flat, which needs no
// tree code of the library's. Each image has a block of its own, so what was
// handed out stays where it is while others are added. UI thread.
using CacheEntry = std::pair<int, std::unique_ptr<CachedImage>>;
std::vector<CacheEntry> g_images;

} // namespace

const CachedImage* LoadPngImage(int id)
{
    auto cached = std::lower_bound(g_images.begin(), g_images.end(), id,
                                   [](const CacheEntry& entry, int wanted) { return entry.first < wanted; });
    if (cached != g_images.end() && cached->first == id)
        return cached->second.get();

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

    auto loaded = std::make_unique<CachedImage>();
    if (CreateStreamOnHGlobal(block.get(), TRUE, loaded->stream.out()) != S_OK)
        return nullptr;
    block.release(); // the stream frees it on its last release

    // An undecodable image is kept as it is: it draws nothing and is never retried.
    Gdiplus::DllExports::GdipLoadImageFromStream(loaded->stream.get(), loaded->image.out());
    return g_images.emplace(cached, id, std::move(loaded))->second.get();
}

void ReleaseImages() { g_images.clear(); }
