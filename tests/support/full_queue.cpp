#include "support/full_queue.h"

#include <map>
#include <mutex>

namespace {

using PostFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

PostFunction g_realPost = nullptr;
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
    return g_realPost(window, message, wParam, lParam);
}

// The slot of this exe's import table through which every call of the
// function at address goes (the product's code is linked into the exe).
void** ImportSlotOf(void* address)
{
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; module->Name; ++module) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk); thunk->u1.Function;
             ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) == address)
                return reinterpret_cast<void**>(&thunk->u1.Function);
        }
    }
    return nullptr;
}

void WriteSlot(void** slot, void* value)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
    *slot = value;
    VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

} // namespace

FullQueue::FullQueue(HWND window, int refusals)
{
    void* post = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "PostMessageW"));
    slot_ = post ? ImportSlotOf(post) : nullptr;
    if (!slot_)
        return;
    g_realPost = reinterpret_cast<PostFunction>(post);
    g_fullWindow = window;
    g_refusals = refusals;
    g_refused.clear();
    WriteSlot(slot_, reinterpret_cast<void*>(PostToFullQueue));
}

FullQueue::~FullQueue()
{
    if (!slot_)
        return;
    WriteSlot(slot_, reinterpret_cast<void*>(g_realPost));
    g_fullWindow = nullptr;
}

int FullQueue::Refused(UINT message) const
{
    std::lock_guard<std::mutex> guard(g_refusedLock);
    auto found = g_refused.find(message);
    return found == g_refused.end() ? 0 : found->second;
}
