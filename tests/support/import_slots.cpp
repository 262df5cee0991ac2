#include "support/import_slots.h"

#include <algorithm>
#include <cstring>

namespace {

// The hooks alive now, so that one going can hand its place to the one above it.
SRWLOCK g_hooksLock = SRWLOCK_INIT;
std::vector<ImportSlotHook*> g_hooks; // under g_hooksLock

// Every slot of this exe's import table that the loader filled with module's function.
std::vector<void**> SlotsOf(const char* module, const char* function)
{
    std::vector<void**> slots;
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); descriptor->Name;
         ++descriptor) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + descriptor->Name), module) != 0 ||
            !descriptor->OriginalFirstThunk)
            continue;
        // The names stay in the lookup table; the loader overwrote the slots with addresses.
        auto* named = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; named->u1.AddressOfData; ++named, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(named->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + named->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                slots.push_back(reinterpret_cast<void**>(&slot->u1.Function));
        }
    }
    return slots;
}

void WriteSlot(void** slot, void* value)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
    *slot = value;
    VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

} // namespace

ImportSlotHook::ImportSlotHook(const char* module, const char* function, void* replacement, std::atomic<void*>* next)
    : slots_(SlotsOf(module, function)), replacement_(replacement), next_(next)
{
    if (slots_.empty())
        return;
    AcquireSRWLockExclusive(&g_hooksLock);
    next_->store(*slots_.front());
    for (void** slot : slots_)
        WriteSlot(slot, replacement_);
    g_hooks.push_back(this);
    ReleaseSRWLockExclusive(&g_hooksLock);
}

ImportSlotHook::~ImportSlotHook()
{
    if (slots_.empty())
        return;
    AcquireSRWLockExclusive(&g_hooksLock);
    g_hooks.erase(std::remove(g_hooks.begin(), g_hooks.end(), this), g_hooks.end());
    for (void** slot : slots_) {
        if (*slot == replacement_) {
            WriteSlot(slot, next_->load());
            continue;
        }
        // A later hook of this slot is still there: it now calls on what this one called.
        for (ImportSlotHook* above : g_hooks) {
            bool sameSlot = std::find(above->slots_.begin(), above->slots_.end(), slot) != above->slots_.end();
            if (sameSlot && above->next_->load() == replacement_)
                above->next_->store(next_->load());
        }
    }
    ReleaseSRWLockExclusive(&g_hooksLock);
}
