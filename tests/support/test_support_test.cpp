// The rig's own helpers must be trustworthy: they create links and remove trees.
#include "support/test_support.h"

#include <gtest/gtest.h>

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

} // namespace
