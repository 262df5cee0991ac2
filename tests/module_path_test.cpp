#include "app/module_path.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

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
    std::wstring folder = L"replaced";
    std::wstring path = GetModulePath(&folder);
    EXPECT_EQ(Utf8(path), Utf8(system));
    EXPECT_EQ(Utf8(folder), Utf8(ExecutableFolder()));
    EXPECT_EQ(Utf8(folder + L"\\module_path_test.exe"), Utf8(path)) << "the folder holds no file name";
    EXPECT_EQ(Utf8(GetModulePath()), Utf8(system));
}

// The prefix's root, so that a Unix "wine" started from here runs in it.
std::string WinePrefix()
{
    std::string driveC = UnixPath(L"C:\\");
    size_t devices = driveC.rfind("/dosdevices/");
    return devices == std::string::npos ? std::string() : driveC.substr(0, devices);
}

// A copy of the probe whose full path is exactly exeLength characters long;
// the folders beyond the usual path limit are made through the \\?\ form.
std::wstring ProbeCopyWithPathLength(const TempFolder& temp, size_t exeLength)
{
    const std::wstring exeName = L"\\probe.exe";
    std::wstring folder = temp.path();
    while (folder.size() + exeName.size() < exeLength) {
        size_t missing = exeLength - folder.size() - exeName.size();
        // each step adds a backslash and a name of at most 150 characters
        folder += L"\\" + std::wstring(missing > 151 ? 150 : (missing < 2 ? 1 : missing - 1), L'd');
        CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr);
    }
    std::wstring exe = folder + exeName;
    EXPECT_EQ(exe.size(), exeLength);
    EXPECT_TRUE(CopyFileW((ExecutableFolder() + L"\\module_path_probe.exe").c_str(), (L"\\\\?\\" + exe).c_str(), FALSE))
        << "copy to " << exe.size() << " characters, error " << GetLastError();
    return exe;
}

TEST(ModulePath, PathThatDoesNotFitTheBufferCountsAsNone)
{
    std::string prefix = WinePrefix();
    ASSERT_FALSE(prefix.empty());
    struct Case {
        size_t length;
        bool reported;
    } cases[] = {{505, true}, {511, true}, {512, false}, {600, false}};
    for (const Case& c : cases) {
        TempFolder temp;
        std::wstring exe = ProbeCopyWithPathLength(temp, c.length);
        // Wine's CreateProcessW refuses paths beyond the usual limit; its loader started from Unix does not.
        std::string output = UnixPath(temp / L"output.txt");
        ASSERT_EQ(RunUnixProgram(
                      {"/bin/sh", "-c", "WINEPREFIX=\"$1\" wine \"$2\" > \"$3\"", "sh", prefix, UnixPath(exe), output}),
                  0);
        std::string expected = c.reported ? "path=" + Utf8(exe) + "\nfolder=" + Utf8(exe.substr(0, exe.rfind(L'\\')))
                                          : "path=\nfolder=<untouched>";
        EXPECT_EQ(ReadTextFile(temp / L"output.txt"), expected + "\n") << "path of " << c.length << " characters";
    }
}

} // namespace
