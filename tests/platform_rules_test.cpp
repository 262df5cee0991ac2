// What differs by platform, run under each platform's rules: Windows' on
// this rig through the Windows link layer (support/windows_links.h), which
// gives the product's native calls Windows' documented answers for the links
// the tests make, and Wine's as Wine is. Every case is one row with a column
// for each; what must hold on both (nothing outside the game folder is ever
// touched) is asserted for both. Built a second time as the test program of
// Windows before 10, whose refusals the product falls back from once for
// the whole process: that program runs the Windows column only.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/self_removal.h"
#include "support/by_path.h"
#include "support/test_support.h"
#include "support/windows_links.h"
#include "uninstall/install_folder.h"
#include "uninstall/side_file.h"

namespace {

enum class Rules { Windows, Wine };

#ifdef PLATFORM_RULES_BEFORE_WINDOWS_10
constexpr WindowsVersion kWindowsPlayed = WindowsVersion::BeforeWindows10;
const Rules kColumns[] = {Rules::Windows};
#else
constexpr WindowsVersion kWindowsPlayed = WindowsVersion::Windows10OrLater;
const Rules kColumns[] = {Rules::Windows, Rules::Wine};
#endif

std::string NameOf(Rules rules) { return rules == Rules::Windows ? "WindowsRules" : "WineRules"; }

// What one column expects.
struct Outcome {
    bool linkGone;       // the link itself is removed
    bool everythingGone; // nothing stays beneath the game folder, so it can go
    int filesLeft;       // what the run names as left; kHonest: any, as long as it is true; kUntold: not asked
};

constexpr int kHonest = -1;
constexpr int kUntold = -2;

// The rules of the column, and on this rig the layer that plays Windows for them.
class PlatformRules : public testing::TestWithParam<Rules> {
protected:
    void SetUp() override
    {
        if (GetParam() == Rules::Windows) {
            layer_.emplace(kWindowsPlayed);
            ASSERT_TRUE(layer_->active() || !OnWine()) << "the layer did not install";
        }
    }

    static bool OnWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

    const EntryPolicy& policy() const
    {
        return GetParam() == Rules::Windows ? WindowsEntryPolicy() : WineEntryPolicy();
    }

    // The expected outcome of this column.
    const Outcome& Expected(const Outcome& windows, const Outcome& wine) const
    {
        return GetParam() == Rules::Windows ? windows : wine;
    }

    std::optional<WindowsLinks> layer_;
};

bool IsLinkAt(const std::wstring& path)
{
    return RunUnixProgram({"/usr/bin/test", "-L", UnixPath(path)}) == 0 ||
           (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
            (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT));
}

// A game folder with files and folders, which a link then joins.
std::wstring MakeGame(const TempFolder& folder)
{
    std::wstring game = folder / L"Game";
    MakeFolders(game + L"\\sub\\deeper");
    WriteTextFile(game + L"\\a.txt", "a");
    WriteTextFile(game + L"\\sub\\b.txt", "b");
    WriteTextFile(game + L"\\sub\\deeper\\c.txt", "c");
    return game;
}

// A throwaway target outside the game folder: files, a folder, an empty folder.
std::wstring MakeOutside(const TempFolder& folder)
{
    std::wstring outside = folder / L"outside";
    MakeFolders(outside + L"\\inner\\empty");
    WriteTextFile(outside + L"\\target.txt", "target");
    WriteTextFile(outside + L"\\inner\\deep.txt", "deep");
    return outside;
}

TEST_P(PlatformRules, ALinkInTheGameFolderGoesItselfOrStaysAndItsTargetIsNeverTouched)
{
    // Windows removes every link itself; under Wine no call removes a folder
    // link without reaching its target, so it stays, and a link whose target
    // is gone is hidden from listings, so what holds it cannot be emptied.
    struct Case {
        const char* what;
        LinkKind kind;
        const wchar_t* link;   // in the game folder
        const wchar_t* target; // in the outside folder; missing for a dangling link
        Outcome windows;
        Outcome wine;
    } cases[] = {
        {"a junction", LinkKind::Junction, L"sub\\saves", L"", {true, true, 0}, {false, false, 0}},
        {"a directory symbolic link",
         LinkKind::DirectorySymbolicLink,
         L"cloud",
         L"inner",
         {true, true, 0},
         {false, false, 0}},
        {"a file symbolic link",
         LinkKind::FileSymbolicLink,
         L"sub\\shared.pak",
         L"target.txt",
         {true, true, 0},
         {true, true, 0}},
        {"a dangling link",
         LinkKind::FileSymbolicLink,
         L"sub\\gone.pak",
         L"missing.txt",
         {true, true, 0},
         {false, false, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring outside = MakeOutside(folder);
        const auto outsideBefore = SnapshotTree(outside);
        std::wstring game = MakeGame(folder);
        std::wstring link = game + L"\\" + c.link;
        MakeLink(c.kind, link, *c.target ? outside + L"\\" + c.target : outside);

        int counted = CountFiles(game, policy());
        DeletionReport report = DeleteBeneath(game, FilePathCallback(), policy());

        const Outcome& expected = Expected(c.windows, c.wine);
        EXPECT_EQ(SnapshotTree(outside), outsideBefore);
        EXPECT_EQ(!IsLinkAt(link), expected.linkGone);
        EXPECT_EQ(report.everythingGone, expected.everythingGone);
        EXPECT_EQ(report.filesLeft, expected.filesLeft);
        EXPECT_EQ(SnapshotTree(game).empty(), expected.everythingGone);
        EXPECT_GE(counted, 3) << "the game's own files are counted";
    }
}

// Other reparse tags mark a file's or a folder's own contents, not another
// name: they are ordinary files and folders to delete.
TEST_P(PlatformRules, CloudFilesAndDeduplicatedFoldersAreOrdinary)
{
    TempFolder folder;
    std::wstring game = MakeGame(folder);
    if (layer_) {
        ASSERT_TRUE(layer_->MarkWithTag(game + L"\\a.txt", 0x9000601A));
        ASSERT_TRUE(layer_->MarkWithTag(game + L"\\sub", IO_REPARSE_TAG_DEDUP));
    }
    EXPECT_EQ(CountFiles(game, policy()), 3);
    DeletionReport report = DeleteBeneath(game, FilePathCallback(), policy());
    EXPECT_EQ(report.filesLeft, 0);
    EXPECT_TRUE(report.everythingGone);
    EXPECT_TRUE(SnapshotTree(game).empty());
}

// Another process swaps entries for links while the deletion runs: a
// subfolder not yet entered becomes a junction, or the whole game folder is
// moved away and a junction put in its place after OK.
TEST_P(PlatformRules, WhatIsSwappedForAJunctionMeanwhileLeadsNowhereOutside)
{
    struct Case {
        const char* what;
        bool startFolder; // the game folder itself, before the walk; else a subfolder during it
        Outcome windows;
        Outcome wine;
    } cases[] = {
        {"a subfolder not yet entered", false, {true, false, 0}, {false, false, 0}},
        // Under Wine the moved folder's handle still names its old place,
        // where the junction now stands: what it holds may stay, and then the
        // run says so. Wine also opens the entries of a moved folder through
        // its old place, which no layer of links changes, so under Windows'
        // rules here only what must hold everywhere is asked.
        {"the game folder, after OK", true, {false, false, kUntold}, {false, false, kHonest}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring outside = MakeOutside(folder);
        const auto outsideBefore = SnapshotTree(outside);
        std::wstring game = MakeGame(folder);
        MakeFolders(game + L"\\later");
        WriteTextFile(game + L"\\later\\d.txt", "d");
        WriteTextFile(game + L"\\uninstall.exe", "exe");
        InstallFolder held;
        ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", policy(), &held));
        std::wstring moved = folder / L"moved";
        std::wstring link = c.startFolder ? game : L"";
        if (c.startFolder) {
            ASSERT_TRUE(MoveFileW(game.c_str(), moved.c_str()));
            MakeLink(LinkKind::Junction, game, outside);
        }
        ProgressCallback swapper = [&](const std::wstring& relative, const std::wstring&) {
            if (c.startFolder || !link.empty())
                return;
            // The first file told lies in one of the folders; the other is not entered yet.
            std::wstring ahead = relative.compare(0, 4, L"sub\\") == 0 ? L"later" : L"sub";
            link = game + L"\\" + ahead;
            ASSERT_TRUE(MoveFileW(link.c_str(), (folder / L"moved away").c_str()));
            MakeLink(LinkKind::Junction, link, outside);
        };
        DeletionReport report = DeleteTreeIn(policy(), held.handle.get(), swapper, &held.executableIdentity);

        const Outcome& expected = Expected(c.windows, c.wine);
        EXPECT_EQ(SnapshotTree(outside), outsideBefore);
        ASSERT_FALSE(link.empty()) << "nothing was swapped";
        EXPECT_EQ(!IsLinkAt(link), expected.linkGone);
        if (expected.filesLeft >= 0) {
            EXPECT_EQ(report.filesLeft, expected.filesLeft);
        }
        if (c.startFolder && expected.filesLeft == kHonest) {
            // The held folder is the game's, wherever it went.
            std::vector<std::string> onlyTheUninstaller = {"uninstall.exe"};
            EXPECT_EQ(NamesIn(moved) == onlyTheUninstaller, report.filesLeft == 0);
        }
    }
}

// A link planted in the emptied folder in the second before the final
// command: the command is not handed the folder at all.
TEST_P(PlatformRules, ALinkPlantedBeforeTheFinalCommandKeepsTheFolder)
{
    for (LinkKind kind : {LinkKind::Junction, LinkKind::DirectorySymbolicLink, LinkKind::FileSymbolicLink}) {
        TempFolder folder;
        std::wstring outside = MakeOutside(folder);
        std::wstring game = folder / L"Game";
        MakeFolders(game);
        WriteTextFile(game + L"\\uninstall.exe", "exe");
        InstallFolder held;
        ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", policy(), &held));
        ASSERT_TRUE(CanRemoveFolderAtExit(held)) << "an emptied folder may go";
        MakeLink(kind, game + L"\\planted", kind == LinkKind::FileSymbolicLink ? outside + L"\\target.txt" : outside);
        EXPECT_FALSE(CanRemoveFolderAtExit(held));
    }
}

TEST_P(PlatformRules, ASideFileThatIsALinkLosesTheLinkNotItsTarget)
{
    TempFolder folder;
    std::wstring outside = MakeOutside(folder);
    const auto outsideBefore = SnapshotTree(outside);
    MakeFolders(folder / L"Desktop");
    std::wstring shortcut = folder / L"Desktop\\game.lnk";
    MakeLink(LinkKind::FileSymbolicLink, shortcut, outside + L"\\target.txt");
    DeleteSideFile(policy(), shortcut);
    EXPECT_FALSE(IsLinkAt(shortcut));
    EXPECT_EQ(SnapshotTree(outside), outsideBefore);
}

// An uninstaller started through a link to it in another folder would empty
// that other folder: it is refused at start-up.
TEST_P(PlatformRules, AnExecutableReachedThroughALinkIsRefusedAtStartUp)
{
    TempFolder folder;
    std::wstring game = MakeGame(folder);
    WriteTextFile(game + L"\\uninstall.exe", "exe");
    std::wstring other = folder / L"other";
    MakeFolders(other);
    WriteTextFile(other + L"\\data.pak", "another folder's");
    MakeLink(LinkKind::FileSymbolicLink, other + L"\\uninstall.exe", game + L"\\uninstall.exe");
    InstallFolder held;
    EXPECT_FALSE(OpenInstallFolder(other + L"\\uninstall.exe", policy(), &held));
    EXPECT_FALSE(held.handle);
    InstallFolder own;
    EXPECT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", policy(), &own)) << "its own folder is held";
}

// What keeps the running exe and the folder checks apart from other files:
// one file through every name and link that reaches it, and never another.
TEST_P(PlatformRules, AFileIsKnownThroughEveryNameThatReachesItAndNoOtherIs)
{
    TempFolder folder;
    std::wstring game = MakeGame(folder);
    ASSERT_TRUE(CreateHardLinkW((game + L"\\second name.txt").c_str(), (game + L"\\a.txt").c_str(), nullptr));
    WriteTextFile(game + L"\\copy.txt", "a");
    MakeLink(LinkKind::Junction, folder / L"junction", game + L"\\sub");
    auto identity = [&](const std::wstring& path) {
        FileIdentity found{};
        HANDLE handle =
            CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE) << Utf8(path);
        EXPECT_TRUE(policy().identityOf(handle, &found)) << Utf8(path);
        CloseHandle(handle);
        return found;
    };
    const FileIdentity a = identity(game + L"\\a.txt");
    const FileIdentity sub = identity(game + L"\\sub");
    EXPECT_TRUE(policy().sameFile(a, identity(game + L"\\second name.txt")));
    EXPECT_TRUE(policy().sameFile(sub, identity(folder / L"junction")));
    EXPECT_FALSE(policy().sameFile(a, identity(game + L"\\copy.txt")));
    EXPECT_FALSE(policy().sameFile(sub, identity(game + L"\\sub\\deeper")));
    EXPECT_FALSE(policy().sameFile(a, sub));
}

INSTANTIATE_TEST_SUITE_P(Columns, PlatformRules, testing::ValuesIn(kColumns),
                         [](const testing::TestParamInfo<Rules>& info) { return NameOf(info.param); });

} // namespace
