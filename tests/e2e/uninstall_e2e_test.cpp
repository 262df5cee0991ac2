// Whole uninstalls of the real uninstaller, answered as a user answers them:
// what goes, what must stay, and where it refuses to start at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_places.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "support/uninstall_run.h"

namespace {

// Checks a whole run from the outside: a test builds a sample game, copies the product into it and
// registers an uninstall entry whose UninstallString is the path of that copy. RunConfirmed then
// drives the copy, given the closing text to expect and whether a self-removal should be launched.
// What counts afterwards is the state left on disk and in the registry. Trees that must survive
// are snapshotted after the last file is written into them and before the run, because the
// comparison covers the whole tree.
TEST(UninstallE2E, RemovesTheInstallationItsEntryAndSideFilesOnly)
{
    TempFolder folder;
    std::wstring programs = folder / L"Program Files (x86)";
    std::wstring installation = programs + L"\\示例 Game & 登陆器";
    // Beside it, named like the installation up to the "&".
    std::wstring neighbour = programs + L"\\示例 Game";
    BuildSampleGame(installation);
    std::wstring exe = CopyProductInto(installation);
    ASSERT_FALSE(exe.empty());
    BuildSampleGame(neighbour);
    WriteTextFile(neighbour + L"\\other.ini", "other ini");
    WriteTextFile(neighbour + L"\\other.lnk", "other lnk");

    std::wstring ini = folder / L"AppData\\Roaming\\示例\\local.ini";
    std::wstring shortcut = folder / L"Desktop\\示例 Game.lnk";
    MakeFolders(folder / L"AppData\\Roaming\\示例");
    MakeFolders(folder / L"Desktop");
    WriteTextFile(ini, "[local]");
    WriteTextFile(shortcut, "shortcut");
    // The neighbour's entry, made first so that it comes first, differs from
    // ours only by the end of its path.
    TestUninstallEntry other;
    // All three values point into the neighbour, so an uninstaller that picked this entry by
    // mistake would delete files there and the snapshot comparison would show it.
    other.SetString(L"UninstallString", neighbour + L"\\uninstall.exe");
    other.SetString(L"local_ini_path", neighbour + L"\\other.ini");
    other.SetString(L"shortcut_path", neighbour + L"\\other.lnk");
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", exe);
    entry.SetString(L"local_ini_path", ini);
    entry.SetString(L"shortcut_path", shortcut);
    std::vector<std::wstring> order = UninstallSubkeysInOrder();
    // The order is a precondition of the test: were our entry listed first, a comparison that is
    // too loose could still hit the right one by luck.
    ASSERT_LT(std::find(order.begin(), order.end(), other.name()), std::find(order.begin(), order.end(), entry.name()));
    auto neighbourBefore = SnapshotTree(neighbour);

    RunConfirmed(exe, kDoneText, SelfRemoval::Launched);

    EXPECT_FALSE(PathExists(installation)) << "still there: " << testing::PrintToString(NamesIn(installation));
    EXPECT_FALSE(entry.Exists());
    // The ini file and the shortcut lie outside the installation, so emptying the game folder
    // cannot explain their absence; they go because the entry names them.
    EXPECT_FALSE(PathExists(ini));
    EXPECT_FALSE(PathExists(shortcut));
    EXPECT_TRUE(PathExists(folder / L"Desktop")) << "only the shortcut goes";
    EXPECT_TRUE(other.Exists());
    EXPECT_EQ(SnapshotTree(neighbour), neighbourBefore);
}

// The command after the exit names only where the uninstaller waits, never
// its folder, so a name the interpreter would expand goes like any other.
TEST(UninstallE2E, AFolderNameTheInterpreterWouldExpandGoesAndNothingItExpandsTo)
{
    TempFolder folder;
    std::wstring decoy = folder / L"decoy";
    MakeFolders(decoy);
    WriteTextFile(decoy + L"\\keep.txt", "keep");
    // The uninstaller's environment, and so the interpreter's, turns the
    // installation's name into the decoy's.
    ScopedEnvironmentVariable variable(L"UNINSTALLER_E2E_DECOY", L"decoy");
    std::wstring installation = folder / L"%UNINSTALLER_E2E_DECOY%";
    BuildSampleGame(installation);
    std::wstring exe = CopyProductInto(installation);
    ASSERT_FALSE(exe.empty());
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", exe);
    auto decoyBefore = SnapshotTree(decoy);

    RunConfirmed(exe, kDoneText, SelfRemoval::Launched);

    EXPECT_EQ(SnapshotTree(decoy), decoyBefore);
    EXPECT_FALSE(PathExists(installation));
}

// Folders the uninstaller must never empty, each made by the test itself.
enum class Refused { DriveRoot, HolderOfTheTempFolder };

const char* NameOf(Refused refused) { return refused == Refused::DriveRoot ? "DriveRoot" : "HolderOfTheTempFolder"; }
// GoogleTest finds this overload by argument lookup and uses it to print the parameter by name in
// its messages.
void PrintTo(Refused refused, std::ostream* out) { *out << NameOf(refused); }

class RefusalE2E : public testing::TestWithParam<Refused> {};

TEST_P(RefusalE2E, SaysSoAndTouchesNothing)
{
    TempFolder folder;
    std::wstring place = folder / L"place";
    BuildSampleGame(place);
    std::unique_ptr<TestDrive> drive;
    // Held by pointer because just one branch below fills them. Declared after the folder, they
    // are also destroyed before it if an assertion leaves the test early.
    std::unique_ptr<ScopedEnvironmentVariable> tmp, temp;
    std::wstring exeFolder = place;
    if (GetParam() == Refused::DriveRoot) {
        // Drive R: shows the sample game, so R:\game.exe is place\game.exe, and the program
        // started from R: finds itself in a drive's root.
        drive.reset(new TestDrive('r', place));
        exeFolder = L"R:";
        ASSERT_TRUE(PathExists(L"R:\\game.exe")) << "drive R: does not show the test folder";
    } else {
        // The folder holds the system's temporary folder, as the uninstaller is told.
        MakeFolders(place + L"\\temp");
        // Both variables are set because Windows looks at TMP first and at TEMP after it when
        // asked for the temporary folder.
        tmp.reset(new ScopedEnvironmentVariable(L"TMP", place + L"\\temp"));
        temp.reset(new ScopedEnvironmentVariable(L"TEMP", place + L"\\temp"));
    }
    std::wstring exe = CopyProductInto(exeFolder);
    ASSERT_FALSE(exe.empty());
    WriteTextFile(folder / L"local.ini", "ini");
    WriteTextFile(folder / L"game.lnk", "lnk");
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", exe);
    entry.SetString(L"local_ini_path", folder / L"local.ini");
    entry.SetString(L"shortcut_path", folder / L"game.lnk");
    // Taken from the top folder, so it covers the game, the copied exe and both side files at
    // once.
    auto before = SnapshotTree(folder.path());

    RunConfirmed(exe, kRefusalText, SelfRemoval::NotLaunched);
    tmp.reset();
    temp.reset();

    // Compared with == inside EXPECT_TRUE so that a failure prints the names left and not the
    // contents of both snapshots.
    EXPECT_TRUE(SnapshotTree(folder.path()) == before) << "now: " << testing::PrintToString(NamesIn(folder.path()));
    EXPECT_TRUE(entry.Exists());
}

// The generator makes the parameter part of the test's name, as in
// Folders/RefusalE2E.SaysSoAndTouchesNothing/DriveRoot, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Folders, RefusalE2E, testing::Values(Refused::DriveRoot, Refused::HolderOfTheTempFolder),
                         [](const testing::TestParamInfo<Refused>& info) { return std::string(NameOf(info.param)); });

} // namespace
