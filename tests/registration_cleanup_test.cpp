#include "uninstall/registration_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/leftovers.h"
#include "support/test_places.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "uninstall/side_file.h"
#include "uninstall/uninstall_key.h"

namespace {

// The path the finalisation compares with: this test exe's, as the system reports it.
std::wstring OwnPath()
{
    // The zeroed array gives room for 1,024 characters, twice the 512 that the longest values in
    // these tests are built around, so the path of the test exe is not cut here.
    wchar_t path[1024] = {};
    GetModuleFileNameW(nullptr, path, 1024);
    return path;
}

// Swaps the case of A-Z and a-z and leaves other characters as they are, so "C:\É.exe" becomes
// "c:\É.EXE". The result differs from the input in nothing but ASCII case, which is the one
// difference the clean-up is expected to ignore.
std::wstring FlipAsciiCase(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// The characters' bytes, without a terminator unless text holds one.
std::vector<BYTE> BytesOf(const std::wstring& text)
{
    // The length comes from size(), not from a search for a NUL, so embedded and trailing NULs are
    // kept. Callers that want a terminator in the registry data add L'\0' to the text themselves.
    const BYTE* begin = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(begin, begin + text.size() * sizeof(wchar_t));
}

// text, then a NUL, then filler up to exactly byteCount bytes.
std::vector<BYTE> TerminatedAndPadded(const std::wstring& text, size_t byteCount)
{
    // byteCount must be even and leave room for the text and its NUL, or the unsigned subtraction
    // below wraps. With 100 characters and 1,024 bytes, 512 units less the 101 in use leave 411 of
    // filler.
    std::wstring padded = text + L'\0';
    padded.append(byteCount / sizeof(wchar_t) - padded.size(), L'y');
    return BytesOf(padded);
}

// The entries in the order the registry enumerates them, which is the order
// in which the cleanup meets them.
std::vector<TestUninstallEntry*> InEnumerationOrder(std::vector<TestUninstallEntry*> entries)
{
    // The order is read once, so the entries must already exist in the registry and no subkey may
    // come or go before the result is used. A name that is not found gets the position past the
    // end and sorts last.
    std::vector<std::wstring> order = UninstallSubkeysInOrder();
    auto position = [&order](const TestUninstallEntry* entry) {
        return std::find(order.begin(), order.end(), entry->name()) - order.begin();
    };
    // Sorting changes the pointers in this copy of the vector only; the entries themselves stay
    // where the test declared them.
    std::sort(entries.begin(), entries.end(),
              [&](const TestUninstallEntry* a, const TestUninstallEntry* b) { return position(a) < position(b); });
    return entries;
}

// A subkey that names this exe before the test made any: it would be met first.
std::wstring StaleEntryNamingThisExe()
{
    std::wstring path = OwnPath();
    for (const std::wstring& name : UninstallSubkeysInOrder()) {
        wchar_t value[1024] = {};
        // One character is held back from the size offered, so the zeroed buffer still ends in a
        // NUL when the data has no terminator of its own. Longer data makes the read fail, and
        // that subkey is passed over.
        DWORD size = sizeof(value) - sizeof(wchar_t);
        std::wstring entryPath = std::wstring(kUninstallKeyPath) + L"\\" + name;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, entryPath.c_str(), L"UninstallString", RRF_RT_ANY | RRF_NOEXPAND, nullptr,
                         value, &size) == ERROR_SUCCESS &&
            CompareStringOrdinal(value, -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
            return name;
    }
    // An empty name means that no subkey matched; SetUp compares against exactly that.
    return std::wstring();
}

// Throwaway files of this test below the Windows folder, removed when it goes.
class WindowsFolderFiles {
public:
    // The folder lies below the real Windows folder, because the rule under test is that side
    // files there are left alone. A folder that merely looked like it would not put that rule to
    // work.
    WindowsFolderFiles()
    {
        wchar_t windows[MAX_PATH] = {};
        GetSystemWindowsDirectoryW(windows, MAX_PATH);
        folder_ = std::wstring(windows) + L"\\temp\\" + RigName(kRigPrefix) + L" side files";
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    // The order matters: links first, then files, then the folder, since RemoveDirectoryW removes
    // only an empty folder. A failure there shows that something other than the recorded names was
    // left behind.
    ~WindowsFolderFiles()
    {
        // A deletion through a link would reach its target and leave the link.
        for (const std::wstring& link : links_)
            RunUnixProgram({"/bin/rm", UnixPath(link)});
        for (const std::wstring& file : files_) {
            // DeleteFileW refuses a read-only file, so the attributes are reset first.
            SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(file.c_str());
        }
        EXPECT_TRUE(RemoveDirectoryW(folder_.c_str())) << "only the files of the test were there";
    }
    WindowsFolderFiles(const WindowsFolderFiles&) = delete;
    WindowsFolderFiles& operator=(const WindowsFolderFiles&) = delete;

    const std::wstring& folder() const { return folder_; }
    std::wstring Add(const std::wstring& name)
    {
        // The path is recorded before the file is written, so the destructor tries to remove it
        // however the writing ends. The caller gets a copy, which stays good when a later Add
        // makes the vector move its strings.
        files_.push_back(folder_ + L"\\" + name);
        WriteTextFile(files_.back(), "side");
        return files_.back();
    }
    std::wstring AddLink(const std::wstring& name, const std::wstring& target)
    {
        links_.push_back(folder_ + L"\\" + name);
        MakeFileLink(links_.back(), target);
        return links_.back();
    }

private:
    std::wstring folder_;
    std::vector<std::wstring> files_;
    std::vector<std::wstring> links_;
};

// The current folder of this process for a while, where relative paths lead.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::wstring& folder)
    {
        // The old folder is saved before the change, so that the destructor can go back to it. An
        // object of this class must end before the folder it entered is removed, since Windows
        // does not remove a process's current folder.
        GetCurrentDirectoryW(MAX_PATH, old_);
        EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    }
    ~ScopedCurrentFolder() { SetCurrentDirectoryW(old_); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    wchar_t old_[MAX_PATH] = {};
};

// Upper-cases in place through the system, which also covers letters beyond A-Z, unlike
// FlipAsciiCase. The length goes in explicitly and does not change.
std::wstring Upper(std::wstring text)
{
    CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::wstring WithSlashes(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

// Entries of the test's own, and none left over that names this exe.
class RegistrationCleanupTest : public testing::Test {
protected:
    // Leftovers of the rig are removed before the check, so a name found afterwards belongs to
    // something else. The test then stops at once: its Finalize would remove that foreign entry.
    void SetUp() override
    {
        RemoveLeftoverUninstallEntries();
        ASSERT_EQ(Utf8(StaleEntryNamingThisExe()), "") << "not a leftover of the rig: remove it by hand";
    }

    // The finalisation's registry work, as a complete run does it.
    EntryRemoval Finalize() { return RemoveOwnEntry(OwnPath(), PlatformEntryPolicy()); }

    // Side files named by the entry, made in the test's folder.
    void GiveSideFiles(TestUninstallEntry& entry, const std::wstring& stem)
    {
        // Creates both files and names both in the entry. Tests with several entries pass the
        // entry's name as the stem, so each entry has its own pair and a wrong deletion shows
        // whose files were taken.
        WriteTextFile(IniOf(stem), "ini");
        WriteTextFile(ShortcutOf(stem), "lnk");
        entry.SetString(L"local_ini_path", IniOf(stem));
        entry.SetString(L"shortcut_path", ShortcutOf(stem));
    }
    std::wstring IniOf(const std::wstring& stem) const { return temp_ / (stem + L".ini"); }
    std::wstring ShortcutOf(const std::wstring& stem) const { return temp_ / (stem + L".lnk"); }

    TempFolder temp_;
};

// Each value would lead a person, the shell or the file system to this exe, or nearly so, yet none
// is its path written out in full. The match is on the text alone: nothing is unquoted, expanded,
// shortened or trimmed.
TEST_F(RegistrationCleanupTest, NoMatchingEntryLeavesRegistryAndSideFilesAlone)
{
    const std::wstring path = OwnPath();
    std::wstring slashed = path;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    wchar_t shortForm[1024] = {};
    GetShortPathNameW(path.c_str(), shortForm, 1024);
    // Were the short form the same as the long one, that row would hold a true match and the test
    // would fail for the wrong reason.
    ASSERT_NE(Utf8(shortForm), Utf8(path)) << "the exe's name has a short form of its own";
    // The variable holds the exact path, so if the clean-up expanded either reference before
    // comparing, that entry would match and be removed.
    SetEnvironmentVariableW(L"UNINSTALLER_TEST_EXE", path.c_str());

    struct Case {
        const char* what;
        std::wstring value;
        DWORD type;
    } cases[] = {
        {"quoted", L"\"" + path + L"\"", REG_SZ},
        {"with arguments", path + L" /S", REG_SZ},
        {"forward slashes", slashed, REG_SZ},
        {"short form", shortForm, REG_SZ},
        {"one character short", path.substr(0, path.size() - 1), REG_SZ},
        {"one character more", path + L" ", REG_SZ},
        {"another exe in the folder", ExecutableFolder() + L"\\other_program.exe", REG_SZ},
        {"environment reference", L"%UNINSTALLER_TEST_EXE%", REG_SZ},
        {"expandable environment reference", L"%UNINSTALLER_TEST_EXE%", REG_EXPAND_SZ},
    };
    // One entry per row, paired by index. All of them exist before the single run, so NoneFound
    // speaks for every row at once.
    std::vector<TestUninstallEntry> entries(sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].SetBytes(L"UninstallString", BytesOf(cases[i].value + L'\0'), cases[i].type);
        GiveSideFiles(entries[i], entries[i].name());
    }

    EXPECT_EQ(Finalize(), EntryRemoval::NoneFound);

    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(entries[i].Exists());
        EXPECT_EQ(ReadTextFile(IniOf(entries[i].name())), "ini");
        EXPECT_EQ(ReadTextFile(ShortcutOf(entries[i].name())), "lnk");
    }
}

TEST_F(RegistrationCleanupTest, EntryDifferingOnlyInAsciiCaseGoesWithItsTwoSideFiles)
{
    TestUninstallEntry own;
    own.SetString(L"UninstallString", FlipAsciiCase(OwnPath()));
    GiveSideFiles(own, L"own");
    TestUninstallEntry other;
    other.SetString(L"UninstallString", ExecutableFolder() + L"\\other_program.exe");
    GiveSideFiles(other, L"other");
    // A file that no entry names. It must show up in the snapshot below, which would also reveal a
    // clean-up that emptied the folder instead of deleting the two named files.
    WriteTextFile(temp_ / L"beside.txt", "beside");

    EXPECT_EQ(Finalize(), EntryRemoval::Removed);

    EXPECT_FALSE(own.Exists());
    EXPECT_TRUE(other.Exists());
    std::map<std::string, std::string> expected = {
        {"beside.txt", "beside"}, {"other.ini", "ini"}, {"other.lnk", "lnk"}};
    EXPECT_EQ(SnapshotTree(temp_.path()), expected);
}

// A non-matching entry between the two: removing the first shifts it to the
// index just read, so a search that went on would meet the second one next.
TEST_F(RegistrationCleanupTest, OnlyTheFirstOfTwoMatchingEntriesGoes)
{
    // The entries must exist before they are sorted, because their place in the enumeration is
    // known only then. The paths are handed out afterwards, so the matches surely come first and
    // last of the three.
    TestUninstallEntry entries[3];
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1], &entries[2]});
    TestUninstallEntry* first = ordered[0];
    TestUninstallEntry* between = ordered[1];
    TestUninstallEntry* second = ordered[2];
    first->SetString(L"UninstallString", OwnPath());
    between->SetString(L"UninstallString", ExecutableFolder() + L"\\other_program.exe");
    second->SetString(L"UninstallString", OwnPath());
    for (TestUninstallEntry* entry : ordered)
        GiveSideFiles(*entry, entry->name());

    EXPECT_EQ(Finalize(), EntryRemoval::Removed);

    EXPECT_FALSE(first->Exists());
    EXPECT_FALSE(PathExists(IniOf(first->name())));
    EXPECT_FALSE(PathExists(ShortcutOf(first->name())));
    for (TestUninstallEntry* kept : {between, second}) {
        SCOPED_TRACE(kept == between ? "the entry between" : "the second match");
        EXPECT_TRUE(kept->Exists());
        EXPECT_EQ(ReadTextFile(IniOf(kept->name())), "ini");
        EXPECT_EQ(ReadTextFile(ShortcutOf(kept->name())), "lnk");
    }
}

// Both files are on disk in every row, but only the named ones may go. With just the ini named,
// the ini disappears, the shortcut stays although it lies beside it, and the entry is removed all
// the same.
TEST_F(RegistrationCleanupTest, MissingSideValuesStillLetTheEntryGo)
{
    struct Case {
        bool iniNamed;
        bool shortcutNamed;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ini named ") + (c.iniNamed ? "yes" : "no") + ", shortcut named " +
                     (c.shortcutNamed ? "yes" : "no"));
        TestUninstallEntry entry;
        entry.SetString(L"UninstallString", OwnPath());
        WriteTextFile(IniOf(entry.name()), "ini");
        WriteTextFile(ShortcutOf(entry.name()), "lnk");
        if (c.iniNamed)
            entry.SetString(L"local_ini_path", IniOf(entry.name()));
        if (c.shortcutNamed)
            entry.SetString(L"shortcut_path", ShortcutOf(entry.name()));

        Finalize();

        EXPECT_FALSE(entry.Exists());
        // The expectation is the negated flag: a file that was named must be gone, and one that
        // was not named must still exist.
        EXPECT_EQ(PathExists(IniOf(entry.name())), !c.iniNamed);
        EXPECT_EQ(PathExists(ShortcutOf(entry.name())), !c.shortcutNamed);
    }
}

// A key with subkeys cannot be removed by a plain RegDeleteKeyW, so the whole tree below it has to
// go. The second match shows that the search ends after such a removal too.
TEST_F(RegistrationCleanupTest, MatchingEntryWithSubkeysGoesWholeAndEndsTheSearch)
{
    TestUninstallEntry entries[2];
    for (TestUninstallEntry& entry : entries) {
        entry.SetString(L"UninstallString", OwnPath());
        GiveSideFiles(entry, entry.name());
    }
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1]});
    // The subkeys go to the entry met first; on the other one they would never be reached, and the
    // test would prove nothing about them.
    ordered[0]->AddSubkey(L"Details");
    ordered[0]->AddSubkey(L"Details\\Deeper");

    EXPECT_EQ(Finalize(), EntryRemoval::Removed);

    EXPECT_FALSE(ordered[0]->Exists());
    EXPECT_FALSE(PathExists(IniOf(ordered[0]->name())));
    EXPECT_FALSE(PathExists(ShortcutOf(ordered[0]->name())));
    EXPECT_TRUE(ordered[1]->Exists());
    EXPECT_EQ(ReadTextFile(IniOf(ordered[1]->name())), "ini");
    EXPECT_EQ(ReadTextFile(ShortcutOf(ordered[1]->name())), "lnk");
}

// An entry the rights keep: the side files have gone, and the run says the
// entry stayed, so that it is not called complete.
TEST_F(RegistrationCleanupTest, AnEntryThatCannotBeRemovedIsSaidToStay)
{
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", OwnPath());
    GiveSideFiles(entry, entry.name());
    // Starts as the opposite of the expected answer, so the check below cannot pass on the initial
    // value.
    EntryRemoval removal = EntryRemoval::Removed;
    {
        // The refusal covers this block only, so the checks that follow and the end of the test
        // run without it.
        RefusedKeyDeletions refused;
        removal = Finalize();
    }
    EXPECT_EQ(removal, EntryRemoval::Stayed);
    EXPECT_TRUE(entry.Exists());
}

// Deleting through a registry link deletes the key it leads to (Wine's
// RegDeleteTreeW does): a link in the entry, or the entry itself a link,
// loses the link, and the key elsewhere keeps everything in it.
TEST_F(RegistrationCleanupTest, ARegistryLinkGoesAsALinkAndTheKeyItLeadsToStays)
{
    ScratchKey elsewhere;
    elsewhere.AddSubkey(L"inside");
    const std::wstring path = OwnPath();
    ASSERT_EQ(RegSetValueExW(elsewhere.get(), L"UninstallString", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    struct Case {
        const char* what;
        bool entryIsTheLink;
    } cases[] = {{"a link among the entry's subkeys", false}, {"the entry itself a link", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TestUninstallEntry> entry =
            c.entryIsTheLink ? std::make_unique<TestUninstallEntry>(UninstallList::Machine32, elsewhere.NativePath())
                             : std::make_unique<TestUninstallEntry>();
        if (!c.entryIsTheLink) {
            entry->SetString(L"UninstallString", path);
            entry->AddSubkey(L"Details");
            entry->AddLink(L"Linked", elsewhere.NativePath());
            GiveSideFiles(*entry, entry->name());
        }

        EXPECT_EQ(Finalize(), EntryRemoval::Removed);

        EXPECT_FALSE(entry->Exists());
        EXPECT_TRUE(elsewhere.Exists(L"inside")) << "the key the link leads to keeps its subkeys";
        std::wstring value;
        EXPECT_TRUE(ReadTextValue(elsewhere.get(), L"UninstallString", value)) << "and its values";
        if (!c.entryIsTheLink) {
            EXPECT_FALSE(PathExists(IniOf(entry->name())));
        }
    }
}

// A subkey that no call reaches by the name it lists cannot go, and neither
// can the entry that holds it: the run is not called complete.
TEST_F(RegistrationCleanupTest, AnEntryHoldingASubkeyNoNameReachesIsSaidToStay)
{
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", OwnPath());
    entry.AddSubkey(L"Details");
    entry.AddSubkeyNoNameReaches(L"Hidden");

    EXPECT_EQ(Finalize(), EntryRemoval::Stayed);

    EXPECT_TRUE(entry.Exists());
}

// The limit is 1,024 bytes, which is 512 characters. Up to there the registry type does not matter
// and the text ends at its first NUL or at the end of the data; 1,026 bytes are one character too
// many, and the value does not count even though it starts with the path and a NUL.
TEST_F(RegistrationCleanupTest, ValueCountsOnlyAsFarAsTheDataReadAndItsFirstNul)
{
    const std::wstring path = OwnPath();
    std::wstring filled = path;
    // Fills the text to 512 characters without a NUL: a path of 80 gets 432 of filler. The path
    // must be shorter than 512, or the subtraction wraps.
    filled.append(512 - path.size(), L'x');
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> bytes;
        bool matches;
    } cases[] = {
        {"path without a terminator", REG_SZ, BytesOf(path), true},
        {"untyped path without a terminator", REG_BINARY, BytesOf(path), true},
        {"path, NUL and filler up to 1,024 bytes", REG_SZ, TerminatedAndPadded(path, 1024), true},
        {"path and filler filling 1,024 bytes without a terminator", REG_SZ, BytesOf(filled), false},
        {"path, NUL and filler up to 1,026 bytes: too long to read", REG_SZ, TerminatedAndPadded(path, 1026), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestUninstallEntry entry;
        entry.SetBytes(L"UninstallString", c.bytes, c.type);
        GiveSideFiles(entry, entry.name());

        Finalize();

        // The entry and its side file share one fate: a value that does not match must leave both
        // in place.
        EXPECT_EQ(entry.Exists(), !c.matches);
        EXPECT_EQ(PathExists(IniOf(entry.name())), !c.matches);
    }
}

TEST_F(RegistrationCleanupTest, LeftoverOfAnEarlierLongerValueDoesNotCount)
{
    const std::wstring path = OwnPath();
    TestUninstallEntry entries[2];
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1]});
    std::vector<std::wstring> order = UninstallSubkeysInOrder();
    auto earlier = std::find(order.begin(), order.end(), ordered[0]->name());
    // The test only means something if no other subkey is read between the two, since its value
    // would overwrite what the first one left in a shared buffer.
    ASSERT_TRUE(earlier != order.end() && earlier + 1 != order.end() && earlier[1] == ordered[1]->name())
        << "the two entries are read one right after the other";
    // Read one after the other into one buffer, the later value would complete the earlier one to the path.
    ordered[0]->SetString(L"UninstallString", (path[0] == L'Q' ? L"R" : L"Q") + path.substr(1));
    // One character, two bytes, no terminator. If the path were "C:\t.exe", the first value would
    // leave "Q:\t.exe" in a reused buffer, and this "C" written over its start would complete the
    // path unless the length read is respected.
    ordered[1]->SetBytes(L"UninstallString", BytesOf(path.substr(0, 1)), REG_BINARY);
    for (TestUninstallEntry* entry : ordered)
        GiveSideFiles(*entry, entry->name());

    EXPECT_EQ(Finalize(), EntryRemoval::NoneFound);

    for (TestUninstallEntry* entry : ordered) {
        EXPECT_TRUE(entry->Exists());
        EXPECT_TRUE(PathExists(IniOf(entry->name())));
    }
}

TEST_F(RegistrationCleanupTest, SideFilesGoOnlyByAnAbsolutePathOutsideTheWindowsFolder)
{
    auto sideFile = [](const std::wstring& path) {
        WriteTextFile(path, "side");
        return path;
    };
    // Decoys where a path read from the current folder would lead.
    const std::wstring current = temp_ / L"current";
    MakeFolders(current + L"\\%UNINSTALLER_TEST_SIDE%");
    const std::wstring decoyIni = sideFile(current + L"\\decoy.ini");
    const std::wstring decoyShortcut = sideFile(current + L"\\decoy.lnk");
    const std::wstring decoyUnexpanded = sideFile(current + L"\\%UNINSTALLER_TEST_SIDE%\\expanded.ini");
    ScopedCurrentFolder inCurrent(current);

    MakeFolders(temp_ / L"expanded");
    MakeFolders(temp_ / L"%UNINSTALLER_TEST_SIDE%");
    ScopedEnvironmentVariable side(L"UNINSTALLER_TEST_SIDE", temp_ / L"expanded");
    ScopedEnvironmentVariable name(L"UNINSTALLER_TEST_NAME", L"decoy.lnk");

    WindowsFolderFiles windows;
    const std::wstring longName = windows.Add(L"long file name.ini");
    wchar_t shortName[MAX_PATH] = {};
    GetShortPathNameW(longName.c_str(), shortName, MAX_PATH);
    ASSERT_NE(Utf8(shortName), Utf8(longName)) << "the file has a short name of its own";
    MakeFolderLink(temp_ / L"folder link", windows.folder());
    const std::wstring throughFolderLink = windows.Add(L"through folder link.ini");
    MakeFileLink(temp_ / L"file link.lnk", windows.Add(L"through file link.lnk"));
    const std::wstring expandedIntoWindows = windows.Add(L"expanded.ini");
    wchar_t systemRoot[MAX_PATH] = {};
    ExpandEnvironmentStringsW(L"%SystemRoot%", systemRoot, MAX_PATH);
    ASSERT_EQ(_wcsnicmp(systemRoot, expandedIntoWindows.c_str(), wcslen(systemRoot)), 0) << Utf8(systemRoot);
    // Up from the test's folder to the drive's root and down into the Windows folder.
    std::wstring upAndDown = temp_.path();
    for (size_t levels = std::count(upAndDown.begin(), upAndDown.end(), L'\\'); levels > 0; --levels)
        upAndDown += L"\\..";
    upAndDown += windows.Add(L"up and down.ini").substr(2);

    const std::wstring readOnly = sideFile(temp_ / L"read-only.lnk");
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    MakeFileLink(temp_ / L"linked.ini", sideFile(temp_ / L"link target.ini"));
    // Beyond the usual path limit, which the values' 511 characters allow.
    std::wstring deep = temp_ / std::wstring(150, L'd');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    const std::wstring longPath = deep + L"\\" + std::wstring(40, L'f') + L".lnk";
    ASSERT_GT(longPath.size(), size_t{MAX_PATH});
    sideFile(L"\\\\?\\" + longPath);
    const std::wstring binary = sideFile(temp_ / L"binary.ini");
    const std::wstring multiString = sideFile(temp_ / L"multi-string.ini");
    // Directly in a drive's root: the folder that holds it is the root itself.
    MakeFolders(temp_ / L"drive");
    TestDrive drive('s', temp_ / L"drive");
    ASSERT_TRUE(PathExists(L"S:\\")) << "drive S: does not show the test folder";
    sideFile(temp_ / L"drive\\in the root.lnk");
    sideFile(temp_ / L"spelled as listed.ini");

    struct Case {
        const char* what;
        const wchar_t* valueName;
        DWORD type;
        std::wstring value;
        std::wstring gone;
        std::wstring kept;
    } cases[] = {
        {"absolute", L"local_ini_path", REG_SZ, sideFile(temp_ / L"plain.ini"), temp_ / L"plain.ini", L""},
        {"absolute with forward slashes", L"shortcut_path", REG_SZ, WithSlashes(sideFile(temp_ / L"slashed.lnk")),
         temp_ / L"slashed.lnk", L""},
        {"absolute in the \\\\?\\ spelling", L"local_ini_path", REG_SZ, L"\\\\?\\" + sideFile(temp_ / L"device.ini"),
         temp_ / L"device.ini", L""},
        {"read-only and hidden", L"shortcut_path", REG_SZ, readOnly, readOnly, L""},
        {"in another case than the folder lists it", L"local_ini_path", REG_SZ, temp_ / L"SPELLED AS LISTED.INI",
         temp_ / L"spelled as listed.ini", L""},
        {"directly in a drive's root", L"shortcut_path", REG_SZ, L"S:\\in the root.lnk",
         temp_ / L"drive\\in the root.lnk", L""},
        {"a link to a file outside: the link goes, its target stays", L"local_ini_path", REG_SZ, temp_ / L"linked.ini",
         temp_ / L"linked.ini", temp_ / L"link target.ini"},
        {"beyond the usual path limit", L"shortcut_path", REG_SZ, longPath, L"\\\\?\\" + longPath, L""},
        {"relative", L"local_ini_path", REG_SZ, L"decoy.ini", L"", decoyIni},
        {"relative to the root of the current drive", L"local_ini_path", REG_SZ, decoyIni.substr(2), L"", decoyIni},
        {"relative to the current folder of a drive", L"shortcut_path", REG_SZ,
         decoyShortcut.substr(0, 2) + L"decoy.lnk", L"", decoyShortcut},
        {"empty", L"local_ini_path", REG_SZ, L"", L"", decoyIni},
        {"expandable", L"local_ini_path", REG_EXPAND_SZ, L"%UNINSTALLER_TEST_SIDE%\\expanded.ini",
         sideFile(temp_ / L"expanded\\expanded.ini"), decoyUnexpanded},
        {"expandable, relative once expanded", L"shortcut_path", REG_EXPAND_SZ, L"%UNINSTALLER_TEST_NAME%", L"",
         decoyShortcut},
        {"string with a reference, used as read", L"local_ini_path", REG_SZ,
         temp_ / L"%UNINSTALLER_TEST_SIDE%\\literal.ini", sideFile(temp_ / L"%UNINSTALLER_TEST_SIDE%\\literal.ini"),
         sideFile(temp_ / L"expanded\\literal.ini")},
        {"binary", L"local_ini_path", REG_BINARY, binary, L"", binary},
        {"several strings", L"local_ini_path", REG_MULTI_SZ, multiString + L'\0', L"", multiString},
        {"in the Windows folder", L"local_ini_path", REG_SZ, windows.Add(L"plain.ini"), L"",
         windows.folder() + L"\\plain.ini"},
        {"in the Windows folder, upper case and slashes", L"shortcut_path", REG_SZ,
         Upper(WithSlashes(windows.Add(L"spelled.lnk"))), L"", windows.folder() + L"\\spelled.lnk"},
        {"in the Windows folder by its short name", L"local_ini_path", REG_SZ, shortName, L"", longName},
        {"in the Windows folder through ..", L"local_ini_path", REG_SZ, upAndDown, L"",
         windows.folder() + L"\\up and down.ini"},
        {"in the Windows folder through a folder link", L"local_ini_path", REG_SZ,
         temp_ / L"folder link\\through folder link.ini", L"", throughFolderLink},
        {"in the Windows folder through a file link", L"shortcut_path", REG_SZ, temp_ / L"file link.lnk", L"",
         windows.folder() + L"\\through file link.lnk"},
        {"a link in the Windows folder to a file outside: the link stays too", L"shortcut_path", REG_SZ,
         windows.AddLink(L"link out.lnk", sideFile(temp_ / L"outside target.lnk")), L"",
         windows.folder() + L"\\link out.lnk"},
        {"expandable into the Windows folder", L"local_ini_path", REG_EXPAND_SZ,
         L"%SystemRoot%" + expandedIntoWindows.substr(wcslen(systemRoot)), L"", expandedIntoWindows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + Utf8(c.value));
        TestUninstallEntry entry;
        entry.SetString(L"UninstallString", OwnPath());
        entry.SetString(c.valueName, c.value, c.type);

        Finalize();

        EXPECT_FALSE(entry.Exists());
        if (!c.gone.empty()) {
            EXPECT_FALSE(PathExists(c.gone));
        }
        if (!c.kept.empty()) {
            EXPECT_EQ(ReadTextFile(c.kept), "side");
        }
    }
}

// Under Wine the link's name and its target's differ only in case, which a
// case-blind comparison of where the handle lies would take for the same file.
TEST_F(RegistrationCleanupTest, ASideFileLinkToASiblingOfAnotherCaseLosesTheLinkNotTheSibling)
{
    WriteTextFile(temp_ / L"settings.ini", "side");
    const std::string link = UnixPath(temp_.path()) + "/SETTINGS.ini";
    // The link is made with the Unix tool because a Windows call would look the name up without
    // regard to case and find settings.ini. On a disk that ignores case, ln fails on the existing
    // name and the test stops here.
    ASSERT_EQ(RunUnixProgram({"/bin/ln", "-s", UnixPath(temp_ / L"settings.ini"), link}), 0);
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", OwnPath());
    entry.SetString(L"local_ini_path", temp_ / L"SETTINGS.ini");

    EXPECT_EQ(Finalize(), EntryRemoval::Removed);

    EXPECT_FALSE(entry.Exists());
    // test -L answers 0 while the link exists, so any other code means that it is gone.
    EXPECT_NE(RunUnixProgram({"/usr/bin/test", "-L", link}), 0) << "the link stays";
    EXPECT_EQ(ReadTextFile(temp_ / L"settings.ini"), "side");
}

// Clearing the attributes is what lets a read-only file be deleted, but a folder is not deleted as
// a side file. If they were cleared before that is known, the folder would stay behind visible and
// changed.
TEST_F(RegistrationCleanupTest, FolderNamedAsSideFileKeepsItsAttributes)
{
    const std::wstring folder = temp_ / L"Desktop";
    MakeFolders(folder);
    ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // Read back from the system after setting, so the later comparison includes the directory flag
    // and whatever else the file system reports.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << "the attribute sticks to a folder";
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", OwnPath());
    entry.SetString(L"shortcut_path", folder);

    EXPECT_EQ(Finalize(), EntryRemoval::Removed);

    EXPECT_FALSE(entry.Exists());
    EXPECT_EQ(GetFileAttributesW(folder.c_str()), attributes);
}

// The cleanup runs in a copy of the probe: the only way to give the running
// exe a path of our choosing.
TEST_F(RegistrationCleanupTest, LettersBeyondAsciiAreComparedExactly)
{
    std::wstring folder = temp_ / L"Émile Ωmega Жук";
    MakeFolders(folder);
    std::wstring probe = CopyProgramInto(folder, L"self_removal_probe.exe");
    ASSERT_FALSE(probe.empty());
    // Works on a copy of the probe's path and changes the first occurrence. The letter must be in
    // the path, or replace throws on the position find returns.
    auto replaced = [&probe](const std::wstring& from, const std::wstring& to) {
        std::wstring value = probe;
        return value.replace(value.find(from), from.size(), to);
    };
    // The first three differ from the path in the case of one letter, from the Latin, Greek and
    // Cyrillic alphabets in turn. An ordinal comparison that ignores case would take them for
    // equal; only the ASCII flip may match.
    const std::wstring values[] = {
        replaced(L"É", L"é"), replaced(L"Ω", L"ω"), replaced(L"Ж", L"ж"),
        FlipAsciiCase(probe), // last, so that all others are compared before it matches
    };
    // Sorted before the values are given, so the true match is met last. Otherwise the search
    // would end before the other three were compared.
    TestUninstallEntry entries[4];
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1], &entries[2], &entries[3]});
    for (size_t i = 0; i < ordered.size(); ++i) {
        ordered[i]->SetString(L"UninstallString", values[i]);
        GiveSideFiles(*ordered[i], ordered[i]->name());
    }

    ASSERT_EQ(RunProgram(probe, L"finalize", temp_.path()), 0u);

    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(Utf8(values[i]));
        EXPECT_TRUE(ordered[i]->Exists());
        EXPECT_EQ(ReadTextFile(IniOf(ordered[i]->name())), "ini");
    }
    EXPECT_FALSE(ordered[3]->Exists()) << "the probe's own path, A-Z case flipped";
    EXPECT_FALSE(PathExists(IniOf(ordered[3]->name())));
}

// The longest path the cleanup can know (511 characters) and a value of 1,024
// bytes that holds it and one more character: a cut at 511 would make them equal.
TEST_F(RegistrationCleanupTest, ValueFillingAllItsBytesIsComparedInFull)
{
    std::wstring probe = CopyToPathOfLength(temp_.path(), L"self_removal_probe.exe", 511);
    ASSERT_FALSE(probe.empty());
    TestUninstallEntry entries[2];
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1]});
    // 511 characters and the "x" make 512, exactly 1,024 bytes, which leaves no room for a
    // terminator. A reader that forces a NUL into the last place would lose the "x" and see the
    // path.
    ordered[0]->SetBytes(L"UninstallString", BytesOf(probe + L"x"));
    // The path and its NUL already fill the 1,024 bytes, so the filler is zero characters long
    // here.
    ordered[1]->SetBytes(L"UninstallString", TerminatedAndPadded(probe, 1024));

    ASSERT_EQ(RunThroughUnixWine(probe, "finalize"), 0);

    EXPECT_TRUE(ordered[0]->Exists()) << "512 characters are not the 511 of the path";
    EXPECT_FALSE(ordered[1]->Exists()) << "the path itself, followed by a NUL and filler";
}

// Beyond what the system can report, the path would be cut, and a cut path
// names another program: no entry is touched.
TEST_F(RegistrationCleanupTest, ExeWhosePathIsTooLongToReportTouchesNoEntry)
{
    std::wstring probe = CopyToPathOfLength(temp_.path(), L"self_removal_probe.exe", 600);
    ASSERT_FALSE(probe.empty());
    TestUninstallEntry entries[2];
    // The two lengths a buffer of 512 characters can be left with when the path is cut: 511 with a
    // terminator, 512 without. Either one would match its entry if the cut path were compared.
    const size_t cutLengths[] = {511, 512};
    for (size_t i = 0; i < 2; ++i) {
        entries[i].SetString(L"UninstallString", probe.substr(0, cutLengths[i]));
        GiveSideFiles(entries[i], entries[i].name());
    }

    // The probe still ends with 0: finding no usable path of its own counts as nothing to remove,
    // not as a failure.
    ASSERT_EQ(RunThroughUnixWine(probe, "finalize"), 0);

    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("cut to " + std::to_string(cutLengths[i]));
        EXPECT_TRUE(entries[i].Exists());
        EXPECT_EQ(ReadTextFile(IniOf(entries[i].name())), "ini");
        EXPECT_EQ(ReadTextFile(ShortcutOf(entries[i].name())), "lnk");
    }
}

} // namespace
