#include "ui/box_texts.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/uninstall_run.h"

namespace {

TEST(IncompleteBox, NamesAtMostThreeOfWhatStayedAndCountsTheRest)
{
    struct Case {
        const char* what;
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

TEST(ProgramsBoxes, NameAtMostThreeProgramsAndCountTheRest)
{
    const std::wstring other = L"卸载程序所在的文件夹中还安装有其他程序，为避免误删，未删除任何文件。\n\n其他程序：";
    const std::wstring running =
        L"游戏文件夹中的程序正在运行，请关闭后点击“重试”；点击“继续”将删除其余文件，点击“取消”退出卸载。"
        L"\n\n正在运行的程序：";
    const std::wstring longName = L"A Tool With A Very Long Name That Its Installer Wrote Down In Full.exe";
    struct Case {
        const char* what;
        std::vector<std::wstring> listed;
        std::wstring named;      // as both boxes name them, after their heading
        std::wstring pathsNamed; // where the running programs' box shortens them, when it does
    } cases[] = {
        {"one", {L"Editor"}, L"\nEditor", L""},
        {"three, all named", {L"a", L"b\\c.exe", L"d"}, L"\na\nb\\c.exe\nd", L""},
        {"four, three named", {L"a", L"b", L"c", L"d"}, L"\na\nb\nc\n等 4 个程序", L""},
        {"a long one", {longName}, L"\n" + longName, L"\nA Tool With A Very L... Its Installer Wrote Down In Full.exe"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(OtherProgramsBoxText(c.listed)), Utf8(other + c.named)) << c.what;
        EXPECT_EQ(Utf8(RunningProgramsBoxText(c.listed)),
                  Utf8(running + (c.pathsNamed.empty() ? c.named : c.pathsNamed)))
            << c.what;
    }
}

TEST(IncompleteBox, ShortensALongPathInTheMiddle)
{
    const std::wstring sixty(60, L'x');
    const std::wstring long75 = L"data\\关卡 1\\textures with a very long folder name\\high resolution\\terrain.pak";
    // U+1F3AE, two UTF-16 units, where the cuts fall.
    const std::wstring pair = L"\U0001F3AE";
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
    // As the incomplete box names a file that stayed.
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(IncompleteBoxText({1, {c.path}, false})),
                  Utf8(std::wstring(kIncompleteText) + L"\n\n未能删除的文件：\n" + c.shown))
            << Utf8(c.path);
}

} // namespace
