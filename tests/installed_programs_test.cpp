#include "uninstall/installed_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/leftovers.h"
#include "support/test_places.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/windows_links.h"
#include "uninstall/install_folder.h"

namespace {

// Goes on searching after the inserted text, so a replacement that holds the mark itself is not
// expanded again. The mark must not be empty: it would be found at every step and the loop would
// not end.
std::wstring Replaced(std::wstring text, const std::wstring& mark, const std::wstring& by)
{
    for (size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

std::wstring InUpperCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towupper(c));
    return text;
}

// Under Wine, \\host\share\... leads to what dosdevices\unc\host\share
// links to: here a share that would reach the test's folder if it were opened.
class TestShare {
public:
    explicit TestShare(const std::wstring& folder) : host_(RigName(L"rig-host-"))
    {
        std::string prefix = WinePrefix();
        if (prefix.empty())
            return; // on Windows the share leads nowhere, which is what it is meant to look like
        hostFolder_ = prefix + "/dosdevices/unc/" + Utf8(host_);
        EXPECT_EQ(RunUnixProgram({"/bin/mkdir", "-p", hostFolder_}), 0);
        // With -n, a link left under that name is replaced, not followed to make the new link
        // inside its target.
        EXPECT_EQ(RunUnixProgram({"/bin/ln", "-sfn", UnixPath(folder), hostFolder_ + "/share"}), 0);
    }
    ~TestShare()
    {
        // rm removes the link itself and does not follow it, so the test's folder behind the share
        // is left alone.
        if (!hostFolder_.empty())
            RunUnixProgram({"/bin/rm", "-rf", hostFolder_});
    }
    // A copy's destructor would remove the share while the original still needs it.
    TestShare(const TestShare&) = delete;
    TestShare& operator=(const TestShare&) = delete;

    std::wstring root() const { return L"\\\\" + host_ + L"\\share"; }

private:
    std::wstring host_;
    std::string hostFolder_;
};

// One value of an entry; {game}, {root}, {link}, {short}, {share}, {upper},
// {long}, {mapped} (a drive letter mapped onto the game folder's parent),
// {exe} and {shortexe} stand for the places the fixture made.
struct Value {
    const wchar_t* name;
    std::wstring text;
    // Other types store the same text under a type the check must expand (REG_EXPAND_SZ) or pass
    // over (REG_MULTI_SZ, REG_BINARY).
    DWORD type = REG_SZ;
};

struct Entry {
    UninstallList list;
    std::vector<Value> values;
};

std::wstring ShortPathOf(const std::wstring& path)
{
    wchar_t shortPath[MAX_PATH] = {};
    DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    EXPECT_TRUE(length > 0 && length < MAX_PATH) << Utf8(path);
    return shortPath;
}

// A game folder held as the uninstaller holds its own, inside the test's
// folder, beside other folders that entries can name, each holding the
// programs the entries name; the uninstaller is a plain file here, as
// nothing runs it.
class InstalledProgramsTest : public testing::Test {
protected:
    void SetUp() override
    {
        game_ = root_ / L"Games\\Game";
        for (const wchar_t* folder :
             {L"Other", L"Other Tool", L"tools\\Other", L"Other Program Folder", L"%UNINSTALLER_TEST_GAME%"})
            MakeFolders(game_ + L"\\" + folder);
        for (const wchar_t* file : {L"Other\\other.exe", L"Other\\x.dll", L"Other Tool\\unins000.exe",
                                    L"Other Tool\\uninstall.bat", L"tools\\Other\\b.exe", L"launcher.exe"})
            WriteTextFile(game_ + L"\\" + file, "a program");
        MakeFolders(root_ / L"Elsewhere");
        WriteTextFile(root_ / L"Elsewhere\\unins000.exe", "a program");
        WriteTextFile(root_ / L"Elsewhere\\app.exe", "a program");
        MakeFolders(root_ / L"Games\\Game Tools");
        WriteTextFile(root_ / L"Games\\Game Tools\\tools.exe", "a program");
        executable_ = game_ + L"\\uninstall.exe";
        WriteTextFile(executable_, "the uninstaller");
        MakeFolderLink(root_ / L"link", game_);
        // Wine makes up a short name for every long one; a Windows volume without short names gives the long one back.
        shortSpelling_ = ShortPathOf(game_ + L"\\Other Program Folder");
        shortExecutable_ = ShortPathOf(executable_);
        // So long that its resolved form, with the \\?\ before it, fits no path buffer: only its identity tells.
        longFolder_ = game_;
        while (longFolder_.size() < 500)
            longFolder_ += L"\\" + std::wstring(40, L'x');
        longFolder_.resize(504, L'x');
        longFolder_ += L"\\deep"; // 509 characters, as long as a value the check reads can be
        MakeFolders(L"\\\\?\\" + longFolder_);
        ASSERT_TRUE(PathExists(L"\\\\?\\" + longFolder_));
        ASSERT_TRUE(PathExists(L"M:\\Game\\uninstall.exe")) << "the mapped drive shows the game folder's parent";
        ASSERT_TRUE(OpenInstallFolder(executable_, PlatformEntryPolicy(), &held_));
    }

    std::wstring Expanded(const std::wstring& text) const
    {
        std::wstring result = Replaced(text, L"{game}", game_);
        result = Replaced(result, L"{root}", root_.path());
        result = Replaced(result, L"{link}", root_ / L"link");
        result = Replaced(result, L"{short}", shortSpelling_);
        result = Replaced(result, L"{share}", share_.root());
        result = Replaced(result, L"{upper}", InUpperCase(game_));
        result = Replaced(result, L"{long}", longFolder_);
        result = Replaced(result, L"{mapped}", L"M:");
        result = Replaced(result, L"{shortexe}", shortExecutable_);
        return Replaced(result, L"{exe}", executable_);
    }

    // The entries made, then what the check finds, in no particular order; a
    // program named by the name of the n-th entry's key as "{entry n}".
    std::vector<std::string> FoundWith(const std::vector<Entry>& entries)
    {
        std::vector<std::unique_ptr<TestUninstallEntry>> made;
        for (const Entry& entry : entries) {
            made.push_back(std::make_unique<TestUninstallEntry>(entry.list));
            for (const Value& value : entry.values)
                made.back()->SetString(value.name, Expanded(value.text), value.type);
        }
        std::vector<std::string> found;
        for (const std::wstring& program : FindOtherInstalledPrograms(held_)) {
            found.push_back(Utf8(program));
            for (size_t n = 0; n < made.size(); ++n) {
                if (program == made[n]->name())
                    found.back() = "{entry " + std::to_string(n) + "}";
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    TempFolder root_;
    TestShare share_{root_.path()};
    TestDrive mapped_{'m', root_ / L"Games"};
    std::wstring game_;
    std::wstring executable_;
    std::wstring shortSpelling_;
    std::wstring shortExecutable_;
    std::wstring longFolder_;
    InstallFolder held_;
};

TEST_F(InstalledProgramsTest, EveryOtherProgramInTheGameFolderIsNamedOnce)
{
    ScopedEnvironmentVariable gameVariable(L"UNINSTALLER_TEST_GAME", game_);
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::string> found;
    } cases[] = {
        {"its install location, the machine's 32-bit list",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{game}\\Other"}, {L"DisplayName", L"其他游戏"}}}},
         {"其他游戏"}},
        {"its install location, the machine's 64-bit list",
         {{UninstallList::Machine64, {{L"InstallLocation", L"{game}\\Other\\"}, {L"DisplayName", L"其他游戏"}}}},
         {"其他游戏"}},
        {"its install location, the user's list",
         {{UninstallList::User, {{L"InstallLocation", L"\"{game}\\Other\""}, {L"DisplayName", L"其他游戏"}}}},
         {"其他游戏"}},
        {"the game folder itself, by another program's entry",
         {{UninstallList::Machine32,
           {{L"InstallLocation", L"{game}"},
            {L"UninstallString", L"MsiExec.exe /X{12345678-1234-1234-1234-123456789012}"},
            {L"DisplayName", L"Sister"}}}},
         {"Sister"}},
        {"the game folder itself, by another program there",
         {{UninstallList::User, {{L"UninstallString", L"\"{game}\\launcher.exe\" /uninstall"}}}},
         {"{entry 0}"}},
        {"only its uninstall command, quoted, with arguments",
         {{UninstallList::Machine32,
           {{L"UninstallString", L"\"{game}\\Other Tool\\unins000.exe\" /SILENT"}, {L"DisplayName", L"Tool"}}}},
         {"Tool"}},
        {"only its uninstall command, unquoted, with blanks and arguments",
         {{UninstallList::Machine32,
           {{L"UninstallString", L"{game}\\Other Tool\\unins000.exe /SILENT"}, {L"DisplayName", L"Tool"}}}},
         {"Tool"}},
        {"only its uninstall command, a library that rundll32 runs",
         {{UninstallList::Machine64,
           {{L"UninstallString", L"rundll32.exe \"{game}\\Other\\x.dll\",Uninstall /q"}, {L"DisplayName", L"Dll"}}}},
         {"Dll"}},
        {"only its uninstall command, a batch file",
         {{UninstallList::User,
           {{L"UninstallString", L"{game}\\Other Tool\\uninstall.bat /remove"}, {L"DisplayName", L"Batch"}}}},
         {"Batch"}},
        {"only its quiet uninstall command",
         {{UninstallList::Machine32,
           {{L"UninstallString", L"MsiExec.exe /X{1}"},
            {L"QuietUninstallString", L"\"{game}\\Other Tool\\unins000.exe\" /VERYSILENT"},
            {L"DisplayName", L"Quiet"}}}},
         {"Quiet"}},
        {"only its modify command",
         {{UninstallList::Machine32,
           {{L"ModifyPath", L"\"{root}\\Elsewhere\\app.exe\" /modify \"{game}\\Other\\x.dll\""},
            {L"DisplayName", L"Modify"}}}},
         {"Modify"}},
        {"only its icon, with an index",
         {{UninstallList::User, {{L"DisplayIcon", L"\"{game}\\Other\\other.exe\",0"}, {L"DisplayName", L"Icon"}}}},
         {"Icon"}},
        {"only its icon, unquoted, with a negative index",
         {{UninstallList::User, {{L"DisplayIcon", L"{game}\\Other\\other.exe,-101"}, {L"DisplayName", L"Icon"}}}},
         {"Icon"}},
        {"an expandable install location",
         {{UninstallList::Machine32,
           {{L"InstallLocation", L"%UNINSTALLER_TEST_GAME%\\Other", REG_EXPAND_SZ}, {L"DisplayName", L"Expanded"}}}},
         {"Expanded"}},
        {"an environment reference in a plain string",
         {{UninstallList::Machine32,
           {{L"DisplayIcon", L"%UNINSTALLER_TEST_GAME%\\Other\\other.exe,0"}, {L"DisplayName", L"Plain"}}}},
         {"Plain"}},
        {"a plain string naming a folder called like a reference",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{game}\\%UNINSTALLER_TEST_GAME%"}}}},
         {"%UNINSTALLER_TEST_GAME%"}},
        {"no display name: its folder beneath the game folder",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{game}\\tools\\Other"}}}},
         {"tools\\Other"}},
        {"reached through a folder link",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{link}\\Other"}, {L"DisplayName", L"Linked"}}}},
         {"Linked"}},
        {"its install location on a drive mapped onto the game folder's parent",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{mapped}\\Game\\Other"}, {L"DisplayName", L"Mapped"}}}},
         {"Mapped"}},
        {"its icon on a drive mapped onto the game folder's parent",
         {{UninstallList::User,
           {{L"DisplayIcon", L"{mapped}\\Game\\Other\\other.exe,0"}, {L"DisplayName", L"Mapped"}}}},
         {"Mapped"}},
        {"spelled in another case",
         {{UninstallList::Machine64, {{L"InstallLocation", L"{upper}\\OTHER"}, {L"DisplayName", L"Upper"}}}},
         {"Upper"}},
        {"spelled short", {{UninstallList::User, {{L"InstallLocation", L"{short}"}}}}, {"Other Program Folder"}},
        {"so long a path that only its identity tells",
         {{UninstallList::Machine64, {{L"InstallLocation", L"{long}"}, {L"DisplayName", L"Deep"}}}},
         {"Deep"}},
        {"a sister game of the game's own publisher",
         {{UninstallList::Machine32, {{L"UninstallString", L"{exe}"}, {L"Publisher", L"示例 Studio"}}},
          {UninstallList::Machine64,
           {{L"InstallLocation", L"{game}\\Other"}, {L"Publisher", L"示例 Studio"}, {L"DisplayName", L"Sister"}}}},
         {"Sister"}},
        {"another publisher than the game's",
         {{UninstallList::Machine32, {{L"UninstallString", L"{exe}"}, {L"Publisher", L"示例 Studio"}}},
          {UninstallList::User,
           {{L"InstallLocation", L"{game}\\Other"}, {L"Publisher", L"Others"}, {L"DisplayName", L"Theirs"}}}},
         {"Theirs"}},
        {"each program once, whatever it names",
         {{UninstallList::Machine32,
           {{L"InstallLocation", L"{game}\\Other"},
            {L"UninstallString", L"\"{game}\\Other Tool\\unins000.exe\""},
            {L"DisplayName", L"A"}}},
          {UninstallList::Machine64, {{L"DisplayIcon", L"{game}\\tools\\Other\\b.exe"}, {L"DisplayName", L"B"}}}},
         {"A", "B"}},
        {"one program listed in both views and the user's list",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{game}\\Other"}, {L"DisplayName", L"Thrice"}}},
          {UninstallList::Machine64, {{L"InstallLocation", L"{game}\\Other\\"}, {L"DisplayName", L"Thrice"}}},
          {UninstallList::User, {{L"InstallLocation", L"{link}\\Other"}, {L"DisplayName", L"Thrice"}}}},
         {"Thrice"}},
        {"one name in two folders, two names in one folder",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{game}\\Other"}, {L"DisplayName", L"Same"}}},
          {UninstallList::Machine32, {{L"InstallLocation", L"{game}\\Other Tool"}, {L"DisplayName", L"Same"}}},
          {UninstallList::User, {{L"InstallLocation", L"{game}\\Other"}, {L"DisplayName", L"Another"}}}},
         {"Another", "Same", "Same"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FoundWith(c.entries), c.found);
    }
}

// A program's folder that is there but cannot be asked could lie anywhere:
// it counts as beneath the game folder.
TEST_F(InstalledProgramsTest, AProgramsFolderThatCannotBeAskedCounts)
{
    MakeFolders(root_ / L"Elsewhere\\Untold");
    FailingCalls failing;
    failing.ShareViolations(root_ / L"Elsewhere\\Untold", 1000000);
    EXPECT_EQ(FoundWith({{UninstallList::User,
                          {{L"InstallLocation", L"{root}\\Elsewhere\\Untold"}, {L"DisplayName", L"Untold"}}}}),
              std::vector<std::string>{"Untold"});
}

TEST_F(InstalledProgramsTest, TheGameItsLauncherAndProgramsElsewhereNameNone)
{
    struct Case {
        const char* what;
        std::vector<Entry> entries;
    } cases[] = {
        {"the game's own entry, in any list",
         {{UninstallList::User, {{L"UninstallString", L"{exe}"}, {L"InstallLocation", L"{game}\\Other"}}}}},
        {"the launcher's, which runs the game's uninstaller with an argument",
         {{UninstallList::Machine32,
           {{L"UninstallString", L"\"{exe}\" /launcher"},
            {L"InstallLocation", L"{game}"},
            {L"DisplayIcon", L"{game}\\launcher.exe,0"}}}}},
        {"the game's uninstaller unquoted, with an argument",
         {{UninstallList::Machine64, {{L"UninstallString", L"{exe} /launcher"}, {L"InstallLocation", L"{game}"}}}}},
        {"the game's uninstaller spelled short, in another case, through a link or a mapped drive",
         {{UninstallList::Machine32, {{L"UninstallString", L"{shortexe}"}, {L"InstallLocation", L"{game}"}}},
          {UninstallList::Machine64,
           {{L"UninstallString", L"{upper}\\UNINSTALL.EXE"}, {L"InstallLocation", L"{game}"}}},
          {UninstallList::User, {{L"UninstallString", L"\"{link}\\uninstall.exe\""}, {L"InstallLocation", L"{game}"}}},
          {UninstallList::User,
           {{L"UninstallString", L"\"{mapped}\\Game\\uninstall.exe\" /x"},
            {L"DisplayIcon", L"{game}\\launcher.exe"}}}}},
        {"an install location with a stray quotation mark",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{game}\\Other\""}}},
          {UninstallList::Machine32, {{L"InstallLocation", L"\"{game}\\Other"}}},
          {UninstallList::User, {{L"InstallLocation", L"{game}\""}}}}},
        {"a sibling whose name begins with the game folder's",
         {{UninstallList::Machine32,
           {{L"InstallLocation", L"{root}\\Games\\Game Tools"},
            {L"UninstallString", L"{root}\\Games\\Game Tools\\tools.exe /uninstall"}}}}},
        {"another program elsewhere",
         {{UninstallList::Machine32,
           {{L"InstallLocation", L"{root}\\Elsewhere"},
            {L"UninstallString", L"\"{root}\\Elsewhere\\unins000.exe\""},
            {L"DisplayIcon", L"{root}\\Elsewhere\\app.exe,0"}}}}},
        {"a folder above the game folder", {{UninstallList::User, {{L"InstallLocation", L"{root}\\Games"}}}}},
        {"a folder beneath it that is not there", {{UninstallList::User, {{L"InstallLocation", L"{game}\\Gone"}}}}},
        {"programs in it that are not there",
         {{UninstallList::User,
           {{L"UninstallString", L"\"{game}\\gone.exe\" /S"}, {L"DisplayIcon", L"{game}\\Other\\gone.exe,0"}}}}},
        {"a share, never opened, though it leads beneath",
         {{UninstallList::Machine32,
           {{L"InstallLocation", L"{share}\\Games\\Game\\Other"},
            {L"UninstallString", L"\"{share}\\Games\\Game\\Other Tool\\u.exe\""}}}}},
        {"relative paths and a command without a path",
         {{UninstallList::Machine32,
           {{L"InstallLocation", L"Other"},
            {L"UninstallString", L"MsiExec.exe /X{12345678-1234-1234-1234-123456789012}"},
            {L"DisplayIcon", L"Other\\other.exe,0"}}}}},
        {"values of other types",
         {{UninstallList::Machine32,
           {{L"InstallLocation", L"{game}\\Other", REG_MULTI_SZ},
            {L"DisplayIcon", L"{game}\\Other\\a.exe", REG_BINARY}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FoundWith(c.entries), std::vector<std::string>());
    }
}

} // namespace
