/*
 * Checks the wording of the box for an incomplete uninstall: how a deletion report becomes text,
 * and how a long path is shortened.
 */
#include "ui/incomplete_box.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/uninstall_run.h"

namespace {

TEST(IncompleteBox, NamesAtMostThreeOfWhatStayedAndCountsTheRest)
{
    struct Case {
        const char* what;
        // The number is the total left, the list only the names to show: with 5 and three names,
        // the last line says 5, not the 2 unnamed.
        DeletionReport report;
        std::wstring text;
    } cases[] = {
        {"nothing named", {}, kIncompleteText},
        {"one file",
         {1, {L"data\\game.pak"}, false},
         std::wstring(kIncompleteText) + L"\n\n未能删除的文件：\ndata\\game.pak"},
        {"a folder that could not be listed",
         {1, {L"data\\locked\\"}, false},
         std::wstring(kIncompleteText) + L"\n\n未能删除的文件：\ndata\\locked\\"},
        {"three, all named",
         {3, {L"a.pak", L"b\\c.pak", L"d.pak"}, false},
         std::wstring(kIncompleteText) + L"\n\n未能删除的文件：\na.pak\nb\\c.pak\nd.pak"},
        {"five, three named",
         {5, {L"a.pak", L"b\\c.pak", L"d.pak"}, false},
         std::wstring(kIncompleteText) + L"\n\n未能删除的文件：\na.pak\nb\\c.pak\nd.pak\n等 5 个文件"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(IncompleteBoxText(c.report)), Utf8(c.text)) << c.what;
}

TEST(IncompleteBox, ShortensALongPathInTheMiddle)
{
    // Sixty UTF-16 units still fit; at 61 the result is the first 20, three dots and the last 37,
    // which makes 60 again.
    const std::wstring sixty(60, L'x');
    const std::wstring long75 = L"data\\关卡 1\\textures with a very long folder name\\high resolution\\terrain.pak";
    // U+1F3AE, two UTF-16 units, where the cuts fall.
    const std::wstring pair = L"\U0001F3AE";
    // 89 units: a head of 20 would split the first pair and a tail of 37 the second, so 19 and 36
    // are kept.
    const std::wstring atBothCuts =
        std::wstring(19, L'a') + pair + std::wstring(30, L'b') + pair + std::wstring(36, L'c');
    struct Case {
        std::wstring path;
        std::wstring shown;
    } cases[] = {
        {sixty, sixty},
        {sixty + L"y", std::wstring(20, L'x') + L"..." + std::wstring(36, L'x') + L"y"},
        {long75, L"data\\关卡 1\\textures w...lder name\\high resolution\\terrain.pak"},
        {atBothCuts, std::wstring(19, L'a') + L"..." + std::wstring(36, L'c')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(ShortenedPath(c.path)), Utf8(c.shown)) << Utf8(c.path);
}

} // namespace
