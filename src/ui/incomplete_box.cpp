/*
 * Builds the incomplete box's text from a deletion report, passing each listed path through
 * ShortenedPath so that none exceeds 60 UTF-16 units.
 */
#include "ui/incomplete_box.h"

#include <windows.h>

#include "ui/ui_texts.h"
#include "win/decimal.h"

namespace {

// Head, dots and tail fill this exactly: 20 + 3 + 37.
constexpr size_t kLongestShown = 60;
constexpr size_t kHeadKept = 20;
constexpr size_t kTailKept = 37;

bool IsTrailingSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

std::wstring ShortenedPath(const std::wstring& path)
{
    if (path.size() <= kLongestShown)
        return path;
    size_t head = kHeadKept;
    // Both cuts move so as to drop a split pair whole, which only shortens the result.
    if (IsTrailingSurrogate(path[head]))
        --head;
    // At least 61 - 37 = 24, so the tail never overlaps the head.
    size_t tail = path.size() - kTailKept;
    if (IsTrailingSurrogate(path[tail]))
        ++tail;
    return path.substr(0, head) + L"..." + path.substr(tail);
}

std::wstring IncompleteBoxText(const DeletionReport& report)
{
    std::wstring text = kIncompleteText;
    if (report.firstLeft.empty())
        return text;
    text += L"\n\n";
    text += kLeftFilesHeading;
    for (const std::wstring& path : report.firstLeft)
        text += L"\n" + ShortenedPath(path);
    // With 5 left and 3 listed the total follows; with 3 and 3 the list is complete.
    if (report.filesLeft > static_cast<int>(report.firstLeft.size()))
        text += L"\n" + std::wstring(kLeftFilesCountBefore) +
                DecimalText(static_cast<std::uint32_t>(report.filesLeft)) + kLeftFilesCountAfter;
    return text;
}
