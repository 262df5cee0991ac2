#include "uninstall/unix_mounts.h"

#include <windows.h>

#include <cstring>
#include <memory>

#include "uninstall/nt_files.h"
#include "win/paths.h"

namespace {

// Wine's way to a Unix path outside every drive; the wineserver opens it, so
// this is the table of the mounts it sees.
constexpr wchar_t kMountTable[] = L"\\\\?\\unix\\proc\\self\\mountinfo";

std::wstring ReadAll(HANDLE file)
{
    DWORD capacity = 16384;
    DWORD used = 0;
    DWORD read = 0;
    std::unique_ptr<char[]> bytes(new char[capacity]);
    while (ReadFile(file, bytes.get() + used, capacity - used, &read, nullptr) && read > 0) {
        used += read;
        if (used == capacity) {
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), bytes.get(), used);
            bytes = std::move(larger);
            capacity *= 2;
        }
    }
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes.get(), static_cast<int>(used), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.get(), static_cast<int>(used), wide.data(), length);
    return wide;
}

// Where place lies below its drive (or below / for \??\unix\), as the table
// writes the end of a mount point's path there: slashes, and a blank as
// "\040" (the tabs, newlines and backslashes it writes so too are not in
// Windows names). Empty when place has neither form.
std::wstring AsTheTableEnds(const std::wstring& place)
{
    if (place.size() < 9 || place.compare(0, 4, L"\\??\\") != 0 || place.back() != L'\\')
        return std::wstring();
    size_t start = place.compare(4, 5, L"unix\\") == 0 ? 9 : (place[5] == L':' && place[6] == L'\\') ? 7 : 0;
    std::wstring written;
    for (size_t i = start; start && i + 1 < place.size(); ++i) {
        switch (place[i]) {
        case L'\\':
            written += L'/';
            break;
        case L' ':
            written += L"\\040";
            break;
        default:
            written += place[i];
            break;
        }
    }
    return written;
}

// Whether the mount point on the line of table from line to end (its fifth
// field: mount id, parent id, device, root, mount point, ...) ends in
// /below, case ignored as Wine ignores it. The part before is where the
// drive lies, which only Wine knows: a mount point elsewhere that ends alike
// counts too, and keeps a folder that could have gone.
bool EndsIn(const std::wstring& table, size_t line, size_t end, const std::wstring& below)
{
    size_t start = line;
    for (int skipped = 0; skipped < 4; ++skipped) {
        start = table.find(L' ', start);
        if (start >= end)
            return false;
        ++start;
    }
    size_t stop = table.find(L' ', start);
    if (stop > end)
        stop = end;
    size_t length = below.size();
    return stop - start > length && table[stop - length - 1] == L'/' &&
           EqualIgnoringCase(std::wstring_view(table.c_str() + stop - length, length), below);
}

} // namespace

Mounted MountedAt(const std::wstring& place)
{
    const std::wstring below = AsTheTableEnds(place);
    if (below.empty())
        return Mounted::Unknown;
    OwnedHandle file = OpenByPath(kMountTable, GENERIC_READ);
    const std::wstring table = file ? ReadAll(file.get()) : std::wstring();
    if (table.empty())
        return Mounted::Unknown;
    for (size_t line = 0; line < table.size();) {
        size_t end = table.find(L'\n', line);
        if (end == std::wstring::npos)
            end = table.size();
        if (EndsIn(table, line, end, below))
            return Mounted::Yes;
        line = end + 1;
    }
    return Mounted::No;
}
