#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The reasons this program gives for keeping the session from ending
// (ShutdownBlockReasonCreate and ShutdownBlockReasonDestroy), watched through
// its own import slots (import_slots.h) and passed on: Wine's calls are
// stubs that keep nothing and refuse, and only Windows can be asked. What the
// program gives counts, whatever the system answers. One at a time,
// made before the function that calls starts (a test's fixture).
class ShutdownBlockReasons {
public:
    ShutdownBlockReasons();
    ~ShutdownBlockReasons();
    ShutdownBlockReasons(const ShutdownBlockReasons&) = delete;
    ShutdownBlockReasons& operator=(const ShutdownBlockReasons&) = delete;

    // The reason window gives now; none when it gives none.
    std::optional<std::wstring> ReasonOf(HWND window) const;
};
