// A whole uninstall of a game folder holding names that plain Windows paths
// cannot reach, made by Linux tools, and a file link to a save kept elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "support/uninstall_run.h"

namespace {

TEST(StubbornNamesE2E, RemovesEveryNameAndTheLinkButNeverTheLinksTarget)
{
    TempFolder folder;
    std::wstring outside = folder / L"cloud saves";
    MakeFolders(outside);
    WriteTextFile(outside + L"\\slot 1.sav", "the player's save");
    const auto outsideBefore = SnapshotTree(outside);

    std::wstring installation = folder / L"Game";
    MakeFolders(installation + L"\\data");
    WriteTextFile(installation + L"\\game.exe", "game");
    for (const char* name :
         {"file.", "both. .", "CON", "nul.txt", "COM1.log", "trail.dir./inside.txt", "data/level.", "data/LPT1.cfg"})
        MakeFileWithUnixTools(installation, name, name);
    MakeFileLink(installation + L"\\data\\slot 1.sav", outside + L"\\slot 1.sav");
    std::wstring exe = CopyProductInto(installation);
    ASSERT_FALSE(exe.empty());
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", exe);

    RunConfirmed(exe, kDoneText, SelfRemoval::Launched);

    EXPECT_FALSE(PathExists(installation)) << "still there: " << testing::PrintToString(SnapshotTree(installation));
    EXPECT_EQ(SnapshotTree(outside), outsideBefore);
    EXPECT_FALSE(entry.Exists());
}

} // namespace
