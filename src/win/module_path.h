#pragma once

#include <string>

// The running executable's full path, empty when the system does not report it
// (or reports a path too long for the buffer).
std::wstring GetModulePath();

// The folder part of a path: everything before its last backslash, or the
// whole path when it holds none.
std::wstring FolderOfPath(const std::wstring& path);
