#include "uninstall/uninstall_key.h"

#include "uninstall/folder_identity.h"
#include "win/path_buffer.h"

namespace {

constexpr DWORD kValueBytes = 1024;

} // namespace

bool ReadTextValue(HKEY key, const wchar_t* name, std::wstring& text, DWORD* type)
{
    wchar_t buffer[kValueBytes / sizeof(wchar_t) + 1] = {};
    DWORD size = kValueBytes;
    if (RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    buffer[size / sizeof(wchar_t)] = L'\0';
    text = buffer;
    return true;
}

bool ExpandStringValue(DWORD type, std::wstring& text)
{
    if (type == REG_SZ)
        return true;
    if (type != REG_EXPAND_SZ)
        return false;
    wchar_t expanded[kPathBufferLength] = {};
    DWORD length = ExpandEnvironmentStringsW(text.c_str(), expanded, kPathBufferLength);
    if (length == 0 || length > kPathBufferLength)
        return false;
    text = expanded;
    return true;
}

bool ReadStringValue(HKEY key, const wchar_t* name, std::wstring& text)
{
    DWORD type = REG_NONE;
    return ReadTextValue(key, name, text, &type) && ExpandStringValue(type, text);
}

bool EqualIgnoringAsciiCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i]))
            return false;
    }
    return true;
}
