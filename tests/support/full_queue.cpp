#include "support/full_queue.h"

#include <map>
#include <mutex>

#include "support/import_slots.h"

namespace {

using PostFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

std::atomic<void*> g_nextPost{nullptr};
HWND g_fullWindow = nullptr; // set and cleared while no post is under way
int g_refusals = 0;
std::map<UINT, int> g_refused; // under g_refusedLock: posts come from any thread
std::mutex g_refusedLock;

BOOL WINAPI PostToFullQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == g_fullWindow) {
        std::lock_guard<std::mutex> guard(g_refusedLock);
        int& refused = g_refused[message];
        if (refused < g_refusals) {
            ++refused;
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
    }
    return reinterpret_cast<PostFunction>(g_nextPost.load())(window, message, wParam, lParam);
}

} // namespace

FullQueue::FullQueue(HWND window, int refusals)
{
    g_fullWindow = window;
    g_refusals = refusals;
    g_refused.clear();
    hook_ = std::make_unique<ImportSlotHook>("user32.dll", "PostMessageW", reinterpret_cast<void*>(PostToFullQueue),
                                             &g_nextPost);
}

FullQueue::~FullQueue()
{
    hook_.reset();
    g_fullWindow = nullptr;
}

bool FullQueue::active() const { return hook_->active(); }

int FullQueue::Refused(UINT message) const
{
    std::lock_guard<std::mutex> guard(g_refusedLock);
    auto found = g_refused.find(message);
    return found == g_refused.end() ? 0 : found->second;
}
