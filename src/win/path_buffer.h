#pragma once

#include <windows.h>

#include <string>

// Paths the system hands back go into zero-filled buffers of this many wide
// characters: at most 511 characters and the terminating NUL.
constexpr DWORD kPathBufferLength = 512;

// The path a system call left in a path buffer, given the length it
// returned without the terminating NUL: empty when the call failed (0) or
// the path did not fit (the length it would have needed), since a cut path
// names another file.
inline std::wstring PathInBuffer(const wchar_t* buffer, DWORD length)
{
    return (length == 0 || length >= kPathBufferLength) ? std::wstring() : std::wstring(buffer, length);
}
