// The uninstaller throws nothing and catches nothing. The standard library
// would still throw for it in two places: a failed allocation, and a string
// or container asked to grow past any size it can hold. Either ends the
// program here as abort would. Left to the library, those throws bring the
// whole exception runtime into the exe: the unwinder, its thread library,
// the old string and exception classes and their number formatting.

#include <bits/functexcept.h>
#include <cstdlib>
#include <new>

// The library frees with free(), so its operator delete pairs with this.
void* operator new(std::size_t size)
{
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    std::abort();
}

namespace std {

// Every helper of the library's one object that holds them: one left out
// would bring that object back, and with it a second copy of all the others.
void __throw_bad_exception() { abort(); }
void __throw_bad_alloc() { abort(); }
void __throw_bad_array_new_length() { abort(); }
void __throw_bad_cast() { abort(); }
void __throw_bad_typeid() { abort(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_domain_error(const char*) { abort(); }
void __throw_invalid_argument(const char*) { abort(); }
void __throw_length_error(const char*) { abort(); }
void __throw_out_of_range(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }
void __throw_runtime_error(const char*) { abort(); }
void __throw_range_error(const char*) { abort(); }
void __throw_overflow_error(const char*) { abort(); }
void __throw_underflow_error(const char*) { abort(); }

// Calling an empty callable; the walks never do.
void __throw_bad_function_call() { abort(); }

// The status lock's, should the system refuse it a lock.
void __throw_system_error(int) { abort(); }

} // namespace std
