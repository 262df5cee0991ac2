#include "ui/program_boxes.h"

#include "ui/incomplete_box.h"
#include "ui/ui_texts.h"
#include "win/decimal.h"

namespace {

constexpr size_t kProgramsNamedAtMost = 3;

// The first line, an empty line, the heading, the first lines of listed and
// how many there were when more.
std::wstring ListingText(const wchar_t* first, const wchar_t* heading, const std::vector<std::wstring>& listed)
{
    std::wstring text = std::wstring(first) + L"\n\n" + heading;
    for (size_t i = 0; i < listed.size() && i < kProgramsNamedAtMost; ++i)
        text += L"\n" + listed[i];
    if (listed.size() > kProgramsNamedAtMost)
        text += L"\n" + std::wstring(kProgramsCountBefore) + DecimalText(static_cast<std::uint32_t>(listed.size())) +
                kProgramsCountAfter;
    return text;
}

} // namespace

std::wstring OtherProgramsBoxText(const std::vector<std::wstring>& programs)
{
    return ListingText(kOtherProgramsText, kOtherProgramsHeading, programs);
}

std::wstring RunningProgramsBoxText(const std::vector<std::wstring>& paths)
{
    std::vector<std::wstring> shortened;
    for (const std::wstring& path : paths)
        shortened.push_back(ShortenedPath(path));
    return ListingText(kRunningProgramsText, kRunningProgramsHeading, shortened);
}
