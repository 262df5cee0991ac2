#pragma once

#include <windows.h>

// The system's slim lock, held exclusively: nothing to make or destroy, and
// no thread library beneath it, as the program's threads are the system's
// too. It is lockable as the standard library means it, so std::lock_guard
// and std::unique_lock hold it.
class SlimLock {
public:
    SlimLock() = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};
