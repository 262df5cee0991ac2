#pragma once

#include <windows.h>

// Runs until WM_QUIT and returns its exit code; keyboard accelerators become
// commands before anything else sees the key.
int RunMessageLoop(HACCEL accelerators);
