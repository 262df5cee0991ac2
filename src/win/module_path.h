#pragma once

#include <string>

// The running executable's full path, empty when the system does not report it
// (or reports a path too long for the buffer).
std::wstring GetModulePath();
