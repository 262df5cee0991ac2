#include "uninstall/folder_safety.h"
#include "uninstall/protected_folders.h"
#include "support/known_folders.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cwctype>

#include "support/leftovers.h"
#include "support/test_places.h"
#include "support/by_path.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "support/windows_links.h"
#include "support/import_slots.h"

namespace {

// The system's own answer, so no user name or install drive is written down here.
std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    // An empty answer has to fail here, because the empty path is itself a refused case and a
    // later check for refusal would pass without testing the folder. EXPECT is used since ASSERT
    // cannot return from a function with a result.
    std::wstring result = KnownFolderPath(id);
    EXPECT_FALSE(result.empty()) << "the system names no such known folder: " << std::hex << id.Data1;
    return result;
}

// As the system gives it: with its trailing backslash.
std::wstring TempPath()
{
    // One character more than MAX_PATH, because the path GetTempPathW returns can be that long
    // with its trailing backslash and still needs the closing zero.
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    return temp;
}

std::wstring WithoutTrailingSeparator(std::wstring path)
{
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

// A 32-bit process is told the x86 folder for every Program Files query but this one.
std::wstring NativeProgramFiles()
{
    wchar_t path[MAX_PATH] = {};
    // An undefined variable is left in the text unexpanded, so a result that still begins with a
    // percent sign means there is no such variable.
    DWORD length = ExpandEnvironmentStringsW(L"%ProgramW6432%", path, MAX_PATH);
    EXPECT_TRUE(length > 0 && path[0] != L'%') << "no ProgramW6432 in the environment";
    return path;
}

// Works for existing paths alone, since the system looks the short names up on disk. Where a part
// has no separate short name, the result keeps that part as it is.
std::wstring ShortForm(const std::wstring& path)
{
    wchar_t shortPath[MAX_PATH] = {};
    GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return shortPath;
}

// Where the system says the folder really lies.
std::wstring FinalPath(const std::wstring& folder)
{
    HANDLE handle =
        CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    wchar_t path[MAX_PATH] = {};
    if (handle != INVALID_HANDLE_VALUE) {
        GetFinalPathNameByHandleW(handle, path, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        CloseHandle(handle);
    }
    return path;
}

std::wstring Parent(const std::wstring& path)
{
    std::wstring folder = WithoutTrailingSeparator(path);
    return folder.substr(0, folder.rfind(L'\\'));
}

std::wstring UpperCase(std::wstring path)
{
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(std::towupper(c));
    return path;
}

std::wstring ForwardSlashes(std::wstring path)
{
    for (wchar_t& c : path) {
        if (c == L'\\')
            c = L'/';
    }
    return path;
}

// A folder made for real where a game could be installed, removed again (it stays empty).
class InstalledFolder {
public:
    // The place to install into must exist already: MakeFolders may create several levels, but the
    // destructor removes the last one alone.
    explicit InstalledFolder(const std::wstring& path) : path_(path)
    {
        MakeFolders(path_);
        EXPECT_TRUE(PathExists(path_)) << "cannot create " << Utf8(path_);
    }
    // RemoveDirectoryW deletes empty folders only, so this cannot take contents with it even
    // though the folder stands among the real user folders.
    ~InstalledFolder() { RemoveDirectoryW(path_.c_str()); }
    // A copy would remove the folder when it is destroyed, while the first object still relies on
    // it.
    InstalledFolder(const InstalledFolder&) = delete;
    InstalledFolder& operator=(const InstalledFolder&) = delete;

    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// Compares the text alone, ignoring case without regard to the user's language. A trailing
// separator, a short name or a link makes two spellings of one folder unequal, so callers pass
// paths in the same form.
bool SameFolderName(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Every place a new user could copy the uninstaller into and lose the folder
// with it: the prefix's own folders, as the system names them.
struct Place {
    std::wstring folder;
    const char* name;
    bool knownFolder; // named by a known folder id of its own
};

// Two tests share this list. The first wants each row refused; the second looks the rows up in the
// fixed table and lets those marked false be missing, since they are built from another folder's
// path and have no id here.
std::vector<Place> UsersAndSystemsOwnPlaces()
{
    const std::wstring profile = KnownFolder(FOLDERID_Profile);
    const std::wstring windows = KnownFolder(FOLDERID_Windows);
    return {
        {KnownFolder(FOLDERID_RoamingAppData), "AppData\\Roaming", true},
        {KnownFolder(FOLDERID_LocalAppData), "AppData\\Local", true},
        {KnownFolder(FOLDERID_LocalAppDataLow), "AppData\\LocalLow", true},
        {profile + L"\\AppData", "AppData", false},
        {KnownFolder(FOLDERID_Music), "Music", true},
        {KnownFolder(FOLDERID_Pictures), "Pictures", true},
        {KnownFolder(FOLDERID_Videos), "Videos", true},
        {KnownFolder(FOLDERID_SavedGames), "Saved Games", true},
        {KnownFolder(FOLDERID_Favorites), "Favorites", true},
        {KnownFolder(FOLDERID_Contacts), "Contacts", true},
        {KnownFolder(FOLDERID_Links), "Links", true},
        {KnownFolder(FOLDERID_SavedSearches), "Searches", true},
        {KnownFolder(FOLDERID_StartMenu), "Start Menu", true},
        {KnownFolder(FOLDERID_Programs), "Start Menu\\Programs", true},
        {KnownFolder(FOLDERID_Public), "C:\\users\\Public", true},
        {KnownFolder(FOLDERID_PublicDesktop), "Public Desktop", true},
        {KnownFolder(FOLDERID_PublicDocuments), "Public Documents", true},
        {KnownFolder(FOLDERID_CommonStartMenu), "the common Start Menu", true},
        {KnownFolder(FOLDERID_CommonPrograms), "the common Start Menu's Programs", true},
        {KnownFolder(FOLDERID_ProgramFilesCommon), "Common Files", true},
        {NativeProgramFiles() + L"\\Common Files", "Common Files of the native Program Files", false},
        {KnownFolder(FOLDERID_Fonts), "Fonts", true},
        {windows + L"\\temp", "C:\\windows\\temp", false},
        {KnownFolder(FOLDERID_SystemX86) + L"\\wbem", "C:\\windows\\syswow64\\wbem", false},
        {KnownFolder(FOLDERID_Windows) + L"\\system32\\drivers\\etc", "a folder deep below Windows", false},
    };
}

TEST(FolderSafety, RefusesEveryUserAndSystemFolderOfThePrefix)
{
    for (const Place& place : UsersAndSystemsOwnPlaces()) {
        // Refusing a path that leads nowhere would prove nothing about the real folder, so a
        // missing one stops the test.
        ASSERT_TRUE(PathExists(place.folder)) << place.name << " is no folder here: " << Utf8(place.folder);
        EXPECT_FALSE(IsSafeUninstallFolder(place.folder)) << place.name << ": " << Utf8(place.folder);
    }
}

// New accounts are copied from it; a fresh prefix has none, so one is made here.
TEST(FolderSafety, RefusesTheDefaultProfile)
{
    std::wstring defaultProfile = KnownFolder(FOLDERID_UserProfiles) + L"\\Default";
    // Remembered so that the cleanup removes the folder only if this test made it; a real default
    // profile is left alone.
    bool existed = PathExists(defaultProfile);
    if (!existed) {
        ASSERT_TRUE(CreateDirectoryW(defaultProfile.c_str(), nullptr));
    }
    // The verdict is stored first because it has to be given while the folder exists, and the
    // cleanup must run whatever it is.
    bool safe = IsSafeUninstallFolder(defaultProfile);
    if (!existed)
        RemoveDirectoryW(defaultProfile.c_str());
    EXPECT_FALSE(safe) << Utf8(defaultProfile);
}

// Without the system's own list the fixed table must still name them all.
TEST(FolderSafety, FixedTableNamesEveryKnownPlaceOfThePrefix)
{
    std::vector<std::wstring> table = ProtectedFoldersWithoutTheSystemsList();
    for (const Place& place : UsersAndSystemsOwnPlaces()) {
        bool named = std::any_of(table.begin(), table.end(),
                                 [&](const std::wstring& folder) { return SameFolderName(folder, place.folder); });
        EXPECT_TRUE(named || !place.knownFolder) << place.name << " is missing from the fixed table";
    }
}

// A game installed inside one of them is a game folder like any other, in any spelling.
TEST(FolderSafety, AllowsAGameFolderBelowAUserSharedOrProgramFolder)
{
    const std::wstring name = L"\\" + RigName(kRigPrefix) + L" Some Game";
    const std::wstring places[] = {KnownFolder(FOLDERID_Documents),
                                   KnownFolder(FOLDERID_ProgramData),
                                   KnownFolder(FOLDERID_RoamingAppData),
                                   KnownFolder(FOLDERID_Public),
                                   KnownFolder(FOLDERID_SavedGames),
                                   KnownFolder(FOLDERID_ProgramFilesX86),
                                   NativeProgramFiles()};
    TempFolder temp;
    for (const std::wstring& place : places) {
        // Made and removed within one pass of the loop, so no more than one such folder stands in
        // the real places at a time.
        InstalledFolder game(place + name);
        EXPECT_TRUE(IsSafeUninstallFolder(game.path())) << Utf8(game.path());
    }
    std::wstring inTemp = temp / L"Games\\Game";
    MakeFolders(inTemp);
    for (const std::wstring& spelling :
         {inTemp, inTemp + L"\\", ForwardSlashes(inTemp), UpperCase(inTemp), L"\\\\?\\" + inTemp})
        EXPECT_TRUE(IsSafeUninstallFolder(spelling)) << Utf8(spelling);
}

// Returns its argument so that a constructor's initializer list can create the folder and store
// its path in one step. The game folder below it serves the tests as the allowed case.
std::wstring MadeFolder(const std::wstring& path)
{
    MakeFolders(path + L"\\My Game");
    return path;
}

// Documents moved into a test folder, and every other way to reach it.
class RedirectedDocuments : public testing::Test {
protected:
    // The initializers run in the order the members are declared: the tree exists before the
    // holder's path is formed, and Documents is on disk before the redirection points to it.
    RedirectedDocuments()
        : holder_(tree_ / L"holder"), documents_(MadeFolder(holder_ + L"\\Documents")),
          redirect_(L"Personal", documents_)
    {
    }

    // This order matters for the end too: the redirection, declared last, is undone first, so
    // Documents does not point into a tree that is already removed.
    TempFolder tree_;
    std::wstring holder_;
    std::wstring documents_;
    RedirectedShellFolder redirect_;
};

TEST_F(RedirectedDocuments, RefusesItAndItsHolderThroughLinksDrivesAndSpellings)
{
    // Shows that the redirection took effect. Without it the folders below would be ordinary ones
    // and the refusals would have no reason.
    ASSERT_TRUE(SameFolderName(KnownFolder(FOLDERID_Documents), documents_));
    MakeFolderLink(tree_ / L"to documents", documents_);
    MakeFolderLink(tree_ / L"to holder", holder_);
    // P: shows the tree itself, so P:\holder\Documents and documents_ are one folder under two
    // names that share no text at the front.
    TestDrive drive('p', tree_.path());
    ASSERT_TRUE(PathExists(L"P:\\holder\\Documents\\My Game")) << "drive P: does not show the test folder";
    struct Case {
        std::wstring folder;
        const char* why;
    } refused[] = {
        {documents_, "Documents"},
        {tree_ / L"to documents", "Documents through a folder link"},
        {L"P:\\holder\\Documents", "Documents on another drive letter"},
        {L"\\\\?\\" + documents_, "Documents as a long-path name"},
        {L"\\\\?\\P:\\holder\\Documents", "Documents on another drive letter as a long-path name"},
        {ShortForm(documents_), "Documents in its short form"},
        {UpperCase(documents_), "Documents in other case"},
        {holder_, "the folder holding Documents"},
        {tree_ / L"to holder", "the holder through a folder link"},
        {L"P:\\holder", "the holder on another drive letter"},
        {L"\\\\?\\" + UpperCase(holder_), "the holder as a long-path name in other case"},
        {ShortForm(holder_), "the holder in its short form"},
        {tree_.path(), "the folder above the holder"},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(IsSafeUninstallFolder(c.folder)) << c.why << ": " << Utf8(c.folder);
    // The same three routes as above, one level deeper. They show that the refusals come from the
    // folder reached and not from the link or the drive letter in the path.
    const std::wstring allowed[] = {documents_ + L"\\My Game", tree_ / L"to documents\\My Game",
                                    L"P:\\holder\\Documents\\My Game"};
    for (const std::wstring& game : allowed)
        EXPECT_TRUE(IsSafeUninstallFolder(game)) << "a game below Documents: " << Utf8(game);
}

// Documents itself a link: the folder that really holds it is refused too,
// though no spelling of Documents passes through it.
TEST_F(RedirectedDocuments, RefusesTheFolderThatReallyHoldsALinkedDocuments)
{
    std::wstring real = tree_ / L"real";
    MakeFolders(real + L"\\Docs");
    // Documents is now holder\linked, which leads to real\Docs. The text of that path contains
    // holder but never real, so real can be recognised as a holder only by following the link.
    MakeFolderLink(holder_ + L"\\linked", real + L"\\Docs");
    // Takes over the same value as the fixture's redirection. As a local object it ends before the
    // fixture's members do, so the two are undone in reverse order.
    RedirectedShellFolder linked(L"Personal", holder_ + L"\\linked");
    ASSERT_TRUE(SameFolderName(KnownFolder(FOLDERID_Documents), holder_ + L"\\linked"));
    EXPECT_FALSE(IsSafeUninstallFolder(real + L"\\Docs"));
    EXPECT_FALSE(IsSafeUninstallFolder(real));
}

// Looked at on a thread from start-up, as the uninstaller does while its
// question is up, the chains give the verdicts a check made now gives; chains
// by other rules than the folder's tell nothing of it.
TEST_F(RedirectedDocuments, ChainsLookedAtMeanwhileJudgeAsAFreshCheck)
{
    std::wstring elsewhere = tree_ / L"elsewhere\\Game";
    MakeFolders(elsewhere);
    BackgroundProtectedFolders background(PlatformEntryPolicy());
    struct Case {
        std::wstring folder;
        bool safe;
    } cases[] = {
        {documents_, false}, {holder_, false}, {tree_.path(), false}, {documents_ + L"\\My Game", true},
        {elsewhere, true},
    };
    for (const Case& c : cases) {
        OpenedFolder opened = OpenFolderAt(c.folder);
        ASSERT_TRUE(opened.handle) << Utf8(c.folder);
        EXPECT_EQ(IsSafeUninstallFolder(opened, c.folder, background.Chains()), c.safe) << Utf8(c.folder);
        EXPECT_EQ(IsSafeUninstallFolder(c.folder), c.safe) << "checked now: " << Utf8(c.folder);
    }
    const EntryPolicy& other = &PlatformEntryPolicy() == &WineEntryPolicy() ? WindowsEntryPolicy() : WineEntryPolicy();
    OpenedFolder game = OpenFolderAt(elsewhere);
    EXPECT_FALSE(IsSafeUninstallFolder(game, elsewhere, ProtectedFolderChains(other))) << "chains by other rules";
}

// Wine goes on naming a folder by a drive letter for a while after the letter
// has gone (a sibling test's, say): played here for Documents' folder through
// the import slots, so that no test depends on which ran before it.
std::atomic<void*> g_nextFinalPath{nullptr};
std::wstring g_renamedFinalPath; // the folder the system names otherwise, as the test thread set it
std::wstring g_finalPathGiven;   // what it names that folder by instead

DWORD WINAPI FinalPathByAGoneLetter(HANDLE handle, LPWSTR buffer, DWORD size, DWORD flags)
{
    using Call = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    DWORD length = reinterpret_cast<Call>(g_nextFinalPath.load())(handle, buffer, size, flags);
    if (length == 0 || length >= size || g_renamedFinalPath.empty() ||
        !SameFolderName(std::wstring(buffer, length), g_renamedFinalPath) || g_finalPathGiven.size() >= size)
        return length;
    g_finalPathGiven.copy(buffer, g_finalPathGiven.size());
    buffer[g_finalPathGiven.size()] = L'\0';
    return static_cast<DWORD>(g_finalPathGiven.size());
}

class UntoldDocuments : public RedirectedDocuments {
protected:
    UntoldDocuments()
        : hook_("kernel32.dll", "GetFinalPathNameByHandleW", reinterpret_cast<void*>(FinalPathByAGoneLetter),
                &g_nextFinalPath)
    {
    }
    ~UntoldDocuments() override
    {
        g_renamedFinalPath.clear();
        g_finalPathGiven.clear();
    }

    ImportSlotHook hook_;
};

// Where the chain of folders above Documents, or its resolved path, cannot
// be followed to the end, any folder could be one that holds it: an ordinary
// game folder is refused.
TEST_F(UntoldDocuments, WhatCannotBeToldCountsAsHoldingDocuments)
{
    ASSERT_TRUE(hook_.active());
    std::wstring game = tree_ / L"elsewhere\\Game";
    MakeFolders(game);
    ASSERT_TRUE(IsSafeUninstallFolder(game)) << "an ordinary game folder";
    ASSERT_FALSE(PathExists(L"Q:\\")) << "drive Q: names something";
    {
        // The shell names no known folder there; this process's temp folder
        // can be anywhere, and stays this process's own.
        SCOPED_TRACE("the temp folder on a drive letter that names a removed folder");
        // Moved away rather than removed: its number stays taken while any
        // process may still name it by the letter.
        std::wstring gone = tree_ / L"gone";
        MakeFolders(gone);
        TestDrive drive('q', gone);
        ASSERT_TRUE(MoveFileW(gone.c_str(), (tree_ / L"moved away").c_str()));
        ScopedEnvironmentVariable tmp(L"TMP", L"Q:\\Temp");
        ASSERT_EQ(Utf8(TempPath()), "Q:\\Temp\\");
        EXPECT_FALSE(IsSafeUninstallFolder(game));
    }
    {
        SCOPED_TRACE("a folder above Documents that refuses to open");
        FailingCalls failing;
        failing.ShareViolations(holder_, 1000000);
        EXPECT_FALSE(IsSafeUninstallFolder(game));
    }
    {
        SCOPED_TRACE("Documents whose resolved path cannot be told");
        FailingCalls failing;
        failing.HideName(documents_);
        EXPECT_FALSE(IsSafeUninstallFolder(game));
    }
    {
        SCOPED_TRACE("Documents named by a drive letter that has gone");
        g_renamedFinalPath = FinalPath(documents_);
        ASSERT_FALSE(g_renamedFinalPath.empty());
        g_finalPathGiven = L"\\\\?\\Q:\\Documents";
        EXPECT_FALSE(IsSafeUninstallFolder(game));
        g_renamedFinalPath.clear();
    }
    EXPECT_TRUE(IsSafeUninstallFolder(game)) << "once all can be told again";
}

// The case above that Wine once produced by chance: Documents a link, its
// folder named by a drive letter that has gone.
TEST_F(UntoldDocuments, RefusesTheFolderThatReallyHoldsALinkedDocumentsWhateverItIsNamedBy)
{
    ASSERT_TRUE(hook_.active());
    std::wstring real = tree_ / L"real";
    MakeFolders(real + L"\\Docs");
    MakeFolderLink(holder_ + L"\\linked", real + L"\\Docs");
    RedirectedShellFolder linked(L"Personal", holder_ + L"\\linked");
    g_renamedFinalPath = FinalPath(real + L"\\Docs");
    g_finalPathGiven = L"\\\\?\\Q:\\Docs";
    EXPECT_FALSE(IsSafeUninstallFolder(real));
}

// A folder that is a volume's root, reached by a path that does not show it:
// under Wine a folder with a drive letter of its own is what Windows calls a
// folder with a volume mounted onto it.
TEST(FolderSafety, RefusesAVolumesRootWhateverPathReachesIt)
{
    TempFolder tree;
    std::wstring volume = tree / L"volume";
    MakeFolders(volume + L"\\Game");
    // From here on the volume folder is also the root of P:, although its own path looks like that
    // of any folder deep in the tree.
    TestDrive drive('p', volume);
    ASSERT_TRUE(PathExists(L"P:\\Game")) << "drive P: does not show the test folder";
    // Wine reads its drive letters afresh only every so often.
    ASSERT_TRUE(WaitUntil([&volume] { return Utf8(FinalPath(volume)) == "\\\\?\\P:\\"; }, 10000))
        << "the folder is not named as drive P:'s root but " << Utf8(FinalPath(volume));
    // The second route: the link's path looks ordinary as well, but its target is the drive's
    // root.
    MakeFolderLink(tree / L"link to the root", L"P:\\");
    EXPECT_FALSE(IsSafeUninstallFolder(volume)) << "a volume mounted onto a folder";
    EXPECT_FALSE(IsSafeUninstallFolder(tree / L"link to the root")) << "a folder link to a drive's root";
    // Below the root the usual rule holds again, whether the game is reached by the folder's path
    // or through the link.
    EXPECT_TRUE(IsSafeUninstallFolder(volume + L"\\Game"));
    EXPECT_TRUE(IsSafeUninstallFolder(tree / L"link to the root\\Game"));
}

// A profile that holds none of its account's folders: only being a profile protects it.
TEST(FolderSafety, RefusesTheProfileOfEveryAccountEvenWithItsFoldersElsewhere)
{
    // Windows writes profile paths with environment references to expand;
    // Wine writes them literally.
    for (bool asWindowsWritesIt : {false, true}) {
        SCOPED_TRACE(asWindowsWritesIt ? "%SystemDrive%\\..." : "a literal path");
        TempFolder tree;
        std::wstring profile = tree / L"profiles\\player";
        std::wstring elsewhere = tree / L"elsewhere";
        MakeFolders(profile + L"\\Games\\Game");
        WriteTextFile(profile + L"\\ntuser.dat", "the account's own settings");
        // These are moved out because any of them left below the profile would get the profile
        // refused as its holder, and the test could not tell which rule did it.
        for (const wchar_t* name : {L"Desktop", L"Documents", L"Downloads", L"Temp"})
            MakeFolders(elsewhere + L"\\" + name);
        RedirectedShellFolder desktop(L"Desktop", elsewhere + L"\\Desktop");
        RedirectedShellFolder documents(L"Personal", elsewhere + L"\\Documents");
        RedirectedShellFolder downloads(L"{374DE290-123F-4565-9164-39C4925E467B}", elsewhere + L"\\Downloads");
        // Both variables are moved, so neither spelling of the temporary folder still leads to the
        // account's usual one.
        ScopedEnvironmentVariable tmp(L"TMP", elsewhere + L"\\Temp");
        ScopedEnvironmentVariable temp(L"TEMP", elsewhere + L"\\Temp");
        // The next line cuts off two characters as the drive. With C:\t\profiles\player the rest
        // is \t\profiles\player, and the registered path becomes %SystemDrive%\t\profiles\player.
        // That names the same folder when the test tree lies on the system drive.
        ASSERT_EQ(profile[1], L':');
        TestProfileAccount account(asWindowsWritesIt ? L"%SystemDrive%" + profile.substr(2) : profile);
        // Confirms the move for Downloads, whose registry value is named by a GUID and not by a
        // word.
        ASSERT_TRUE(SameFolderName(KnownFolder(FOLDERID_Downloads), elsewhere + L"\\Downloads"));

        EXPECT_FALSE(IsSafeUninstallFolder(profile));
        // The folder above a profile is refused as well, though nothing but the test's account
        // makes it special.
        EXPECT_FALSE(IsSafeUninstallFolder(tree / L"profiles"));
        EXPECT_TRUE(IsSafeUninstallFolder(profile + L"\\Games\\Game"));
    }
}

// Folders that only the system's own list of known folders names, none of
// them in the fixed table used where the system cannot list them.
TEST(FolderSafety, RefusesKnownFoldersThatOnlyTheSystemsListNames)
{
    TempFolder tree;
    const struct {
        const wchar_t* valueName;
        REFKNOWNFOLDERID id;
    } folders[] = {{L"Templates", FOLDERID_Templates},
                   {L"SendTo", FOLDERID_SendTo},
                   {L"Recent", FOLDERID_Recent},
                   {L"Startup", FOLDERID_Startup}};
    std::vector<std::wstring> table = ProtectedFoldersWithoutTheSystemsList();
    for (const auto& folder : folders) {
        SCOPED_TRACE(Utf8(folder.valueName));
        std::wstring place = tree / folder.valueName;
        MakeFolders(place + L"\\Game");
        RedirectedShellFolder redirected(folder.valueName, place);
        ASSERT_TRUE(SameFolderName(KnownFolder(folder.id), place));
        ASSERT_TRUE(std::none_of(table.begin(), table.end(),
                                 [&place](const std::wstring& known) { return SameFolderName(known, place); }));
        EXPECT_FALSE(IsSafeUninstallFolder(place));
        EXPECT_FALSE(IsSafeUninstallFolder(tree.path()));
        EXPECT_TRUE(IsSafeUninstallFolder(place + L"\\Game"));
    }
}

TEST(FolderSafety, RefusesRootsAndTheSystemsOwnFoldersInAnySpelling)
{
    const std::wstring temp = TempPath();
    const std::wstring profile = KnownFolder(FOLDERID_Profile);
    const std::wstring programFilesX86 = KnownFolder(FOLDERID_ProgramFilesX86);
    const std::wstring windows = KnownFolder(FOLDERID_Windows);
    const std::wstring drive = windows.substr(0, 2); // "C:" on an ordinary system
    struct Case {
        std::wstring folder;
        const char* why;
    } cases[] = {
        {L"", "empty"},
        {drive, "a bare drive: its current folder"},
        {L"E:", "a bare drive that does not exist"},
        {drive + L"\\", "the system drive's root"},
        {drive + L"/", "the system drive's root, forward slash"},
        {L"Z:\\", "another drive's root"},
        {L"E:\\", "the root of a drive that does not exist"},
        {L"\\", "the current drive's root"},
        {L"/", "the current drive's root, forward slash"},
        {L"\\\\server\\share", "a share root"},
        {L"\\\\server\\share\\", "a share root with its separator"},
        {temp, "the temp folder, as the system gives it"},
        {WithoutTrailingSeparator(temp), "the temp folder without its separator"},
        {temp + L"uninstaller-tests\\..", "the temp folder through a dot-dot"},
        {Parent(temp), "the folder above the temp folder"},
        {profile, "the profile"},
        {profile + L"\\", "the profile with a separator"},
        {UpperCase(profile), "the profile in other case"},
        {ForwardSlashes(profile), "the profile with forward slashes"},
        {ForwardSlashes(UpperCase(profile)) + L"/", "the profile in other case, forward slashes and a separator"},
        {L"\\\\?\\" + profile, "the profile as a long-path name"},
        {KnownFolder(FOLDERID_Documents), "Documents"},
        {KnownFolder(FOLDERID_Desktop), "Desktop"},
        {KnownFolder(FOLDERID_Downloads), "Downloads"},
        {KnownFolder(FOLDERID_UserProfiles), "the users' folder"},
        {drive + L"\\users", "the users' folder in lower case"},
        {KnownFolder(FOLDERID_ProgramData), "ProgramData"},
        {NativeProgramFiles(), "Program Files"},
        {programFilesX86, "Program Files (x86)"},
        {ShortForm(programFilesX86), "Program Files (x86) in its short form"},
        {programFilesX86 + L".", "Program Files (x86) with a trailing dot"},
        {windows, "Windows"},
        {drive + L"\\windows", "Windows in lower case"},
        {std::wstring(1, static_cast<wchar_t>(std::towlower(drive[0]))) + L":" + UpperCase(windows.substr(2)),
         "Windows with a lower-case drive letter"},
        {drive + L"\\windows\\system32", "System32 in lower case"},
        {KnownFolder(FOLDERID_System), "System"},
        {drive + L"\\windows\\..\\users", "the users' folder through a dot-dot"},
        {L"\\\\?\\" + windows + L"\\system32", "System32 as a long-path name"},
        {L"\\\\.\\" + windows, "Windows as a device path"},
        {L"\\\\?\\" + drive + L"\\", "the system drive's root as a long-path name"},
        {L"\\\\?\\UNC\\server\\share", "a share root as a long-path name"},
    };
    // EXPECT lets the loop go on after a failure, so one run reports all the spellings that were
    // wrongly allowed.
    for (const Case& c : cases)
        EXPECT_FALSE(IsSafeUninstallFolder(c.folder)) << c.why << ": \"" << Utf8(c.folder) << "\"";
}

// "C:" on its own names the current folder of drive C, but the walks would
// turn it into the drive's root.
TEST(FolderSafety, RefusesABareDriveWhoseCurrentFolderIsAGameFolder)
{
    TempFolder folder;
    std::wstring game = folder / L"Game";
    MakeFolders(game);
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // If this fails the current folder has not changed, so leaving the test here needs no
    // restoring.
    ASSERT_TRUE(SetCurrentDirectoryW(game.c_str()));
    // Both verdicts depend on the current folder and are therefore stored before it is set back.
    // With the game in C:\t\Game, the first question is about C: and the second about a dot, and
    // at this moment both name C:\t\Game.
    bool bareDriveSafe = IsSafeUninstallFolder(game.substr(0, 2));
    bool currentFolderSafe = IsSafeUninstallFolder(L".");
    SetCurrentDirectoryW(previous); // the current folder could not be removed
    EXPECT_FALSE(bareDriveSafe) << Utf8(game.substr(0, 2));
    EXPECT_TRUE(currentFolderSafe) << "the same folder by its own name";
}

// With the temp folder moved below a test folder, the folder above it is a
// system folder's ancestor that no known folder names itself.
TEST(FolderSafety, RefusesAFolderAboveTheTempFolderThatIsNoKnownFolder)
{
    TempFolder folder;
    std::wstring above = folder / L"above";
    std::wstring temp = above + L"\\Temp";
    MakeFolders(temp + L"\\Game");
    MakeFolders(folder / L"beside");
    // TMP alone is enough because Windows looks at it before TEMP; the next line confirms the
    // result.
    ScopedEnvironmentVariable tmp(L"TMP", temp);
    ASSERT_EQ(Utf8(TempPath()), Utf8(temp + L"\\"));
    // The layout is above\Temp\Game with beside next to above. The first two are refused as the
    // holder and the temporary folder itself; the other two show that neither a game below it nor
    // a sibling of the holder is affected.
    EXPECT_FALSE(IsSafeUninstallFolder(above));
    EXPECT_FALSE(IsSafeUninstallFolder(temp));
    EXPECT_TRUE(IsSafeUninstallFolder(temp + L"\\Game"));
    EXPECT_TRUE(IsSafeUninstallFolder(folder / L"beside"));
}

} // namespace
