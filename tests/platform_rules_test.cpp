// What differs by platform, run under each platform's rules: Windows' on
// this rig through the Windows link layer (support/windows_links.h), which
// gives the product's native calls Windows' documented answers for the links
// the tests make, and Wine's as Wine is. Every case is one row with a column
// for each; what must hold on both (nothing outside the game folder is ever
// touched) is asserted for both. Built a second time as the test program of
// Windows before 10, whose refusals the product falls back from once for
// the whole process: that program runs the Windows column only.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/by_path.h"
#include "support/test_support.h"
#include "support/windows_links.h"
#include "uninstall/emptied_folder.h"
#include "uninstall/install_folder.h"
#include "uninstall/protected_folders.h"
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
    template <typename Value> const Value& Expected(const Value& windows, const Value& wine) const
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
        const KeptFile kept = KeptExecutable(held);
        DeletionReport report = DeleteTreeIn(policy(), held.handle.get(), swapper, &kept);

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

// Where the executable waits once its folder is gone: beside the game
// folder under Windows' rules, whose del passes links by; in the Windows temp
// folder under Wine's, whose del follows a file link.
std::wstring WaitingFolderOf(Rules rules, const std::wstring& game)
{
    if (rules == Rules::Windows)
        return game.substr(0, game.rfind(L'\\'));
    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Temp";
}

// The last step once the game's files are gone: the executable moves out to
// wait for the command after the exit, and the folder goes through its own
// handle. Whatever else is in it keeps it, and is never touched.
TEST_P(PlatformRules, TheEmptiedFolderGoesThroughItsHandleWhileTheExecutableWaitsOutsideIt)
{
    using Plant = std::function<void(const std::wstring& game, const std::wstring& outside)>;
    const Plant readOnly = [](const std::wstring& game, const std::wstring&) {
        ASSERT_TRUE(SetFileAttributesW((game + L"\\uninstall.exe").c_str(), FILE_ATTRIBUTE_READONLY));
    };
    struct Case {
        const char* what;
        Plant plant; // none when empty
        FolderRemoval windows;
        FolderRemoval wine;
    } cases[] = {
        {"nothing but the executable", Plant(), FolderRemoval::Removed, FolderRemoval::Removed},
        {"a read-only executable", readOnly, FolderRemoval::Removed, FolderRemoval::Removed},
        {"a file left beside it",
         [](const std::wstring& game, const std::wstring&) { WriteTextFile(game + L"\\save.dat", "save"); },
         FolderRemoval::Kept, FolderRemoval::Kept},
        {"a junction planted beside it",
         [](const std::wstring& game, const std::wstring& outside) {
             MakeLink(LinkKind::Junction, game + L"\\planted", outside);
         },
         FolderRemoval::Kept, FolderRemoval::Kept},
        {"a directory symbolic link planted beside it",
         [](const std::wstring& game, const std::wstring& outside) {
             MakeLink(LinkKind::DirectorySymbolicLink, game + L"\\planted", outside);
         },
         FolderRemoval::Kept, FolderRemoval::Kept},
        {"a file symbolic link planted beside it",
         [](const std::wstring& game, const std::wstring& outside) {
             MakeLink(LinkKind::FileSymbolicLink, game + L"\\planted", outside + L"\\target.txt");
         },
         FolderRemoval::Kept, FolderRemoval::Kept},
        // Its attribute belongs to the file, so the other name would lose it too.
        {"a read-only executable with a second name outside",
         [readOnly](const std::wstring& game, const std::wstring& outside) {
             ASSERT_TRUE(CreateHardLinkW((outside + L"\\second name.exe").c_str(), (game + L"\\uninstall.exe").c_str(),
                                         nullptr));
             readOnly(game, outside);
         },
         FolderRemoval::Kept, FolderRemoval::Kept},
        // Windows lists a link whose target has gone; Wine hides it, and the
        // folder that holds it will not go.
        {"a link whose target has gone",
         [](const std::wstring& game, const std::wstring& outside) {
             MakeLink(LinkKind::FileSymbolicLink, game + L"\\gone.pak", outside + L"\\missing.txt");
         },
         FolderRemoval::Kept, FolderRemoval::Stayed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring outside = MakeOutside(folder);
        ASSERT_TRUE(SetFileAttributesW((outside + L"\\target.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        std::wstring game = folder / L"Game";
        MakeFolders(game);
        WriteTextFile(game + L"\\uninstall.exe", "exe");
        InstallFolder held;
        ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", policy(), &held));
        if (c.plant)
            c.plant(game, outside);
        const auto outsideBefore = SnapshotTree(outside);
        const std::vector<std::string> gameBefore = NamesIn(game);

        const FolderRemoval expected = Expected(c.windows, c.wine);
        EXPECT_EQ(RemoveEmptiedFolder(held, ProtectedFolders()), expected);

        EXPECT_EQ(SnapshotTree(outside), outsideBefore);
        EXPECT_TRUE(GetFileAttributesW((outside + L"\\target.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
        if (PathExists(outside + L"\\second name.exe")) {
            EXPECT_TRUE(GetFileAttributesW((outside + L"\\second name.exe").c_str()) & FILE_ATTRIBUTE_READONLY);
        }
        if (expected == FolderRemoval::Removed) {
            EXPECT_FALSE(PathExists(game));
            std::wstring waiting = WaitingFolderOf(GetParam(), game) + L"\\uninstall.exe.";
            EXPECT_EQ(Utf8(held.waitingExecutable.substr(0, waiting.size())), Utf8(waiting));
            EXPECT_EQ(ReadTextFile(held.waitingExecutable), "exe");
            EXPECT_FALSE(GetFileAttributesW(held.waitingExecutable.c_str()) & FILE_ATTRIBUTE_READONLY)
                << "the command, which forces nothing, can delete it";
            EXPECT_TRUE(DeleteFileW(held.waitingExecutable.c_str()));
        } else {
            EXPECT_EQ(NamesIn(game), gameBefore)
                << "the executable is back under its own name, and nothing else changed";
            EXPECT_TRUE(held.waitingExecutable.empty());
            EXPECT_TRUE(held.handle) << "the folder is held for a later run";
        }
    }
}

// The uninstaller's current folder is its own when started from it: it moves elsewhere.
TEST_P(PlatformRules, TheEmptiedFolderGoesEvenAsTheCurrentFolder)
{
    TempFolder folder;
    std::wstring game = folder / L"Game";
    MakeFolders(game);
    WriteTextFile(game + L"\\uninstall.exe", "exe");
    InstallFolder held;
    ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", policy(), &held));
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_TRUE(SetCurrentDirectoryW(game.c_str()));
    FolderRemoval removal = RemoveEmptiedFolder(held, ProtectedFolders());
    SetCurrentDirectoryW(current);
    EXPECT_EQ(removal, FolderRemoval::Removed);
    EXPECT_FALSE(PathExists(game));
    EXPECT_TRUE(DeleteFileW(held.waitingExecutable.c_str()));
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

// Where the folder that holds a side file lies cannot be told, it could be
// the Windows folder: the file stays, under either platform's rules.
TEST_P(PlatformRules, ASideFileWhoseFolderCannotBeToldStays)
{
    TempFolder folder;
    MakeFolders(folder / L"untold");
    const std::wstring ini = folder / L"untold\\local.ini";
    WriteTextFile(ini, "side");
    FailingCalls failing;
    failing.HideName(folder / L"untold");
    DeleteSideFile(policy(), ini);
    EXPECT_EQ(ReadTextFile(ini), "side");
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
