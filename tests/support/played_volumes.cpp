#include "support/played_volumes.h"

#include <cstring>
#include <deque>
#include <utility>

namespace {

// Played volumes by their roots; a volume played inside another is its own.
std::deque<std::pair<std::wstring, PlayedVolume>> g_volumes; // a deque: what PlaceOnVolume points at stays

bool SameText(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength)
{
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// FAT numbers an entry by where its directory entry lies: its place, case
// ignored as FAT ignores it. Never 0 or -1, which mean "no id".
LONGLONG PlaceId(const std::wstring& place)
{
    ULONGLONG hash = 14695981039346656037ull;
    for (wchar_t c : place) {
        wchar_t upper = c;
        CharUpperBuffW(&upper, 1);
        hash = (hash ^ static_cast<ULONGLONG>(upper)) * 1099511628211ull;
    }
    return static_cast<LONGLONG>((hash & 0x00FFFFFFFFFFFFFFull) | 0x0100000000000000ull);
}

} // namespace

void AddPlayedVolume(const std::wstring& root, const PlayedVolume& volume) { g_volumes.emplace_back(root, volume); }

void ForgetPlayedVolumes() { g_volumes.clear(); }

bool AnyPlayedVolume() { return !g_volumes.empty(); }

PlacedOnVolume PlaceOnVolume(const std::wstring& path)
{
    PlacedOnVolume placed;
    size_t longest = 0;
    for (const auto& [root, volume] : g_volumes) {
        bool at = path.size() == root.size() && SameText(path.c_str(), path.size(), root.c_str(), root.size());
        bool below = path.size() > root.size() + 1 && path[root.size()] == L'\\' &&
                     SameText(path.c_str(), root.size(), root.c_str(), root.size());
        if ((at || below) && root.size() >= longest) {
            longest = root.size();
            placed.volume = &volume;
            placed.place = at ? std::wstring() : path.substr(root.size() + 1);
        }
    }
    return placed;
}

LONGLONG PlayedIndex(const PlacedOnVolume& at, LONGLONG wineId)
{
    if (!at.volume)
        return wineId;
    switch (at.volume->kind) {
    case VolumeKind::FatLike:
        return PlaceId(at.place);
    case VolumeKind::RefsLike:
        return 0x10000 + (wineId & 0xF); // sixteen numbers for all the volume's files
    default:
        return wineId;
    }
}

void PlayedWideId(const PlacedOnVolume& at, LONGLONG wineId, BYTE id[16])
{
    // ReFS's own ids are wider than 64 bits; NTFS's is its 64-bit index, widened.
    ULONGLONG low = static_cast<ULONGLONG>(wineId);
    ULONGLONG high = at.volume && at.volume->kind == VolumeKind::RefsLike ? 0x5265465300000001ull : 0;
    std::memcpy(id, &low, sizeof(low));
    std::memcpy(id + sizeof(low), &high, sizeof(high));
}
