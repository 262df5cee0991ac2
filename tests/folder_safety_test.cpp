#include "uninstall/folder_safety.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cwctype>

#include "support/test_support.h"

namespace {

// The system's own answer, so no user name or install drive is written down here.
std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    CoTaskMemFree(path);
    EXPECT_FALSE(result.empty()) << "the system names no such known folder";
    return result;
}

// As the system gives it: with its trailing backslash.
std::wstring TempPath()
{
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
    DWORD length = ExpandEnvironmentStringsW(L"%ProgramW6432%", path, MAX_PATH);
    EXPECT_TRUE(length > 0 && path[0] != L'%') << "no ProgramW6432 in the environment";
    return path;
}

std::wstring ShortForm(const std::wstring& path)
{
    wchar_t shortPath[MAX_PATH] = {};
    GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return shortPath;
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
    explicit InstalledFolder(const std::wstring& path) : path_(path)
    {
        MakeFolders(path_);
        EXPECT_TRUE(PathExists(path_)) << "cannot create " << Utf8(path_);
    }
    ~InstalledFolder() { RemoveDirectoryW(path_.c_str()); }
    InstalledFolder(const InstalledFolder&) = delete;
    InstalledFolder& operator=(const InstalledFolder&) = delete;

    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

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
    for (const Case& c : cases)
        EXPECT_FALSE(IsSafeUninstallFolder(c.folder)) << c.why << ": \"" << Utf8(c.folder) << "\"";
}

TEST(FolderSafety, AllowsAGameFolderInTheTempFolder)
{
    TempFolder folder;
    std::wstring game = folder / L"Games\\Game";
    MakeFolders(game);
    const std::wstring spellings[] = {game, game + L"\\", ForwardSlashes(game), UpperCase(game), L"\\\\?\\" + game};
    for (const std::wstring& spelling : spellings)
        EXPECT_TRUE(IsSafeUninstallFolder(spelling)) << Utf8(spelling);
}

TEST(FolderSafety, AllowsAGameFolderInsideProgramFiles)
{
    const std::wstring name = L"\\SomeGame-" + std::to_wstring(GetCurrentProcessId());
    for (const std::wstring& programFiles : {KnownFolder(FOLDERID_ProgramFilesX86), NativeProgramFiles()}) {
        InstalledFolder game(programFiles + name);
        EXPECT_TRUE(IsSafeUninstallFolder(game.path())) << Utf8(game.path());
    }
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
    ASSERT_TRUE(SetCurrentDirectoryW(game.c_str()));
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
    ScopedEnvironmentVariable tmp(L"TMP", temp);
    ASSERT_EQ(Utf8(TempPath()), Utf8(temp + L"\\"));
    EXPECT_FALSE(IsSafeUninstallFolder(above));
    EXPECT_FALSE(IsSafeUninstallFolder(temp));
    EXPECT_TRUE(IsSafeUninstallFolder(temp + L"\\Game"));
    EXPECT_TRUE(IsSafeUninstallFolder(folder / L"beside"));
}

} // namespace
