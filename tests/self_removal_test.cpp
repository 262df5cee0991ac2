#include "app/self_removal.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "support/program_in_job.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "uninstall/install_folder.h"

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
    ASSERT_TRUE(run.WaitForExit(kProgramEndsWithinMs, &exitCode)) << "the probe did not end";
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

TEST(SelfRemovalCommand, RunsTheInterpreterFromItsOwnFolderOnTheQuotedExecutableAndFolder)
{
    const std::wstring system = SystemFolder();
    ASSERT_FALSE(system.empty());
    const std::wstring demo = L"/V:OFF /C ping 127.0.0.1 -n 2 >nul && del /f /q /a "
                              L"\"D:\\Games\\Demo\\u.exe.7-9.removing\" && rmdir \"D:\\Games\\Demo\"";
    struct Case {
        std::wstring folder;
        std::wstring comspec;
        std::wstring interpreter;
        std::wstring workingFolder;
        std::wstring parameters;
    } cases[] = {
        {L"D:\\Games\\Demo", L"C:\\WINDOWS\\system32\\cmd.exe", L"C:\\WINDOWS\\system32\\cmd.exe",
         L"C:\\WINDOWS\\system32", demo},
        // COMSPEC unset or unusable: cmd.exe in the system folder, not a fixed C: path
        {L"D:\\Games\\Demo", L"", system + L"\\cmd.exe", system, demo},
        {L"D:\\Games\\Demo", L"C:/Tools/cmd.exe", L"C:/Tools/cmd.exe", L"C:/Tools", demo},
        // whichever separator stands last
        {L"D:\\Games\\Demo", L"C:\\Tools/bin\\cmd.exe", L"C:\\Tools/bin\\cmd.exe", L"C:\\Tools/bin", demo},
        {L"D:\\Games\\Demo", L"C:\\Tools\\bin/cmd.exe", L"C:\\Tools\\bin/cmd.exe", L"C:\\Tools\\bin", demo},
        // no separator at all
        {L"D:\\Games\\Demo", L"cmd.exe", L"cmd.exe", L"cmd.exe", demo},
        // blanks and parentheses stay inside the quoted arguments
        {L"D:\\Program Files (x86)\\Demo", L"C:\\WINDOWS\\system32\\cmd.exe", L"C:\\WINDOWS\\system32\\cmd.exe",
         L"C:\\WINDOWS\\system32",
         L"/V:OFF /C ping 127.0.0.1 -n 2 >nul && del /f /q /a \"D:\\Program Files (x86)\\Demo\\u.exe.7-9.removing\" "
         L"&& rmdir \"D:\\Program Files (x86)\\Demo\""},
    };
    for (const Case& c : cases) {
        SelfRemovalCommand command = BuildSelfRemovalCommand(c.folder, c.folder + L"\\u.exe.7-9.removing", c.comspec);
        SCOPED_TRACE("folder " + Utf8(c.folder) + ", COMSPEC \"" + Utf8(c.comspec) + "\"");
        EXPECT_EQ(Utf8(command.interpreter), Utf8(c.interpreter));
        EXPECT_EQ(Utf8(command.workingFolder), Utf8(c.workingFolder));
        EXPECT_EQ(Utf8(command.parameters), Utf8(c.parameters));
    }
    EXPECT_TRUE(PathExists(system + L"\\cmd.exe")) << "the fallback names a real interpreter";
}

// folder, holding an uninstall.exe of its own, as the uninstaller holds its folder at start-up.
void HoldWithExecutable(const std::wstring& folder, InstallFolder* held)
{
    MakeFolders(folder);
    WriteTextFile(folder + L"\\uninstall.exe", "exe");
    ASSERT_TRUE(OpenInstallFolder(folder + L"\\uninstall.exe", PlatformEntryPolicy(), held)) << Utf8(folder);
}

TEST(SelfRemovalGuard, HandsOverOnlyAnEmptiedFolderThatTheInterpreterReadsAsItIs)
{
    TempFolder temp;
    TempFolder linkTarget;
    WriteTextFile(linkTarget / L"keep.txt", "keep");
    WriteTextFile(linkTarget / L"uninstall.exe", "a namesake");
    struct Case {
        const wchar_t* name;
        const wchar_t* file;   // left in it besides the executable; none when null
        const wchar_t* folder; // likewise
        bool link;             // a folder link left in it
        bool removable;
    } cases[] = {
        {L"game", nullptr, nullptr, false, true},
        {L"Program Files (x86) 游戏", nullptr, nullptr, false, true},
        // the interpreter expands % even between quotation marks
        {L"%USERNAME%x", nullptr, nullptr, false, false},
        {L"100%", nullptr, nullptr, false, false},
        {L"a%b%c", nullptr, nullptr, false, false},
        // with delayed expansion off, ! is only a character
        {L"Demo!", nullptr, nullptr, false, true},
        {L"!PATH!", nullptr, nullptr, false, true},
        // the command removes only an empty folder: anything left keeps it
        {L"a save left", L"slot 1.sav", nullptr, false, false},
        {L"an empty folder left", nullptr, L"logs", false, false},
        {L"a folder link left", nullptr, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        InstallFolder held;
        HoldWithExecutable(temp / c.name, &held);
        if (c.file)
            WriteTextFile(temp / c.name + L"\\" + c.file, "left");
        if (c.folder)
            MakeFolders(temp / c.name + L"\\" + c.folder);
        if (c.link)
            MakeFolderLink(temp / c.name + L"\\shared", linkTarget.path());
        EXPECT_EQ(CanRemoveFolderAtExit(held), c.removable);
    }
    EXPECT_FALSE(CanRemoveFolderAtExit(InstallFolder())) << "a folder that was never held";
    std::wstring notepad;
    {
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        notepad = std::wstring(windows) + L"\\notepad.exe";
    }
    InstallFolder windowsFolder;
    ASSERT_TRUE(OpenInstallFolder(notepad, PlatformEntryPolicy(), &windowsFolder)) << Utf8(notepad);
    EXPECT_FALSE(CanRemoveFolderAtExit(windowsFolder)) << "the Windows folder";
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
                                                    LaunchCase::kInherited},
                                         LaunchCase{"ExclamationMarks", L"Demo!PATH!", LaunchCase::kInherited}),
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
    EXPECT_TRUE(PathExists(probe)) << "it keeps its own name";
}

// The folder stays for a later run, so the executable must be found there
// under its own name; and with the window gone, no error box may wait for an answer.
TEST(SelfRemovalLaunchSkipped, AnInterpreterThatCannotBeStartedLeavesTheExecutableUnderItsOwnName)
{
    TempFolder temp;
    std::wstring probe = CopyProbeInto(temp / L"game");
    std::wstring environment = EnvironmentWithComspec((temp / L"missing\\cmd.exe").c_str());
    ProgramInJob run(probe, L"", temp.path(), &environment);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithZero(run));
    EXPECT_TRUE(run.StartedNoProcess());
    EXPECT_EQ(NamesIn(temp / L"game"), std::vector<std::string>{"self_removal_probe.exe"});
}

// What the interpreter does when something is planted in the second before it
// runs: the command itself, on the real interpreter.
TEST(SelfRemovalCommandRun, WhateverIsPlantedMeanwhileCanAtMostKeepTheFolder)
{
    struct Case {
        const char* what;
        bool linkInside;    // a folder link put into the emptied folder
        bool folderSwapped; // the folder itself replaced by a link
    } cases[] = {{"a folder link put into it", true, false}, {"a link in the folder's place", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        TempFolder outside;
        MakeFolders(outside / L"sub");
        WriteTextFile(outside / L"uninstall.exe", "a namesake");
        WriteTextFile(outside / L"uninstall.exe.1-2.removing", "even this name");
        WriteTextFile(outside / L"sub\\more.txt", "more");
        const auto outsideBefore = SnapshotTree(outside.path());
        std::wstring folder = temp / L"game";
        MakeFolders(folder);
        WriteTextFile(folder + L"\\uninstall.exe.3-4.removing", "the executable, set aside");
        if (c.linkInside)
            MakeFolderLink(folder + L"\\planted", outside.path());
        if (c.folderSwapped) {
            ASSERT_TRUE(MoveFileW(folder.c_str(), (temp / L"moved").c_str()));
            MakeFolderLink(folder, outside.path());
        }
        SelfRemovalCommand command = BuildSelfRemovalCommand(folder, folder + L"\\uninstall.exe.3-4.removing", L"");
        ASSERT_EQ(RunProgram(command.interpreter, command.parameters, command.workingFolder), 0u);
        EXPECT_EQ(SnapshotTree(outside.path()), outsideBefore);
        EXPECT_TRUE(PathExists(folder)) << "it holds the link, or is one";
    }
}

} // namespace
