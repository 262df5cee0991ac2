#include "uninstall/uninstall_key.h"

#include "win/path_buffer.h"
#include "win/paths.h"

namespace {

constexpr DWORD kValueBytes = 1024;
// The longest name the registry gives a key, and its NUL.
constexpr DWORD kKeyNameLength = 256;
// Passes over one list at most: while others keep changing it, no two agree.
constexpr int kNamePasses = 6;

// One pass over the names of key's subkeys; false when it ended before the
// system said there were no more.
bool ReadNamesOnce(HKEY key, std::vector<std::wstring>& names)
{
    names.clear();
    for (DWORD index = 0;; ++index) {
        wchar_t name[kKeyNameLength] = {};
        DWORD length = kKeyNameLength;
        LONG read = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (read == ERROR_NO_MORE_ITEMS)
            return true;
        if (read != ERROR_SUCCESS)
            return false;
        if (wcslen(name) == length)
            names.push_back(std::wstring(name, length));
    }
}

// An event the system sets once a subkey of key is added or removed; empty
// when it cannot watch the key.
OwnedHandle WatchForNewNames(HKEY key)
{
    OwnedHandle changed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (changed && RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME, changed.get(), TRUE) != ERROR_SUCCESS)
        changed.Close();
    return changed;
}

} // namespace

std::vector<std::wstring> SubkeyNames(HKEY key)
{
    std::vector<std::wstring> seen;
    std::vector<std::wstring> previous;
    std::vector<std::wstring> names;
    bool previousWhole = false;
    for (int pass = 0; pass < kNamePasses; ++pass) {
        OwnedHandle changed = WatchForNewNames(key);
        bool whole = ReadNamesOnce(key, names);
        for (const std::wstring& name : names) {
            if (!IsAmong(name, seen))
                seen.push_back(name);
        }
        bool quiet = changed && WaitForSingleObject(changed.get(), 0) == WAIT_TIMEOUT;
        if (whole && (quiet || (previousWhole && names == previous)))
            break;
        previous.swap(names);
        previousWhole = whole;
    }
    return seen;
}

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
