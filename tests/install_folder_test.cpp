#include "uninstall/install_folder.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "win/paths.h"

namespace {

std::wstring ShortForm(const std::wstring& path)
{
    wchar_t shortPath[MAX_PATH] = {};
    EXPECT_GT(GetShortPathNameW(path.c_str(), shortPath, MAX_PATH), 0u) << Utf8(path);
    EXPECT_NE(Utf8(shortPath), Utf8(path)) << "no short form differs from the long one";
    return shortPath;
}

// The long form of path, without the . and .. on the way.
std::wstring LongForm(const std::wstring& path)
{
    wchar_t full[MAX_PATH] = {};
    wchar_t longPath[MAX_PATH] = {};
    GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    GetLongPathNameW(full, longPath, MAX_PATH);
    return longPath;
}

FileIdentity IdentityAt(const std::wstring& path)
{
    FileIdentity identity{};
    HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << Utf8(path);
    EXPECT_TRUE(PlatformEntryPolicy().identityOf(file, &identity));
    CloseHandle(file);
    return identity;
}

TEST(InstallFolder, HoldsOnlyAFolderThatHoldsThatVeryExecutable)
{
    TempFolder temp;
    MakeFolders(temp / L"game\\sub");
    WriteTextFile(temp / L"game\\uninstall.exe", "exe");
    MakeFolders(temp / L"other");
    WriteTextFile(temp / L"other\\data.pak", "another folder's");
    MakeFileLink(temp / L"other\\uninstall.exe", temp / L"game\\uninstall.exe");
    struct Case {
        const char* what;
        std::wstring executable;
        bool held;
    } cases[] = {
        {"its own folder", temp / L"game\\uninstall.exe", true},
        {"by another case and with a . on the way", temp / L"game\\sub\\..\\UNINSTALL.EXE", true},
        // as Windows gives the module's path of a program started so
        {"by its short (8.3) path", ShortForm(temp / L"game\\uninstall.exe"), true},
        {"no such file", temp / L"game\\missing.exe", false},
        {"started through a link to it in another folder", temp / L"other\\uninstall.exe", false},
        {"a folder, not a file in it", temp / L"game\\sub", false},
        {"no folder at all", L"uninstall.exe", false},
        {"a bare drive, which means that drive's current folder", L"E:\\uninstall.exe", false},
        {"empty", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallFolder folder;
        EXPECT_EQ(OpenInstallFolder(c.executable, PlatformEntryPolicy(), &folder), c.held);
        EXPECT_EQ(static_cast<bool>(folder.handle), c.held);
        if (c.held) {
            EXPECT_TRUE(folder.executableIdentity == IdentityAt(temp / L"game\\uninstall.exe"));
            EXPECT_TRUE(EqualIgnoringCase(LongForm(folder.executable), LongForm(temp / L"game\\uninstall.exe")))
                << Utf8(folder.executable);
            EXPECT_EQ(folder.executable.find(L'~'), std::wstring::npos)
                << "in its long form: " << Utf8(folder.executable);
            EXPECT_EQ(Utf8(folder.executableName), "uninstall.exe") << "as the folder lists it";
        }
    }
}

TEST(InstallFolder, TheHeldFolderStaysWhatItWasWhateverItsPathLeadsToLater)
{
    TempFolder temp;
    TempFolder elsewhere;
    MakeFolders(temp / L"game");
    WriteTextFile(temp / L"game\\uninstall.exe", "exe");
    WriteTextFile(elsewhere / L"uninstall.exe", "another");
    InstallFolder folder;
    ASSERT_TRUE(OpenInstallFolder(temp / L"game\\uninstall.exe", PlatformEntryPolicy(), &folder));
    ASSERT_TRUE(HoldsOnlyTheExecutable(folder));
    ASSERT_TRUE(MoveFileW((temp / L"game").c_str(), (temp / L"moved").c_str()));
    MakeFolderLink(temp / L"game", elsewhere.path());
    FileIdentity held{};
    ASSERT_TRUE(PlatformEntryPolicy().identityOf(folder.handle.get(), &held));
    EXPECT_TRUE(held == IdentityAt(temp / L"moved")) << "the handle is still the moved folder";
    EXPECT_FALSE(HoldsOnlyTheExecutable(folder)) << "its path no longer leads to it";
}

} // namespace
