#include "ui/box_texts.h"

#include <algorithm>

#include "ui/ui_texts.h"
#include "win/decimal.h"

namespace {

constexpr size_t kLongestShown = 60;
constexpr size_t kHeadKept = 20;
constexpr size_t kTailKept = 37;

bool IsTrailingSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::wstring ShortenedPath(const std::wstring& path)
{
    if (path.size() <= kLongestShown)
        return path;
    size_t head = kHeadKept;
    if (IsTrailingSurrogate(path[head]))
        --head;
    size_t tail = path.size() - kTailKept;
    if (IsTrailingSurrogate(path[tail]))
        ++tail;
    return path.substr(0, head) + L"..." + path.substr(tail);
}

// first, an empty line, heading, the first of listed, as many as a user is
// shown, and "等 <total><unit>" when total is more than that.
std::wstring ListingText(const wchar_t* first, const wchar_t* heading, const std::vector<std::wstring>& listed,
                         size_t total, const wchar_t* unit)
{
    std::wstring text = std::wstring(first) + L"\n\n" + heading;
    const size_t named = std::min(listed.size(), kLeftNamedAtMost);
    for (size_t i = 0; i < named; ++i)
        text += L"\n" + listed[i];
    if (total > named)
        text += L"\n" + std::wstring(kCountBefore) + DecimalText(static_cast<std::uint32_t>(total)) + unit;
    return text;
}

std::vector<std::wstring> ShortenedPaths(const std::vector<std::wstring>& paths)
{
    std::vector<std::wstring> shortened;
    for (const std::wstring& path : paths)
        shortened.push_back(ShortenedPath(path));
    return shortened;
}

} // namespace

std::wstring IncompleteBoxText(const DeletionReport& report)
{
    if (report.firstLeft.empty())
        return kIncompleteText;
    return ListingText(kIncompleteText, kLeftFilesHeading, ShortenedPaths(report.firstLeft),
                       static_cast<size_t>(report.filesLeft), kFilesCountAfter);
}

std::wstring OtherProgramsBoxText(const std::vector<std::wstring>& programs)
{
    return ListingText(kOtherProgramsText, kOtherProgramsHeading, programs, programs.size(), kProgramsCountAfter);
}

std::wstring RunningProgramsBoxText(const std::vector<std::wstring>& paths)
{
    return ListingText(kRunningProgramsText, kRunningProgramsHeading, ShortenedPaths(paths), paths.size(),
                       kProgramsCountAfter);
}
