#pragma once

#include <windows.h>

// Paths the system hands back go into zero-filled buffers of this many wide
// characters: at most 511 characters and the terminating NUL.
constexpr DWORD kPathBufferLength = 512;
