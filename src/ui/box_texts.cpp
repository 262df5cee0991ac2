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

// What a box that names what it is about says around the names.
struct Listing {
    const wchar_t* first;
    const wchar_t* heading;
    const wchar_t* unit; // of "等 N 个文件" and the like
    bool pathsShortened;
};

constexpr Listing kLeftFiles = {kIncompleteText, kLeftFilesHeading, kFilesCountAfter, true};
constexpr Listing kOtherPrograms = {kOtherProgramsText, kOtherProgramsHeading, kProgramsCountAfter, false};
constexpr Listing kRunningPrograms = {kRunningProgramsText, kRunningProgramsHeading, kProgramsCountAfter, true};

// The listing's first line, an empty line, its heading, the first of named,
// as many as a user is shown, and "等 <total><unit>" when total is more than that.
std::wstring ListingText(const Listing& listing, const std::vector<std::wstring>& named, size_t total)
{
    std::wstring text = std::wstring(listing.first) + L"\n\n" + listing.heading;
    const size_t shown = std::min(named.size(), kLeftNamedAtMost);
    for (size_t i = 0; i < shown; ++i)
        text += L"\n" + (listing.pathsShortened ? ShortenedPath(named[i]) : named[i]);
    if (total > shown)
        text += L"\n" + std::wstring(kCountBefore) + DecimalText(static_cast<std::uint32_t>(total)) + listing.unit;
    return text;
}

} // namespace

std::wstring IncompleteBoxText(const DeletionReport& report)
{
    if (report.firstLeft.empty())
        return kIncompleteText;
    return ListingText(kLeftFiles, report.firstLeft, static_cast<size_t>(report.filesLeft));
}

std::wstring OtherProgramsBoxText(const std::vector<std::wstring>& programs)
{
    return ListingText(kOtherPrograms, programs, programs.size());
}

std::wstring RunningProgramsBoxText(const std::vector<std::wstring>& paths)
{
    return ListingText(kRunningPrograms, paths, paths.size());
}
