#include "support/shutdown_reasons.h"

#include <atomic>
#include <map>
#include <memory>

#include "support/import_slots.h"

namespace {

using CreateReasonFunction = BOOL(WINAPI*)(HWND, LPCWSTR);
using DestroyReasonFunction = BOOL(WINAPI*)(HWND);

std::atomic<void*> g_nextCreate{nullptr};
std::atomic<void*> g_nextDestroy{nullptr};

SRWLOCK g_lock = SRWLOCK_INIT;
std::map<HWND, std::wstring> g_reasons; // under g_lock

// What the program gives is kept whatever the system answers: Wine's stubs refuse every call.
BOOL WINAPI WatchedCreate(HWND window, LPCWSTR reason)
{
    AcquireSRWLockExclusive(&g_lock);
    if (reason)
        g_reasons[window] = reason;
    ReleaseSRWLockExclusive(&g_lock);
    return reinterpret_cast<CreateReasonFunction>(g_nextCreate.load())(window, reason);
}

BOOL WINAPI WatchedDestroy(HWND window)
{
    AcquireSRWLockExclusive(&g_lock);
    g_reasons.erase(window);
    ReleaseSRWLockExclusive(&g_lock);
    return reinterpret_cast<DestroyReasonFunction>(g_nextDestroy.load())(window);
}

std::unique_ptr<ImportSlotHook> g_createHook;
std::unique_ptr<ImportSlotHook> g_destroyHook;

} // namespace

ShutdownBlockReasons::ShutdownBlockReasons()
{
    g_createHook = std::make_unique<ImportSlotHook>("user32.dll", "ShutdownBlockReasonCreate",
                                                    reinterpret_cast<void*>(WatchedCreate), &g_nextCreate);
    g_destroyHook = std::make_unique<ImportSlotHook>("user32.dll", "ShutdownBlockReasonDestroy",
                                                     reinterpret_cast<void*>(WatchedDestroy), &g_nextDestroy);
}

ShutdownBlockReasons::~ShutdownBlockReasons()
{
    g_createHook.reset();
    g_destroyHook.reset();
    AcquireSRWLockExclusive(&g_lock);
    g_reasons.clear();
    ReleaseSRWLockExclusive(&g_lock);
}

std::optional<std::wstring> ShutdownBlockReasons::ReasonOf(HWND window) const
{
    AcquireSRWLockShared(&g_lock);
    auto found = g_reasons.find(window);
    std::optional<std::wstring> reason;
    if (found != g_reasons.end())
        reason = found->second;
    ReleaseSRWLockShared(&g_lock);
    return reason;
}
