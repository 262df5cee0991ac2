#include "uninstall/running_on_wine.h"

#include <windows.h>

namespace {

// Asked once, before main: ntdll is in every process from its start, and a
// value made at start-up needs no guard against two threads asking at once.
const bool g_onWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;

} // namespace

bool RunningOnWine() { return g_onWine; }
