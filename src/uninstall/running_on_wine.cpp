#include "uninstall/running_on_wine.h"

#include <windows.h>

bool RunningOnWine()
{
    static const bool onWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return onWine;
}
