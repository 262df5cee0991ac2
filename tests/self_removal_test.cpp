#include "app/self_removal.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "support/program_in_job.h"
#include "support/test_support.h"

namespace {

// A copy of the probe in folder, which is made if needed.
std::wstring CopyProbeInto(const std::wstring& folder)
{
    MakeFolders(folder);
    std::wstring exe = CopyProgramInto(folder, L"self_removal_probe.exe");
    EXPECT_FALSE(exe.empty()) << "no probe copied into " << Utf8(folder);
    return exe;
}

// The probe started by run must end, with exit code 0.
void ExpectEndsWithZero(const ProgramInJob& run)
{
    ASSERT_TRUE(run.started());
    DWORD exitCode = 1;
    ASSERT_TRUE(run.WaitForExit(30000, &exitCode)) << "the probe did not end";
    EXPECT_EQ(exitCode, 0u);
}

std::wstring EnvironmentVariable(const wchar_t* name)
{
    wchar_t value[1024] = {};
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length < 1024 ? std::wstring(value) : std::wstring();
}

// This process's environment with COMSPEC replaced by comspec, or dropped when comspec is null.
std::wstring EnvironmentWithComspec(const wchar_t* comspec)
{
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
        if (_wcsnicmp(entry, L"COMSPEC=", 8) != 0)
            block.append(entry, std::wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(strings);
    if (comspec)
        block.append(L"COMSPEC=").append(comspec).append(1, L'\0');
    block.append(1, L'\0');
    return block;
}

// The system folder as the system reports it, where cmd.exe lies wherever Windows is installed.
std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder) : std::wstring();
}

TEST(SelfRemovalCommand, RunsTheInterpreterFromItsOwnFolderOnTheQuotedFolder)
{
    const std::wstring system = SystemFolder();
    ASSERT_FALSE(system.empty());
    struct Case {
        std::wstring folder;
        std::wstring comspec;
        std::wstring interpreter;
        std::wstring workingFolder;
        std::wstring parameters;
    } cases[] = {
        {L"D:\\Games\\Demo", L"C:\\WINDOWS\\system32\\cmd.exe", L"C:\\WINDOWS\\system32\\cmd.exe",
         L"C:\\WINDOWS\\system32", L"/C ping 127.0.0.1 -n 2 >nul && rmdir /s /q \"D:\\Games\\Demo\""},
        // COMSPEC unset or unusable: cmd.exe in the system folder, not a fixed C: path
        {L"D:\\Games\\Demo", L"", system + L"\\cmd.exe", system,
         L"/C ping 127.0.0.1 -n 2 >nul && rmdir /s /q \"D:\\Games\\Demo\""},
        {L"D:\\Games\\Demo", L"C:/Tools/cmd.exe", L"C:/Tools/cmd.exe", L"C:/Tools",
         L"/C ping 127.0.0.1 -n 2 >nul && rmdir /s /q \"D:\\Games\\Demo\""},
        // whichever separator stands last
        {L"D:\\Games\\Demo", L"C:\\Tools/bin\\cmd.exe", L"C:\\Tools/bin\\cmd.exe", L"C:\\Tools/bin",
         L"/C ping 127.0.0.1 -n 2 >nul && rmdir /s /q \"D:\\Games\\Demo\""},
        {L"D:\\Games\\Demo", L"C:\\Tools\\bin/cmd.exe", L"C:\\Tools\\bin/cmd.exe", L"C:\\Tools\\bin",
         L"/C ping 127.0.0.1 -n 2 >nul && rmdir /s /q \"D:\\Games\\Demo\""},
        // no separator at all
        {L"D:\\Games\\Demo", L"cmd.exe", L"cmd.exe", L"cmd.exe",
         L"/C ping 127.0.0.1 -n 2 >nul && rmdir /s /q \"D:\\Games\\Demo\""},
        // blanks and parentheses stay inside the one quoted argument
        {L"D:\\Program Files (x86)\\Demo", L"C:\\WINDOWS\\system32\\cmd.exe", L"C:\\WINDOWS\\system32\\cmd.exe",
         L"C:\\WINDOWS\\system32", L"/C ping 127.0.0.1 -n 2 >nul && rmdir /s /q \"D:\\Program Files (x86)\\Demo\""},
    };
    for (const Case& c : cases) {
        SelfRemovalCommand command = BuildSelfRemovalCommand(c.folder, c.comspec);
        SCOPED_TRACE("folder " + Utf8(c.folder) + ", COMSPEC \"" + Utf8(c.comspec) + "\"");
        EXPECT_EQ(Utf8(command.interpreter), Utf8(c.interpreter));
        EXPECT_EQ(Utf8(command.workingFolder), Utf8(c.workingFolder));
        EXPECT_EQ(Utf8(command.parameters), Utf8(c.parameters));
    }
    EXPECT_TRUE(PathExists(system + L"\\cmd.exe")) << "the fallback names a real interpreter";
}

TEST(SelfRemovalGuard, RefusesFoldersThatRmdirCouldMisreadOrReachBeyond)
{
    TempFolder temp;
    TempFolder linkTarget;
    WriteTextFile(linkTarget / L"keep.txt", "keep");
    auto made = [&temp](const wchar_t* name) {
        MakeFolders(temp / name);
        return temp / name;
    };
    WriteTextFile(made(L"game\\maps") + L"\\a.map", "map");
    MakeFolderLink(made(L"link inside") + L"\\shared", linkTarget.path());
    MakeFolderLink(made(L"link deep\\data\\maps") + L"\\shared", linkTarget.path());
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);

    struct Case {
        std::wstring folder;
        bool removable;
    } cases[] = {
        {temp / L"game", true},
        {made(L"Program Files (x86) 游戏"), true},
        // the interpreter expands % and ! even between quotation marks
        {made(L"%USERNAME%x"), false},
        {made(L"100%"), false},
        {made(L"a%b%c"), false},
        {made(L"Demo!"), false},
        {made(L"!PATH!"), false},
        // rmdir /s follows a folder link into its target
        {temp / L"link inside", false},
        {temp / L"link deep", false},
        {L"", false},
        {L"E:", false},
        {L"C:\\", false},
        {windows, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanRemoveFolderAtExit(c.folder), c.removable) << Utf8(c.folder);
    EXPECT_EQ(ReadTextFile(linkTarget / L"keep.txt"), "keep");
}

struct LaunchCase {
    const char* name;
    const wchar_t* folderName;
    enum { kInherited, kUnset, kOverlong } comspec;
};

void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class SelfRemovalLaunch : public testing::TestWithParam<LaunchCase> {};

TEST_P(SelfRemovalLaunch, RemovesTheFolderHoldingTheRunningExeAndNothingBeside)
{
    const LaunchCase& c = GetParam();
    TempFolder temp;
    std::wstring folder = temp / c.folderName;
    std::wstring probe = CopyProbeInto(folder);
    MakeFolders(folder + L"\\maps");
    WriteTextFile(folder + L"\\save.dat", "save");
    WriteTextFile(folder + L"\\maps\\a.map", "map");
    WriteTextFile(temp / L"beside.txt", "beside");

    std::wstring environment;
    if (c.comspec == LaunchCase::kInherited)
        ASSERT_FALSE(EnvironmentVariable(L"COMSPEC").empty()) << "the prefix's own COMSPEC is used";
    else if (c.comspec == LaunchCase::kUnset)
        environment = EnvironmentWithComspec(nullptr);
    else
        environment = EnvironmentWithComspec((L"C:\\" + std::wstring(600, L'x') + L"\\cmd.exe").c_str());
    ProgramInJob run(probe, L"", temp.path(), environment.empty() ? nullptr : &environment);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithZero(run));

    // The interpreter removes the folder a second or so after the probe ended.
    ASSERT_TRUE(run.WaitForEveryProcessItStarted(30000));
    EXPECT_FALSE(PathExists(folder)) << Utf8(folder) << " still holds " << SnapshotTree(folder).size() << " items";
    std::map<std::string, std::string> expected = {{"beside.txt", "beside"}};
    EXPECT_EQ(SnapshotTree(temp.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfRemovalLaunch,
                         testing::Values(LaunchCase{"PrefixComspec", L"Demo", LaunchCase::kInherited},
                                         LaunchCase{"ComspecUnset", L"Demo", LaunchCase::kUnset},
                                         LaunchCase{"ComspecTooLongForItsBuffer", L"Demo", LaunchCase::kOverlong},
                                         LaunchCase{"BlanksParenthesesAndChinese", L"Program Files (x86) 游戏",
                                                    LaunchCase::kInherited}),
                         [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST(SelfRemovalLaunchSkipped, PercentFolderStaysAndSoDoesTheFolderItWouldExpandTo)
{
    std::wstring user = EnvironmentVariable(L"USERNAME");
    ASSERT_FALSE(user.empty());
    TempFolder temp;
    std::wstring probe = CopyProbeInto(temp / L"%USERNAME%x");
    // What rmdir would be handed, had the name gone through the interpreter unguarded.
    MakeFolders(temp / (user + L"x"));
    WriteTextFile(temp / (user + L"x\\keep.txt"), "keep");

    ProgramInJob run(probe, L"", temp.path());
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithZero(run));
    EXPECT_TRUE(run.StartedNoProcess()) << "no removal may follow";

    EXPECT_EQ(ReadTextFile(temp / (user + L"x\\keep.txt")), "keep");
    EXPECT_TRUE(PathExists(probe));
}

TEST(SelfRemovalLaunchSkipped, FolderHoldingALinkStaysAndTheLinkTargetKeepsItsFiles)
{
    TempFolder temp;
    TempFolder linkTarget;
    MakeFolders(linkTarget / L"sub");
    WriteTextFile(linkTarget / L"keep.txt", "keep");
    WriteTextFile(linkTarget / L"sub\\more.txt", "more");
    std::map<std::string, std::string> targetBefore = SnapshotTree(linkTarget.path());
    std::wstring probe = CopyProbeInto(temp / L"game");
    MakeFolderLink(temp / L"game\\shared", linkTarget.path());

    ProgramInJob run(probe, L"", temp.path());
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithZero(run));
    EXPECT_TRUE(run.StartedNoProcess()) << "no removal may follow";

    EXPECT_EQ(SnapshotTree(linkTarget.path()), targetBefore);
    EXPECT_TRUE(PathExists(probe));
}

} // namespace
