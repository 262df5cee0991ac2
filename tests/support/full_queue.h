#pragma once

#include <windows.h>

#include <memory>

class ImportSlotHook;

// Windows refuses a post with ERROR_NOT_ENOUGH_QUOTA once the receiving
// thread's queue holds its limit (10,000 messages by default); Wine has no
// such limit. While one of these lives, this program's posts to window meet
// such a full queue: each message number is refused `refusals` times before a
// post of it gets through. One at a time.
class FullQueue {
public:
    FullQueue(HWND window, int refusals);
    ~FullQueue();
    FullQueue(const FullQueue&) = delete;
    FullQueue& operator=(const FullQueue&) = delete;

    bool active() const;
    // How often posts of message have been refused so far; any thread.
    int Refused(UINT message) const;

private:
    std::unique_ptr<ImportSlotHook> hook_;
};
