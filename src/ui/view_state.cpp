#include "ui/view_state.h"

#include <cwchar>
#include <mutex>

ViewState g_view;

namespace {

constexpr UINT kRepaintNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;

} // namespace

void ViewState::SetStatusText(const wchar_t* text)
{
    size_t length = std::wcslen(text);
    {
        std::lock_guard<SlimLock> guard(statusTextLock);
        if (statusText.compare(0, std::wstring::npos, text, length) == 0)
            return;
        statusText.assign(text, length);
    }
    // The lock is released first: the repaint takes it again on the UI thread.
    if (hwnd)
        RedrawWindow(hwnd, nullptr, nullptr, kRepaintNow);
}

void ViewState::SetProgressPercent(unsigned total, int handled)
{
    int percent = 0;
    if (total != 0) {
        double product = static_cast<double>(handled) / static_cast<double>(total) * 100.0;
        if (product > 100.0)
            percent = 100;
        else if (product > 0.0)
            percent = static_cast<int>(product);
    }
    if (percent == progressPercent)
        return;
    progressPercent = percent;
    if (hwnd)
        RedrawWindow(hwnd, nullptr, nullptr, kRepaintNow);
}
