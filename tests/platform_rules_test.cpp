// What differs by platform, run under each platform's rules: Windows' on
// this rig through the Windows link layer (support/windows_links.h), which
// gives the product's native calls Windows' documented answers for the links
// the tests make and for the kind of volume the game lives on, and Wine's as
// Wine is. Every case is one row with a column for each (Windows' rules on
// NTFS, on FAT with each answer a FAT driver gives for the extended
// disposition, and on ReFS; Wine's); what must hold everywhere (nothing
// outside the game folder is ever touched) is asserted for all. Built a
// second time as the test program of Windows before 10, whose refusals the
// product falls back from once for the whole process: that program runs the
// Windows columns only.
#include <gtest/gtest.h>

#include <ntstatus.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/by_path.h"
#include "support/test_mounts.h"
#include "support/test_support.h"
#include "support/windows_links.h"
#include "ui/box_texts.h"
#include "ui/ui_texts.h"
#include "uninstall/emptied_folder.h"
#include "uninstall/install_folder.h"
#include "uninstall/protected_folders.h"
#include "uninstall/side_file.h"

namespace {

enum class Rules { Windows, Wine };

// One column: the platform's rules, and for Windows' the volume the game lives on.
struct Column {
    Rules rules;
    VolumeKind volume;
    NTSTATUS dispositionExAnswer; // a FAT volume's answer to the extended disposition
};

// What FAT drivers answer for the extended disposition, which they do not know.
constexpr auto kInvalidParameter = static_cast<NTSTATUS>(STATUS_INVALID_PARAMETER);
constexpr auto kInvalidDeviceRequest = static_cast<NTSTATUS>(STATUS_INVALID_DEVICE_REQUEST);
constexpr auto kNotSupported = static_cast<NTSTATUS>(STATUS_NOT_SUPPORTED);

constexpr Column kWindowsColumns[] = {
    {Rules::Windows, VolumeKind::Ntfs, 0},
    {Rules::Windows, VolumeKind::FatLike, kInvalidParameter},
    {Rules::Windows, VolumeKind::FatLike, kInvalidDeviceRequest},
    {Rules::Windows, VolumeKind::FatLike, kNotSupported},
    {Rules::Windows, VolumeKind::RefsLike, 0},
};

#ifdef PLATFORM_RULES_BEFORE_WINDOWS_10
constexpr WindowsVersion kWindowsPlayed = WindowsVersion::BeforeWindows10;
std::vector<Column> Columns() { return {std::begin(kWindowsColumns), std::end(kWindowsColumns)}; }
#else
constexpr WindowsVersion kWindowsPlayed = WindowsVersion::Windows10OrLater;
std::vector<Column> Columns()
{
    std::vector<Column> columns(std::begin(kWindowsColumns), std::end(kWindowsColumns));
    columns.push_back({Rules::Wine, VolumeKind::Ntfs, 0});
    return columns;
}
#endif

std::string NameOf(const Column& column);

void PrintTo(const Column& column, std::ostream* out) { *out << NameOf(column); }

std::string NameOf(const Column& column)
{
    if (column.rules == Rules::Wine)
        return "WineRules";
    switch (column.volume) {
    case VolumeKind::FatLike:
        return column.dispositionExAnswer == kInvalidParameter       ? "WindowsRulesOnFat"
               : column.dispositionExAnswer == kInvalidDeviceRequest ? "WindowsRulesOnFatAnsweringInvalidDevice"
                                                                     : "WindowsRulesOnFatAnsweringNotSupported";
    case VolumeKind::RefsLike:
        return "WindowsRulesOnRefs";
    default:
        return "WindowsRulesOnNtfs";
    }
}

constexpr char kNoReparsePoints[] = "a FAT volume has no reparse points: no link lies on it";

// What one column expects.
struct Outcome {
    bool linkGone;       // the link itself is removed
    bool everythingGone; // nothing stays beneath the game folder, so it can go
    int filesLeft;       // what the run names as left; kHonest: any, as long as it is true; kUntold: not asked
};

constexpr int kHonest = -1;
constexpr int kUntold = -2;

// What the user reads at the end of a run: the box that names what stayed, or that all went.
std::string WhatTheUserIsTold(const DeletionReport& report)
{
    return Utf8(report.filesLeft == 0 ? std::wstring(kDoneText) : IncompleteBoxText(report));
}

// The rules of the column, and on this rig the layer that plays Windows and its volume for them.
class PlatformRules : public testing::TestWithParam<Column> {
protected:
    void SetUp() override
    {
        if (GetParam().rules == Rules::Windows) {
            layer_.emplace(kWindowsPlayed);
            ASSERT_TRUE(layer_->active() || !OnWine()) << "the layer did not install";
        }
    }

    const EntryPolicy& policy() const
    {
        return GetParam().rules == Rules::Windows ? WindowsEntryPolicy() : WineEntryPolicy();
    }

    // The expected outcome of this column.
    template <typename Value> const Value& Expected(const Value& windows, const Value& wine) const
    {
        return GetParam().rules == Rules::Windows ? windows : wine;
    }

    // Whether links can lie where the game does.
    bool HasReparsePoints() const { return !IsFat(); }
    bool IsFat() const { return GetParam().rules == Rules::Windows && GetParam().volume == VolumeKind::FatLike; }

    // A folder of folder played as a volume of the column's kind (another
    // volume of the same kind with another name), where the game and what
    // lies beside it go; links' targets stay outside it.
    std::wstring VolumeIn(const TempFolder& folder, const std::wstring& name = L"volume", ULONGLONG serial = 0)
    {
        std::wstring root = folder / name;
        MakeFolders(root);
        if (layer_ && layer_->active()) {
            ULONGLONG serials[] = {0x4E54465300000017ull, 0xFA7A0017ull, 0x5265465300000017ull};
            ULONGLONG own = serial ? serial : serials[static_cast<int>(GetParam().volume)];
            EXPECT_TRUE(layer_->PlayVolume(root, {GetParam().volume, own, GetParam().dispositionExAnswer}));
        }
        return root;
    }

    std::optional<WindowsLinks> layer_;
    FailingCalls failing_;
};

bool IsLinkAt(const std::wstring& path)
{
    return RunUnixProgram({"/usr/bin/test", "-L", UnixPath(path)}) == 0 ||
           (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
            (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT));
}

// A game folder with files and folders, which a link then joins.
std::wstring MakeGame(const std::wstring& volume)
{
    std::wstring game = volume + L"\\Game";
    MakeFolders(game + L"\\sub\\deeper");
    WriteTextFile(game + L"\\a.txt", "a");
    WriteTextFile(game + L"\\sub\\b.txt", "b");
    WriteTextFile(game + L"\\sub\\deeper\\c.txt", "c");
    return game;
}

// A throwaway target outside the game's volume: files, a folder, an empty folder.
std::wstring MakeOutside(const TempFolder& folder)
{
    std::wstring outside = folder / L"outside";
    MakeFolders(outside + L"\\inner\\empty");
    WriteTextFile(outside + L"\\target.txt", "target");
    WriteTextFile(outside + L"\\inner\\deep.txt", "deep");
    return outside;
}

// The first file told lies in one of the game's two folders; the other, not entered yet.
std::wstring FolderNotYetEntered(const std::wstring& relative)
{
    return relative.compare(0, 4, L"sub\\") == 0 ? L"later" : L"sub";
}

TEST_P(PlatformRules, ALinkInTheGameFolderGoesItselfOrStaysAndItsTargetIsNeverTouched)
{
    if (!HasReparsePoints())
        GTEST_SKIP() << kNoReparsePoints;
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
        std::wstring game = MakeGame(VolumeIn(folder));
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
    std::wstring game = MakeGame(VolumeIn(folder));
    if (layer_ && HasReparsePoints()) {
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
    if (!HasReparsePoints())
        GTEST_SKIP() << kNoReparsePoints;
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
        std::wstring volume = VolumeIn(folder);
        std::wstring game = MakeGame(volume);
        MakeFolders(game + L"\\later");
        WriteTextFile(game + L"\\later\\d.txt", "d");
        WriteTextFile(game + L"\\uninstall.exe", "exe");
        InstallFolder held;
        ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", policy(), &held));
        std::wstring moved = volume + L"\\moved";
        std::wstring link = c.startFolder ? game : L"";
        if (c.startFolder) {
            ASSERT_TRUE(MoveFileW(game.c_str(), moved.c_str()));
            MakeLink(LinkKind::Junction, game, outside);
        }
        const PathCallback swapper = [&](const std::wstring& relative) {
            if (c.startFolder || !link.empty())
                return;
            link = game + L"\\" + FolderNotYetEntered(relative);
            ASSERT_TRUE(MoveFileW(link.c_str(), (volume + L"\\moved away").c_str()));
            MakeLink(LinkKind::Junction, link, outside);
        };
        const KeptFile kept = KeptExecutable(held);
        DeletionReport report = DeleteTreeIn(held, Telling(swapper), &kept);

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
        Plant plant;       // none when empty
        bool needsOnesOwn; // links or a second name, which a FAT volume has none of
        FolderRemoval windows;
        FolderRemoval wine;
    } cases[] = {
        {"nothing but the executable", Plant(), false, FolderRemoval::Removed, FolderRemoval::Removed},
        {"a read-only executable", readOnly, false, FolderRemoval::Removed, FolderRemoval::Removed},
        {"a file left beside it",
         [](const std::wstring& game, const std::wstring&) { WriteTextFile(game + L"\\save.dat", "save"); }, false,
         FolderRemoval::Kept, FolderRemoval::Kept},
        {"a junction planted beside it",
         [](const std::wstring& game, const std::wstring& outside) {
             MakeLink(LinkKind::Junction, game + L"\\planted", outside);
         },
         true, FolderRemoval::Kept, FolderRemoval::Kept},
        {"a directory symbolic link planted beside it",
         [](const std::wstring& game, const std::wstring& outside) {
             MakeLink(LinkKind::DirectorySymbolicLink, game + L"\\planted", outside);
         },
         true, FolderRemoval::Kept, FolderRemoval::Kept},
        {"a file symbolic link planted beside it",
         [](const std::wstring& game, const std::wstring& outside) {
             MakeLink(LinkKind::FileSymbolicLink, game + L"\\planted", outside + L"\\target.txt");
         },
         true, FolderRemoval::Kept, FolderRemoval::Kept},
        // Its attribute belongs to the file, so the other name would lose it too.
        {"a read-only executable with a second name beside the folder",
         [readOnly](const std::wstring& game, const std::wstring&) {
             std::wstring beside = game.substr(0, game.rfind(L'\\')) + L"\\second name.exe";
             ASSERT_TRUE(CreateHardLinkW(beside.c_str(), (game + L"\\uninstall.exe").c_str(), nullptr));
             readOnly(game, L"");
         },
         true, FolderRemoval::Kept, FolderRemoval::Kept},
        // Windows lists a link whose target has gone; Wine hides it, and the
        // folder that holds it will not go.
        {"a link whose target has gone",
         [](const std::wstring& game, const std::wstring& outside) {
             MakeLink(LinkKind::FileSymbolicLink, game + L"\\gone.pak", outside + L"\\missing.txt");
         },
         true, FolderRemoval::Kept, FolderRemoval::Stayed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOnesOwn && IsFat())
            continue; // a FAT volume has no reparse points and one name per file
        TempFolder folder;
        std::wstring outside = MakeOutside(folder);
        ASSERT_TRUE(SetFileAttributesW((outside + L"\\target.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        std::wstring volume = VolumeIn(folder);
        std::wstring game = volume + L"\\Game";
        MakeFolders(game);
        WriteTextFile(game + L"\\uninstall.exe", "exe");
        InstallFolder held;
        ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", policy(), &held));
        if (c.plant)
            c.plant(game, outside);
        const auto outsideBefore = SnapshotTree(outside);
        const std::vector<std::string> gameBefore = NamesIn(game);

        const FolderRemoval expected = Expected(c.windows, c.wine);
        EXPECT_EQ(RemoveEmptiedFolder(held, ProtectedFolderChains(*held.policy)), expected);

        EXPECT_EQ(SnapshotTree(outside), outsideBefore);
        EXPECT_TRUE(GetFileAttributesW((outside + L"\\target.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
        if (PathExists(volume + L"\\second name.exe")) {
            EXPECT_TRUE(GetFileAttributesW((volume + L"\\second name.exe").c_str()) & FILE_ATTRIBUTE_READONLY);
        }
        if (expected == FolderRemoval::Removed) {
            EXPECT_FALSE(PathExists(game));
            std::wstring waiting = WaitingFolderOf(GetParam().rules, game) + L"\\uninstall.exe.";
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
    std::wstring game = VolumeIn(folder) + L"\\Game";
    MakeFolders(game);
    WriteTextFile(game + L"\\uninstall.exe", "exe");
    InstallFolder held;
    ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", policy(), &held));
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_TRUE(SetCurrentDirectoryW(game.c_str()));
    FolderRemoval removal = RemoveEmptiedFolder(held, ProtectedFolderChains(*held.policy));
    SetCurrentDirectoryW(current);
    EXPECT_EQ(removal, FolderRemoval::Removed);
    EXPECT_FALSE(PathExists(game));
    EXPECT_TRUE(DeleteFileW(held.waitingExecutable.c_str()));
}

TEST_P(PlatformRules, ASideFileThatIsALinkLosesTheLinkNotItsTarget)
{
    if (!HasReparsePoints())
        GTEST_SKIP() << kNoReparsePoints;
    TempFolder folder;
    std::wstring outside = MakeOutside(folder);
    const auto outsideBefore = SnapshotTree(outside);
    std::wstring desktop = VolumeIn(folder) + L"\\Desktop";
    MakeFolders(desktop);
    std::wstring shortcut = desktop + L"\\game.lnk";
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
    std::wstring untold = VolumeIn(folder) + L"\\untold";
    MakeFolders(untold);
    const std::wstring ini = untold + L"\\local.ini";
    WriteTextFile(ini, "side");
    FailingCalls failing;
    failing.HideName(untold);
    DeleteSideFile(policy(), ini);
    EXPECT_EQ(ReadTextFile(ini), "side");
}

// An uninstaller started through a link to it in another folder (on another
// volume here) would empty that other folder: it is refused at start-up.
TEST_P(PlatformRules, AnExecutableReachedThroughALinkIsRefusedAtStartUp)
{
    TempFolder folder;
    std::wstring game = MakeGame(VolumeIn(folder));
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
// one file through every name and link that reaches it, and never another:
// not a copy, not a subfolder, not the file at the same place on another
// volume (FAT numbers an entry by its place), nor one of two files whose
// 64-bit numbers are the same (ReFS).
TEST_P(PlatformRules, AFileIsKnownThroughEveryNameThatReachesItAndNoOtherIs)
{
    TempFolder folder;
    std::wstring game = MakeGame(VolumeIn(folder));
    std::wstring namesake = MakeGame(VolumeIn(folder, L"other volume", 0x07E40017));
    WriteTextFile(game + L"\\copy.txt", "a");
    if (!IsFat()) {
        ASSERT_TRUE(CreateHardLinkW((game + L"\\second name.txt").c_str(), (game + L"\\a.txt").c_str(), nullptr));
    }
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
    if (!IsFat()) {
        EXPECT_TRUE(a == identity(game + L"\\second name.txt"));
    }
    EXPECT_TRUE(sub == identity(folder / L"junction"));
    EXPECT_FALSE(a == identity(game + L"\\copy.txt"));
    EXPECT_FALSE(sub == identity(game + L"\\sub\\deeper"));
    EXPECT_FALSE(a == sub);
    EXPECT_FALSE(a == identity(namesake + L"\\a.txt")) << "the same place on another volume";
    EXPECT_FALSE(sub == identity(namesake + L"\\sub")) << "the same place on another volume";
    // Seventeen files and sixteen 64-bit numbers on ReFS: two share one.
    std::vector<FileIdentity> many;
    for (int i = 0; i < 17; ++i) {
        std::wstring path = game + L"\\file " + std::to_wstring(i);
        WriteTextFile(path, "x");
        many.push_back(identity(path));
        EXPECT_TRUE(many.back() == identity(path));
    }
    for (size_t i = 0; i < many.size(); ++i) {
        for (size_t j = i + 1; j < many.size(); ++j)
            EXPECT_FALSE(many[i] == many[j]) << "file " << i << " and file " << j;
    }
}

// Beside the walk, every step that knows files by what they are: the held
// folder and the uninstaller in it, the side files, the read-only ones, and
// the last listing that names what appeared meanwhile.
TEST_P(PlatformRules, TheHeldFolderTheKeptExeTheSideFilesAndTheLastListingWorkOnEveryVolume)
{
    TempFolder folder;
    std::wstring volume = VolumeIn(folder);
    std::wstring game = MakeGame(volume);
    WriteTextFile(game + L"\\uninstall.exe", "exe");
    WriteTextFile(game + L"\\sub\\read-only.pak", "pak");
    MakeFolders(game + L"\\saves");
    WriteTextFile(game + L"\\saves\\slot 1.sav", "save");
    ASSERT_TRUE(SetFileAttributesW((game + L"\\sub\\read-only.pak").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW((game + L"\\saves").c_str(), FILE_ATTRIBUTE_READONLY));
    MakeFolders(volume + L"\\Desktop");
    MakeFolders(volume + L"\\config");
    const std::wstring shortcut = volume + L"\\Desktop\\game.lnk";
    const std::wstring settings = volume + L"\\config\\local.ini";
    WriteTextFile(shortcut, "shortcut");
    WriteTextFile(settings, "settings");
    ASSERT_TRUE(SetFileAttributesW(shortcut.c_str(), FILE_ATTRIBUTE_READONLY));

    InstallFolder held;
    ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", policy(), &held));
    bool written = false;
    const PathCallback latecomer = [&](const std::wstring&) {
        if (!written)
            WriteTextFile(game + L"\\appeared.txt", "late");
        written = true;
    };
    DeletionReport report;
    {
        // Held as a running program's image is: it cannot be deleted.
        OwnedHandle running(CreateFileW((game + L"\\uninstall.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(running);
        const KeptFile kept = KeptExecutable(held);
        report = DeleteTreeIn(held, Telling(latecomer), &kept);
    }
    EXPECT_EQ(WhatTheUserIsTold(report), Utf8(IncompleteBoxText({1, {L"appeared.txt"}, false})));
    EXPECT_EQ(NamesIn(game), (std::vector<std::string>{"appeared.txt", "uninstall.exe"}));

    ASSERT_TRUE(DeleteFileW((game + L"\\appeared.txt").c_str()));
    DeleteSideFile(policy(), shortcut);
    DeleteSideFile(policy(), settings);
    EXPECT_FALSE(PathExists(shortcut));
    EXPECT_FALSE(PathExists(settings));
    EXPECT_EQ(RemoveEmptiedFolder(held, ProtectedFolderChains(*held.policy)), FolderRemoval::Removed)
        << "it holds the uninstaller alone";
    EXPECT_FALSE(PathExists(game));
    EXPECT_EQ(ReadTextFile(held.waitingExecutable), "exe") << "it waits for the command after the exit";
    EXPECT_TRUE(DeleteFileW(held.waitingExecutable.c_str()));
}

// Windows' rules: a link that stays is named as left, never taken for gone.
TEST_P(PlatformRules, ALinkWhoseRemovalIsRefusedStaysAndTheRunSaysSo)
{
    if (GetParam().rules == Rules::Wine)
        GTEST_SKIP() << "under Wine a folder link stays on purpose and a file link goes by a file of our own";
    if (!HasReparsePoints())
        GTEST_SKIP() << kNoReparsePoints;
    const struct {
        LinkKind kind;
        const wchar_t* name;
        const wchar_t* target;
        const wchar_t* named; // as the box names it
    } cases[] = {
        {LinkKind::Junction, L"saves", L"", L"saves\\"},
        {LinkKind::FileSymbolicLink, L"shared.pak", L"\\target.txt", L"shared.pak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        TempFolder folder;
        std::wstring outside = MakeOutside(folder);
        const auto outsideBefore = SnapshotTree(outside);
        std::wstring game = MakeGame(VolumeIn(folder));
        std::wstring link = game + L"\\" + c.name;
        MakeLink(c.kind, link, outside + c.target);
        failing_.RefuseDeletion(link, STATUS_ACCESS_DENIED);
        DeletionReport report = DeleteBeneath(game, FilePathCallback(), policy());
        EXPECT_EQ(WhatTheUserIsTold(report), Utf8(IncompleteBoxText({1, {c.named}, false})));
        EXPECT_TRUE(IsLinkAt(link));
        EXPECT_EQ(SnapshotTree(outside), outsideBefore);
    }
}

// A side file's folder reached only beyond the usual path limit: the entry
// names it by a plain path, which a program without long-path awareness
// cannot open as it stands.
TEST_P(PlatformRules, ASideFileBeyondThePathLimitGoes)
{
    TempFolder folder;
    std::wstring holder = VolumeIn(folder) + L"\\Desktop";
    while (holder.size() < MAX_PATH)
        holder += L"\\a folder with a name long enough";
    for (size_t separator = holder.find(L'\\', folder.path().size() + 1); separator != std::wstring::npos;
         separator = holder.find(L'\\', separator + 1))
        CreateDirectoryW((L"\\\\?\\" + holder.substr(0, separator)).c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + holder).c_str(), nullptr));
    const std::wstring shortcut = holder + L"\\game.lnk";
    WriteTextFile(L"\\\\?\\" + shortcut, "shortcut");
    DeleteSideFile(policy(), shortcut);
    EXPECT_FALSE(PathExists(L"\\\\?\\" + shortcut));
}

// A file whose access list grants its deletion and nothing else.
TEST_P(PlatformRules, AFileWhoseAccessListGrantsOnlyDeletionGoes)
{
    if (IsFat())
        GTEST_SKIP() << "a FAT volume keeps no access lists";
    TempFolder folder;
    std::wstring game = MakeGame(VolumeIn(folder));
    failing_.GrantOnly(game + L"\\sub\\b.txt", DELETE);
    DeletionReport report = DeleteBeneath(game, FilePathCallback(), policy());
    EXPECT_EQ(WhatTheUserIsTold(report), Utf8(kDoneText));
    EXPECT_TRUE(SnapshotTree(game).empty());
}

// Wine numbers files by their inodes, which repeat from one file system to
// the next: a folder swapped, after its folder was listed, for a link to a
// folder of another file system that has the listed number is not entered.
TEST_P(PlatformRules, AFolderOfAnotherFileSystemWithTheListedNumberIsNotEntered)
{
    if (GetParam().rules != Rules::Wine)
        GTEST_SKIP() << "Unix file systems are Wine's; on Windows another volume's folder is reached by a junction";
    if (std::string why = WhyTestsCannotMount(); !why.empty())
        GTEST_SKIP() << why;
    TempFolder folder;
    std::wstring gameDrive = folder / L"game drive";
    std::wstring otherDrive = folder / L"other drive";
    MakeFolders(gameDrive);
    MakeFolders(otherDrive);
    auto gameFileSystem = TestMount::Tmpfs(gameDrive, "8m");
    auto otherFileSystem = TestMount::Tmpfs(otherDrive, "4m");
    ASSERT_TRUE(gameFileSystem->mounted() && otherFileSystem->mounted());
    // The same folders made in the same order: a fresh tmpfs numbers them
    // alike. Each file of the folder entered by mistake would still be seen
    // to lie elsewhere; its empty folders would go.
    std::wstring game, other;
    for (std::wstring* made : {&game, &other}) {
        *made = MakeGame(made == &game ? gameDrive : otherDrive);
        MakeFolders(*made + L"\\sub\\empty");
        MakeFolders(*made + L"\\later\\empty");
        WriteTextFile(*made + L"\\later\\d.txt", "d");
    }
    const auto otherBefore = SnapshotTree(other);
    std::wstring link;
    FilePathCallback swapper = [&](const std::wstring& path) {
        if (!link.empty())
            return;
        std::wstring name = FolderNotYetEntered(path.substr(game.size() + 1));
        link = game + L"\\" + name;
        OwnedHandle listed = OpenByPath(link, 0);
        OwnedHandle namesake = OpenByPath(other + L"\\" + name, 0);
        LONGLONG listedId = 0, namesakeId = 0;
        ASSERT_TRUE(QueryFileId(listed.get(), &listedId) && QueryFileId(namesake.get(), &namesakeId));
        ASSERT_EQ(listedId, namesakeId) << "the other file system numbers its folder alike";
        listed.Close();
        ASSERT_TRUE(MoveFileW(link.c_str(), (gameDrive + L"\\moved away").c_str()));
        MakeLink(LinkKind::DirectorySymbolicLink, link, other + L"\\" + name);
    };
    DeleteBeneath(game, swapper, policy());
    ASSERT_FALSE(link.empty()) << "nothing was swapped";
    EXPECT_EQ(SnapshotTree(other), otherBefore);
    EXPECT_TRUE(IsLinkAt(link)) << "kept as a link to a folder is";
}

// Something mounted on a folder in the game folder is kept as a link to a
// folder is, and nothing in it is touched: another file system, or a folder
// bound onto it from the same one, which only the mount table shows.
TEST_P(PlatformRules, AMountInTheGameFolderIsKeptAndWhatItHoldsIsUntouched)
{
    if (GetParam().rules != Rules::Wine)
        GTEST_SKIP() << "Unix mounts are Wine's; on Windows a mounted volume is a reparse point, played as a junction";
    if (std::string why = WhyTestsCannotMount(); !why.empty())
        GTEST_SKIP() << why;
    enum class Kind { BoundFolder, FileSystem };
    for (Kind kind : {Kind::BoundFolder, Kind::FileSystem}) {
        SCOPED_TRACE(kind == Kind::BoundFolder ? "a folder bound onto it" : "a file system mounted on it");
        TempFolder folder;
        std::wstring outside = MakeOutside(folder);
        std::wstring game = MakeGame(folder.path());
        std::wstring mountPoint = game + L"\\sub\\mounted here"; // the table writes the blank as \040
        MakeFolders(mountPoint);
        auto mount =
            kind == Kind::BoundFolder ? TestMount::Bind(outside, mountPoint) : TestMount::Tmpfs(mountPoint, "1m");
        ASSERT_TRUE(mount->mounted());
        if (kind == Kind::FileSystem) {
            MakeFolders(mountPoint + L"\\inner");
            WriteTextFile(mountPoint + L"\\inner\\mounted.txt", "mounted");
        }
        const auto mountedBefore = SnapshotTree(mountPoint);
        ASSERT_FALSE(mountedBefore.empty());
        DeletionReport report = DeleteBeneath(game, FilePathCallback(), policy());
        EXPECT_EQ(SnapshotTree(mountPoint), mountedBefore);
        EXPECT_EQ(WhatTheUserIsTold(report), Utf8(kDoneText)) << "kept on purpose, as a link to a folder";
        std::vector<std::string> besideTheMount;
        for (const std::string& name : NamesIn(game)) {
            if (name.compare(0, 17, "sub/mounted here/") != 0)
                besideTheMount.push_back(name);
        }
        EXPECT_EQ(besideTheMount, std::vector<std::string>{"sub/"}) << "everything else went";
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, PlatformRules, testing::ValuesIn(Columns()),
                         [](const testing::TestParamInfo<Column>& info) { return NameOf(info.param); });

} // namespace
