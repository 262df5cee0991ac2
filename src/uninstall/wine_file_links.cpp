#include "uninstall/wine_file_links.h"

#include <windows.h>
#include <winternl.h>

#include <cwchar>
#include <vector>

#include "uninstall/opened_path.h"

namespace {

using QueryObjectFunction = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
constexpr int kObjectNameInformation = 1;

// Looked up once, before main: ntdll is in every process from its start, and a
// value made at start-up needs no guard against two threads asking at once.
const QueryObjectFunction g_queryObject = reinterpret_cast<QueryObjectFunction>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));

QueryObjectFunction QueryName() { return g_queryObject; }

// Empty when the path could not be opened or named. Asked of the object
// manager: Wine's GetFinalPathNameByHandleW fails beyond the usual path limit.
std::wstring RealPathOf(const std::wstring& path)
{
    OpenedPath opened(path, FILE_READ_ATTRIBUTES);
    if (!opened.opened() || !QueryName())
        return std::wstring();
    alignas(UNICODE_STRING) BYTE small[1024];
    std::vector<BYTE> large;
    BYTE* buffer = small;
    ULONG size = sizeof(small);
    ULONG needed = 0;
    NTSTATUS status = QueryName()(opened.get(), kObjectNameInformation, buffer, size, &needed);
    if (status != 0 && needed > size) {
        large.resize(needed);
        buffer = large.data();
        size = needed;
        status = QueryName()(opened.get(), kObjectNameInformation, buffer, size, &needed);
    }
    if (status != 0)
        return std::wstring();
    const UNICODE_STRING* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

} // namespace

std::wstring RealFolderPath(const std::wstring& folder)
{
    std::wstring real = RealPathOf(folder);
    if (real.empty())
        return real;
    if (real.back() != L'\\')
        real += L'\\';
    return real;
}

std::wstring RealEntryName(const wchar_t* name)
{
    size_t length = std::wcslen(name);
    while (length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' '))
        --length;
    return std::wstring(name, length);
}

FilePlace WhereFileIs(const std::wstring& spelling, const std::wstring& expected)
{
    std::wstring real = RealPathOf(spelling);
    if (real.empty())
        return FilePlace::Unreachable;
    // Exact: a link to a sibling that differs only in case is a link too.
    return real == expected ? FilePlace::AtItsPlace : FilePlace::Elsewhere;
}

bool RemoveFileLink(const std::wstring& exactLink, const std::wstring& expected)
{
    // Renaming replaces the directory entry, the link, and leaves its target as it is.
    std::wstring standIn = exactLink + L".uninstall-stand-in";
    HANDLE file = CreateFileW(standIn.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    if (!MoveFileExW(standIn.c_str(), exactLink.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(standIn.c_str());
        return false;
    }
    // Only our own empty file may go by that name.
    return WhereFileIs(exactLink, expected) == FilePlace::AtItsPlace && DeleteFileW(exactLink.c_str());
}
