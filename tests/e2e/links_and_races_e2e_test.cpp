// The real uninstaller on a game folder that holds links, and while another
// process changes the folder under it: nothing outside the game's folder is
// ever touched, and what the last box says is true. Wine's rules only: the
// real exe carries no Windows link layer, so Windows' column of these cases
// runs in platform_rules_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "support/uninstall_run.h"

namespace {

bool IsUnixLink(const std::wstring& path) { return RunUnixProgram({"/usr/bin/test", "-L", UnixPath(path)}) == 0; }

TEST(LinksE2E, LinksGoOrStayButTheirTargetsAreNeverTouched)
{
    TempFolder folder;
    std::wstring outside = folder / L"outside";
    MakeFolders(outside + L"\\cloud saves\\nested");
    WriteTextFile(outside + L"\\cloud saves\\slot 9.sav", "cloud");
    WriteTextFile(outside + L"\\cloud saves\\nested\\more.sav", "more");
    WriteTextFile(outside + L"\\shared.pak", "shared");
    WriteTextFile(outside + L"\\settings.ini", "settings");
    const auto outsideBefore = SnapshotTree(outside);

    std::wstring installation = folder / L"Game";
    BuildSampleGame(installation);
    MakeFolderLink(installation + L"\\save games\\cloud", outside + L"\\cloud saves");
    MakeFileLink(installation + L"\\data\\shared.pak", outside + L"\\shared.pak");
    std::wstring exe = CopyProductInto(installation);
    ASSERT_FALSE(exe.empty());
    // The entry's ini is a link to a file elsewhere; its shortcut an ordinary file.
    std::wstring ini = folder / L"AppData\\local.ini";
    std::wstring shortcut = folder / L"Desktop\\game.lnk";
    MakeFolders(folder / L"AppData");
    MakeFolders(folder / L"Desktop");
    MakeFileLink(ini, outside + L"\\settings.ini");
    WriteTextFile(shortcut, "shortcut");
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", exe);
    entry.SetString(L"local_ini_path", ini);
    entry.SetString(L"shortcut_path", shortcut);

    // The folder still holds a link, so the interpreter is not asked to remove it.
    RunConfirmed(exe, kDoneText, SelfRemoval::NotLaunched);

    EXPECT_EQ(SnapshotTree(outside), outsideBefore);
    EXPECT_FALSE(entry.Exists());
    EXPECT_FALSE(IsUnixLink(ini)) << "the side file's link goes";
    EXPECT_FALSE(PathExists(shortcut));
    EXPECT_FALSE(IsUnixLink(installation + L"\\data\\shared.pak")) << "the file link goes";
    // Under Wine no call removes a folder link itself: it stays, with the
    // folders that hold it and the uninstaller.
    std::vector<std::string> expected = {"save games/", "save games/cloud/", "uninstall.exe"};
    EXPECT_EQ(NamesIn(installation), expected);
}

// What stays though no listing shows it, or though it is the running
// uninstaller's own file by another name: the last box says the run is not
// complete and names it, and the uninstaller stays in its folder.
TEST(LinksE2E, NothingStaysThatTheLastBoxDoesNotTell)
{
    struct Case {
        const char* what;
        void (*plant)(const std::wstring& installation, const std::wstring& outside);
        std::wstring named;
        bool entryStays; // the folder is tried only once the entry has gone
    } cases[] = {
        {"a second name of the running uninstaller",
         [](const std::wstring& installation, const std::wstring&) {
             ASSERT_TRUE(CreateHardLinkW((installation + L"\\launcher.exe").c_str(),
                                         (installation + L"\\uninstall.exe").c_str(), nullptr));
         },
         L"launcher.exe", true},
        {"a link whose target has gone, which Wine hides from every listing",
         [](const std::wstring& installation, const std::wstring& outside) {
             MakeFileLink(installation + L"\\gone.pak", outside + L"\\missing.pak");
         },
         L".\\", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring outside = folder / L"outside";
        MakeFolders(outside);
        WriteTextFile(outside + L"\\kept.txt", "kept");
        std::wstring installation = folder / L"Game";
        MakeFolders(installation + L"\\data");
        WriteTextFile(installation + L"\\data\\game.pak", "pak");
        std::wstring exe = CopyProductInto(installation);
        ASSERT_FALSE(exe.empty());
        c.plant(installation, outside);
        const auto outsideBefore = SnapshotTree(outside);
        TestUninstallEntry entry;
        entry.SetString(L"UninstallString", exe);

        RunConfirmed(exe, IncompleteTextNaming({c.named}, 1), SelfRemoval::NotLaunched);

        EXPECT_EQ(SnapshotTree(outside), outsideBefore);
        EXPECT_TRUE(PathExists(exe)) << "the uninstaller stays for a later run";
        EXPECT_FALSE(PathExists(installation + L"\\data")) << "the game's files went";
        EXPECT_EQ(entry.Exists(), c.entryStays);
    }
}

// The game folder is moved away and a link to another folder takes its place
// while the question is open: the uninstall goes on in the folder it was
// started from, or stays honestly incomplete, and never reaches the other one.
TEST(RacesE2E, AFolderSwappedForALinkWhileTheQuestionIsOpenLeadsNowhereElse)
{
    TempFolder folder;
    std::wstring elsewhere = folder / L"elsewhere";
    MakeFolders(elsewhere + L"\\data");
    WriteTextFile(elsewhere + L"\\game.exe", "another program");
    WriteTextFile(elsewhere + L"\\uninstall.exe", "another uninstaller");
    WriteTextFile(elsewhere + L"\\data\\keep.dat", "keep");
    MakeFolders(elsewhere + L"\\empty");
    const auto elsewhereBefore = SnapshotTree(elsewhere);

    std::wstring installation = folder / L"Game";
    BuildSampleGame(installation);
    std::wstring exe = CopyProductInto(installation);
    ASSERT_FALSE(exe.empty());
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", exe);

    UninstallerProcess process(exe);
    HWND question = process.WaitForQuestion(20000);
    ASSERT_NE(question, nullptr);
    std::wstring moved = folder / L"moved";
    ASSERT_TRUE(MoveFileW(installation.c_str(), moved.c_str()));
    MakeFolderLink(installation, elsewhere);
    PressButton(question, IDOK);
    HWND last = process.WaitForMessageBox(60000, question);
    ASSERT_NE(last, nullptr);
    std::wstring said = MessageBoxText(last);
    ASSERT_TRUE(process.EndsOnOk(last, 10000));
    EXPECT_TRUE(process.StartedNoProcess()) << "its path leads elsewhere now: no removal may follow";

    EXPECT_EQ(SnapshotTree(elsewhere), elsewhereBefore);
    if (said == kDoneText) {
        std::vector<std::string> onlyTheUninstaller = {"uninstall.exe"};
        EXPECT_EQ(NamesIn(moved), onlyTheUninstaller) << "complete, so the game's own files are gone";
        EXPECT_FALSE(entry.Exists());
    } else {
        EXPECT_EQ(Utf8(said.substr(0, said.find(L'\n'))), Utf8(kIncompleteText));
        EXPECT_TRUE(entry.Exists()) << "incomplete, so it can be run again";
    }
}

} // namespace
