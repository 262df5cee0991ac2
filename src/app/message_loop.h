#pragma once

#include <windows.h>

// Runs until WM_QUIT and returns its exit code, or 0 when the queue cannot be
// read; keyboard accelerators become commands before anything else sees the key.
int RunMessageLoop(HACCEL accelerators);
