#include "win/module_path.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "win/paths.h"

namespace {

// Without a backslash the path comes back whole, so setup.exe is its own folder. A root file gives
// E: with no backslash after it.
TEST(ModulePath, FolderIsEverythingBeforeTheLastBackslash)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
    } cases[] = {
        {L"D:\\Games\\Demo\\setup.exe", L"D:\\Games\\Demo"},
        {L"D:\\Games\\Demo.Beta\\setup.exe", L"D:\\Games\\Demo.Beta"},
        {L"setup.exe", L"setup.exe"},
        // a forward slash is an ordinary character
        {L"D:/Games/Demo/setup.exe", L"D:/Games/Demo/setup.exe"},
        {L"D:\\Games\\Demo/bin/setup.exe", L"D:\\Games"},
        {L"D:\\Games\\Demo\\", L"D:\\Games\\Demo"},
        {L"E:\\setup.exe", L"E:"},
        {L"\\\\server\\share\\setup.exe", L"\\\\server\\share"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(FolderOfPath(c.path)), Utf8(c.folder)) << Utf8(c.path);
}

TEST(ModulePath, ReportsThisExeAsTheSystemDoesAndItsFolder)
{
    wchar_t system[1024] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, system, 1024), 0u);
    std::wstring path = GetModulePath();
    EXPECT_EQ(Utf8(path), Utf8(system));
    EXPECT_EQ(Utf8(FolderOfPath(path)), Utf8(ExecutableFolder()));
    // Holds only while this test's exe is named module_path_test.exe, in that case.
    EXPECT_EQ(Utf8(FolderOfPath(path) + L"\\module_path_test.exe"), Utf8(path)) << "the folder holds no file name";
}

TEST(ModulePath, PathThatDoesNotFitTheBufferCountsAsNone)
{
    // 511 characters is the longest path reported; from 512 on the result is empty, not cut short.
    struct Case {
        size_t length;
        bool reported;
    } cases[] = {{505, true}, {511, true}, {512, false}, {600, false}};
    for (const Case& c : cases) {
        TempFolder temp;
        std::wstring exe = CopyToPathOfLength(temp.path(), L"module_path_probe.exe", c.length);
        ASSERT_FALSE(exe.empty()) << "no copy with a path of " << c.length << " characters";
        // The probe returns 0 even for an empty path, so only its output tells the cases apart.
        ASSERT_EQ(RunThroughUnixWine(exe, "", temp / L"output.txt"), 0);
        std::string expected = c.reported ? "path=" + Utf8(exe) : "path=";
        EXPECT_EQ(ReadTextFile(temp / L"output.txt"), expected + "\n") << "path of " << c.length << " characters";
    }
}

} // namespace
