#include "uninstall/unix_mounts.h"

#include <windows.h>

#include "uninstall/nt_files.h"

namespace {

// Wine's way to a Unix path outside every drive; the wineserver opens it, so
// this is the table of the mounts it sees.
constexpr wchar_t kMountTable[] = L"\\\\?\\unix\\proc\\self\\mountinfo";

std::string ReadAll(HANDLE file)
{
    std::string text;
    char buffer[16384];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

// The place below its drive (or below / for \??\unix\), as a Unix path
// without its leading slash; empty when place has neither form.
std::string RelativeUnixPath(const std::wstring& place)
{
    size_t start = 0;
    if (place.compare(0, 4, L"\\??\\") != 0 || place.size() < 8 || place.back() != L'\\')
        return std::string();
    if (place.compare(4, 5, L"unix\\") == 0)
        start = 9;
    else if (place[5] == L':' && place[6] == L'\\')
        start = 7;
    else
        return std::string();
    std::wstring relative = place.substr(start, place.size() - start - 1);
    for (wchar_t& c : relative) {
        if (c == L'\\')
            c = L'/';
    }
    int length = WideCharToMultiByte(CP_UTF8, 0, relative.data(), static_cast<int>(relative.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string bytes(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, relative.data(), static_cast<int>(relative.size()), &bytes[0], length, nullptr,
                        nullptr);
    return bytes;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The fifth field of a line of the table: mount id, parent id, device, root, mount point, options, ...
std::string MountPointOf(const std::string& line)
{
    size_t start = 0;
    for (int skipped = 0; skipped < 4; ++skipped) {
        start = line.find(' ', start);
        if (start == std::string::npos)
            return std::string();
        ++start;
    }
    return line.substr(start, line.find(' ', start) - start);
}

// A mount point as the table writes it: blanks, tabs, newlines and
// backslashes as three octal digits after a backslash.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        bool octal = field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
                     IsOctal(field[i + 3]);
        if (octal) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a mount point ends in /relative. The part before is where the
// drive lies, which only Wine knows; a mount point elsewhere that ends alike
// counts too, and keeps a folder that could have gone.
bool EndsIn(const std::string& mountPoint, const std::string& relative)
{
    if (mountPoint.size() < relative.size() + 1 || mountPoint[mountPoint.size() - relative.size() - 1] != '/')
        return false;
    size_t offset = mountPoint.size() - relative.size();
    for (size_t i = 0; i < relative.size(); ++i) {
        if (FoldAscii(mountPoint[offset + i]) != FoldAscii(relative[i]))
            return false;
    }
    return true;
}

} // namespace

Mounted MountedAt(const std::wstring& place)
{
    const std::string relative = RelativeUnixPath(place);
    if (relative.empty())
        return Mounted::Unknown;
    OwnedHandle table = OpenByPath(kMountTable, GENERIC_READ);
    if (!table)
        return Mounted::Unknown;
    const std::string text = ReadAll(table.get());
    if (text.empty())
        return Mounted::Unknown;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (EndsIn(Unescaped(MountPointOf(text.substr(start, end - start))), relative))
            return Mounted::Yes;
        start = end + 1;
    }
    return Mounted::No;
}
