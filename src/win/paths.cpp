#include "win/paths.h"

#include <windows.h>

#include "win/path_buffer.h"

namespace {

bool HasDevicePrefix(const std::wstring& path)
{
    return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') &&
           path[3] == L'\\';
}

// Just past the separator that ends the share of a share path starting at from.
size_t ShareRootEnd(const std::wstring& path, size_t from)
{
    size_t server = path.find(L'\\', from);
    if (server == std::wstring::npos)
        return path.size();
    size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
}

// Length of the root at the start of an absolute path, its separator included:
// "C:\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\", "\\?\Volume{...}\".
size_t RootLength(const std::wstring& path)
{
    size_t start = 0;
    if (HasDevicePrefix(path)) {
        start = 4;
        if (path.size() >= start + 4 && EqualIgnoringCase(std::wstring_view(path.c_str() + start, 4), L"UNC\\"))
            return ShareRootEnd(path, start + 4);
    } else if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        return ShareRootEnd(path, 2);
    }
    if (path.size() >= start + 2 && path[start + 1] == L':')
        return path.size() > start + 2 ? start + 3 : start + 2;
    size_t separator = path.find(L'\\', start);
    return separator == std::wstring::npos ? path.size() : separator + 1;
}

} // namespace

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool IsAmong(const std::wstring& text, const std::vector<std::wstring>& texts)
{
    for (const std::wstring& among : texts) {
        if (among == text)
            return true;
    }
    return false;
}

wchar_t FoldAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool IsBareDrive(const std::wstring& path) { return path.size() == 2 && path[1] == L':'; }

std::wstring AbsolutePath(const std::wstring& path)
{
    wchar_t full[kPathBufferLength] = {};
    std::wstring result = PathInBuffer(full, GetFullPathNameW(path.c_str(), kPathBufferLength, full, nullptr));
    for (wchar_t& c : result) {
        if (c == L'/')
            c = L'\\';
    }
    while (result.size() > RootLength(result) && result.back() == L'\\')
        result.pop_back();
    return result;
}

std::wstring OpenableForm(const std::wstring& absolutePath)
{
    if (HasDevicePrefix(absolutePath))
        return absolutePath;
    if (absolutePath.size() >= 2 && absolutePath[0] == L'\\' && absolutePath[1] == L'\\')
        return L"\\\\?\\UNC\\" + absolutePath.substr(2);
    return L"\\\\?\\" + absolutePath;
}

bool IsRootPath(const std::wstring& absolutePath) { return absolutePath.size() <= RootLength(absolutePath); }

std::wstring ParentPath(const std::wstring& path)
{
    size_t root = RootLength(path);
    if (path.size() <= root)
        return std::wstring();
    size_t separator = path.rfind(L'\\');
    if (separator == std::wstring::npos || separator < root)
        return path.substr(0, root);
    return path.substr(0, separator);
}

std::wstring FolderOfPath(const std::wstring& path)
{
    size_t lastBackslash = path.rfind(L'\\');
    if (lastBackslash == std::wstring::npos)
        return path;
    return path.substr(0, lastBackslash);
}

std::wstring NameOfPath(const std::wstring& path)
{
    size_t lastBackslash = path.rfind(L'\\');
    return lastBackslash == std::wstring::npos ? path : path.substr(lastBackslash + 1);
}
