#pragma once

#include <windows.h>

#include <atomic>
#include <vector>

// The product is a static library linked into each test program, so its calls
// of system functions go through the slots of the program's own import table.
// While one of these lives, every slot through which this program calls
// function (exported by module, e.g. "ntdll.dll") leads to replacement
// instead; what the slots led to before (the system's function, or an
// earlier hook of the same slot) is kept in *next, for replacement to call
// on. Hooks of one function may come and go in any order: each hook's *next
// is kept leading to the one below it. *next must outlive the hook (a static
// of the caller), and keeps its last value once the hook has gone, so a call
// still under way on another thread ends well. Calls that system DLLs make
// among themselves never pass through these slots, and GCC reads a slot once
// per function: a function that had started before the hook came keeps
// calling what it read (hook in a test's fixture, not in its body).
class ImportSlotHook {
public:
    ImportSlotHook(const char* module, const char* function, void* replacement, std::atomic<void*>* next);
    ~ImportSlotHook();
    ImportSlotHook(const ImportSlotHook&) = delete;
    ImportSlotHook& operator=(const ImportSlotHook&) = delete;

    // False when this program does not call function at all.
    bool active() const { return !slots_.empty(); }

private:
    std::vector<void**> slots_;
    void* replacement_;
    std::atomic<void*>* next_;
};
