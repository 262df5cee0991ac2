// The rig's own helpers must be trustworthy: they create links and remove trees.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <iterator>
#include <set>

#include "support/leftovers.h"
#include "support/program_in_job.h"
#include "support/shutdown_reasons.h"
#include "support/test_registry.h"
#include "support/test_main.h"
#include "support/ui_driver.h"

namespace {

TEST(TestSupport, UnixProgramsGetTheirArgumentsAndReportTheirStatus)
{
    EXPECT_EQ(RunUnixProgram({"/bin/true"}), 0);
    EXPECT_EQ(RunUnixProgram({"/bin/sh", "-c", "exit 3"}), 3);
    // Quotation marks and backslashes, also right before a quotation mark and at the end.
    const std::string tricky = "say \"hi\" \\\"back\\\\ slash\\";
    EXPECT_EQ(RunUnixProgram({"/bin/sh", "-c", "[ \"$1\" = '" + tricky + "' ]", "sh", tricky}), 0);
}

TEST(TestSupport, TempFolderGoesWithALinkButNotWithItsTarget)
{
    TempFolder outside;
    WriteTextFile(outside / L"keep.txt", "keep");
    std::wstring linkHolder;
    {
        TempFolder folder;
        linkHolder = folder.path();
        MakeFolders(folder / L"sub folder\\深");
        WriteTextFile(folder / L"sub folder\\深\\a.txt", "a");
        MakeFolderLink(folder / L"link", outside.path());
        EXPECT_EQ(ReadTextFile(folder / L"link\\keep.txt"), "keep");
    }
    EXPECT_FALSE(PathExists(linkHolder));
    EXPECT_EQ(ReadTextFile(outside / L"keep.txt"), "keep");
}

TEST(TestSupport, SnapshotListsFilesAndFoldersWithContent)
{
    TempFolder folder;
    MakeFolders(folder / L"a\\b");
    WriteTextFile(folder / L"a\\b\\c.txt", "see");
    auto tree = SnapshotTree(folder.path());
    std::map<std::string, std::string> expected = {{"a/", ""}, {"a/b/", ""}, {"a/b/c.txt", "see"}};
    EXPECT_EQ(tree, expected);
}

DWORD WINAPI WaitForEvent(LPVOID event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

TEST(TestSupport, AThreadCountsAsStartedOnlyOnceItRuns)
{
    ASSERT_TRUE(EveryThreadHasStarted());
    // The second thread starts after the first has ended, which must count no more.
    for (int round = 1; round <= 2; ++round) {
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, release, CREATE_SUSPENDED, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_FALSE(EveryThreadHasStarted()) << "thread " << round << ", created suspended, has not started";
        ResumeThread(thread);
        EXPECT_TRUE(WaitUntil(EveryThreadHasStarted, 10000)) << "thread " << round << ", waiting, has started";
        SetEvent(release);
        EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        EXPECT_TRUE(WaitUntil(EveryThreadHasStarted, 10000)) << "thread " << round << " has ended";
        CloseHandle(thread);
        CloseHandle(release);
    }
}

TEST(TestSupport, TheProductIsBuiltBesideTheTests) { EXPECT_TRUE(PathExists(ProductExecutable())); }

// The system's command interpreter: a program to start, and to start others, at will.
std::wstring Interpreter()
{
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\cmd.exe";
}

// The watch is made before the test's body, which then calls through the slots it changed.
class ShutdownBlockReasonsTest : public testing::Test {
protected:
    ShutdownBlockReasons reasons_;
};

TEST_F(ShutdownBlockReasonsTest, SeesWhatAWindowGivesAndTakesBack)
{
    HWND window = CreateTestWindow(L"ShutdownBlockReasonsTest", DefWindowProcW, WS_OVERLAPPEDWINDOW, 100, 100);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(reasons_.ReasonOf(window));
    ShutdownBlockReasonCreate(window, L"saving");
    EXPECT_EQ(Utf8(reasons_.ReasonOf(window).value_or(L"<none>")), "saving");
    ShutdownBlockReasonDestroy(window);
    EXPECT_FALSE(reasons_.ReasonOf(window));
    DestroyWindow(window);
}

TEST(ProgramInJob, CountsEveryProcessTheProgramStartedEvenOnceEnded)
{
    ProgramInJob quiet(Interpreter(), L"/c exit 3");
    DWORD exitCode = 0;
    ASSERT_TRUE(quiet.WaitForExit(kProgramEndsWithinMs, &exitCode));
    EXPECT_EQ(exitCode, 3u);
    EXPECT_TRUE(quiet.StartedNoProcess());
    EXPECT_TRUE(quiet.WaitForEveryProcessItStarted(0));

    // The interpreter waits for ping.exe, so the only process it started has ended with it.
    ProgramInJob starter(Interpreter(), L"/c ping 127.0.0.1 -n 1 >nul");
    ASSERT_TRUE(starter.WaitForExit(kProgramEndsWithinMs, &exitCode));
    EXPECT_TRUE(starter.WaitForEveryProcessItStarted(kProgramEndsWithinMs));
    testing::AssertionResult startedNone = starter.StartedNoProcess();
    EXPECT_FALSE(startedNone);
    EXPECT_EQ(std::string(startedNone.message()), "it started 1 process(es); still running: none");
}

TEST(ProgramInJob, NamesWhatStillRunsAndEndsItWhenItGoes)
{
    HANDLE program = nullptr;
    {
        ProgramInJob pinging(Interpreter(), L"/c ping 127.0.0.1 -n 60 >nul");
        ASSERT_TRUE(pinging.started());
        testing::AssertionResult ended = pinging.WaitForEveryProcessItStarted(300);
        EXPECT_FALSE(ended);
        EXPECT_NE(std::string(ended.message()).find("\\cmd.exe (id " + std::to_string(pinging.id()) + ")"),
                  std::string::npos)
            << ended.message();
        program = OpenProcess(SYNCHRONIZE, FALSE, pinging.id());
        ASSERT_NE(program, nullptr);
    }
    EXPECT_EQ(WaitForSingleObject(program, 0), WAIT_OBJECT_0) << "the program outlived its ProgramInJob";
    CloseHandle(program);
}

std::set<std::string> NamesIn(const std::wstring& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0)
            names.insert(Utf8(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

std::set<std::string> SubkeysOf(HKEY key)
{
    std::set<std::string> names;
    wchar_t name[256];
    for (DWORD index = 0, length = 256;
         RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++index, length = 256)
        names.insert(Utf8(name));
    return names;
}

// A killed test leaves its folders and keys; what a later program removes is
// only what an ended program made, never what a test running beside it uses.
TEST(Leftovers, OnlyThoseOfAnEndedProgramGoFromFoldersAndKeys)
{
    DWORD exitCode = 1;
    // Ended but still held open, which the system may keep as a process with that id.
    ProgramInJob heldOpen(Interpreter(), L"/c exit");
    ASSERT_TRUE(heldOpen.WaitForExit(kProgramEndsWithinMs, &exitCode));
    std::wstring ended = RigName(kRigPrefix, heldOpen.process());
    std::wstring endedAndLetGo;
    {
        ProgramInJob letGo(Interpreter(), L"/c exit");
        ASSERT_TRUE(letGo.WaitForExit(kProgramEndsWithinMs, &exitCode));
        endedAndLetGo = RigName(kRigPrefix, letGo.process());
    }
    ProgramInJob running(Interpreter(), L"/c ping 127.0.0.1 -n 60 >nul");
    ASSERT_TRUE(running.started());
    const std::wstring marks = ended.substr(std::wcslen(kRigPrefix));
    struct Case {
        std::wstring name;
        bool removed;
    } cases[] = {
        {ended, true},
        {ended + L" Suite.Test", true},
        {endedAndLetGo + L".status", true},
        {RigName(kRigPrefix, running.process()) + L" Suite.Test", false},
        {RigName(kRigPrefix) + L" this program's own", false},
        {L"other-" + marks, false},
        {ended + L"x", false},
        {ended + L"-5", false},
        {std::wstring(kRigPrefix) + L"1-2-3", false},
        {std::wstring(kRigPrefix) + L"1-2-3-", false},
        {std::wstring(kRigPrefix) + L"99999999999-2-3-4", false},
        // No process has such an id.
        {std::wstring(kRigPrefix) + L"4294967292-1-2-3", true},
    };

    TempFolder folder;
    ScratchKey key;
    std::set<std::string> kept;
    for (const Case& c : cases) {
        MakeFolders(folder / c.name);
        WriteTextFile(folder / (c.name + L"\\inside.txt"), "inside");
        HKEY subkey = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key.get(), (c.name + L"\\inside").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &subkey, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(subkey);
        if (!c.removed)
            kept.insert(Utf8(c.name));
    }
    // A leftover that is a file, not a folder.
    WriteTextFile(folder / (endedAndLetGo + L".status.tmp"), "0");
    ASSERT_EQ(NamesIn(folder.path()).size(), std::size(cases) + 1);

    RemoveLeftoversIn(folder.path(), kRigPrefix);
    RemoveLeftoverSubkeys(HKEY_CURRENT_USER, key.path(), 0, kRigPrefix);

    EXPECT_EQ(NamesIn(folder.path()), kept);
    EXPECT_EQ(SubkeysOf(key.get()), kept);
}

} // namespace
