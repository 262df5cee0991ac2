#include "app/message_loop.h"

int RunMessageLoop(HACCEL accelerators)
{
    MSG message = {};
    for (;;) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(message.wParam);
        // -1: the queue cannot be read, and reading it again would fail the same way.
        if (got == -1)
            return 0;
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}
