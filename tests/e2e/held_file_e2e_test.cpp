// The real uninstaller while another program holds one of the game's files
// open, the case its first question warns about: it says the uninstall is
// incomplete, keeps what is needed to run it again, and a second run after
// the holder has ended removes everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "support/file_holder_process.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "support/uninstall_run.h"

namespace {

TEST(HeldFileE2E, SaysIncompleteKeepsWhatRunsItAgainAndTheSecondRunRemovesAll)
{
    TempFolder folder;
    std::wstring installation = folder / L"Games\\示例 Game";
    MakeFolders(installation + L"\\data\\关卡 1");
    MakeFolders(installation + L"\\launcher\\logs");
    WriteTextFile(installation + L"\\game.exe", "game");
    WriteTextFile(installation + L"\\data\\game.pak", "pak in use");
    WriteTextFile(installation + L"\\data\\关卡 1\\world.map", "world");
    WriteTextFile(installation + L"\\launcher\\登陆器.exe", "launcher");
    WriteTextFile(installation + L"\\launcher\\logs\\today.log", "log");
    std::wstring exe = CopyProductInto(installation);
    ASSERT_FALSE(exe.empty());
    std::wstring ini = folder / L"local.ini";
    std::wstring shortcut = folder / L"示例 Game.lnk";
    WriteTextFile(ini, "[local]");
    WriteTextFile(shortcut, "shortcut");
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", exe);
    entry.SetString(L"local_ini_path", ini);
    entry.SetString(L"shortcut_path", shortcut);
    std::string uninstaller = ReadTextFile(exe);

    {
        FileHolder holder(installation + L"\\data\\game.pak");
        ASSERT_TRUE(holder.holding()) << "the holder did not open the file";

        RunConfirmed(exe, IncompleteTextNaming({L"data\\game.pak"}, 1), SelfRemoval::NotLaunched);

        // Everything else went; the held file with its folder and the uninstaller stay.
        std::map<std::string, std::string> expected = {
            {"data/", ""}, {"data/game.pak", "pak in use"}, {"uninstall.exe", uninstaller}};
        EXPECT_EQ(SnapshotTree(installation), expected);
        EXPECT_TRUE(entry.Exists()) << "the entry lets the user find the uninstaller again";
        EXPECT_EQ(ReadTextFile(ini), "[local]");
        EXPECT_EQ(ReadTextFile(shortcut), "shortcut");
    }

    // The game is closed now: the same uninstaller, run again, finishes the job.
    RunConfirmed(exe, kDoneText, SelfRemoval::Launched);
    EXPECT_FALSE(PathExists(installation)) << "still there: " << SnapshotTree(installation).size() << " items";
    EXPECT_FALSE(entry.Exists());
    EXPECT_FALSE(PathExists(ini));
    EXPECT_FALSE(PathExists(shortcut));
    EXPECT_TRUE(PathExists(folder / L"Games")) << "only the installation folder goes";
}

// The relative paths of those of paths (relative to folder) in the order a
// walk of folder meets them: each folder's entries as it lists them, a
// subfolder's whole tree before the next entry.
void InWalkOrder(const std::wstring& folder, const std::wstring& relative, const std::vector<std::wstring>& paths,
                 std::vector<std::wstring>& met)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\" + relative + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            InWalkOrder(folder, relative + name + L"\\", paths, met);
        else if (std::find(paths.begin(), paths.end(), relative + name) != paths.end())
            met.push_back(relative + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Several files held at once: the box names the first three the walk met,
// long paths shortened in the middle, and how many stayed in all.
TEST(HeldFileE2E, NamesTheFilesThatStayed)
{
    const std::wstring longFolder = L"data\\关卡 1\\textures with a very long folder name\\high resolution";
    struct Case {
        const char* what;
        std::vector<std::wstring> held;
        std::vector<std::wstring> shortened; // how the box names a held path longer than it shows, else empty
    } cases[] = {
        {"five files, three named",
         {L"game.exe", L"data\\game.pak", L"data\\关卡 1\\world.map", L"launcher\\登陆器.exe",
          L"launcher\\logs\\today.log"},
         {}},
        {"a file under a long path",
         {longFolder + L"\\terrain.pak"},
         {L"data\\关卡 1\\textures w...lder name\\high resolution\\terrain.pak"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring installation = folder / L"Game";
        MakeFolders(installation + L"\\launcher\\logs");
        MakeFolders(installation + L"\\" + longFolder);
        for (const std::wstring& path : c.held)
            WriteTextFile(installation + L"\\" + path, "held");
        WriteTextFile(installation + L"\\data\\free.dat", "free");
        std::wstring exe = CopyProductInto(installation);
        ASSERT_FALSE(exe.empty());
        TestUninstallEntry entry;
        entry.SetString(L"UninstallString", exe);
        std::vector<std::unique_ptr<FileHolder>> holders;
        for (const std::wstring& path : c.held) {
            holders.push_back(std::make_unique<FileHolder>(installation + L"\\" + path));
            ASSERT_TRUE(holders.back()->holding()) << Utf8(path);
        }
        std::vector<std::wstring> met;
        InWalkOrder(installation, L"", c.held, met);
        ASSERT_EQ(met.size(), c.held.size());
        if (!c.shortened.empty())
            met = c.shortened;
        met.resize(std::min<size_t>(met.size(), 3));

        RunConfirmed(exe, IncompleteTextNaming(met, static_cast<int>(c.held.size())), SelfRemoval::NotLaunched);

        EXPECT_FALSE(PathExists(installation + L"\\data\\free.dat"));
        EXPECT_TRUE(entry.Exists());
    }
}

} // namespace
