// The real uninstaller when, after OK, its folder turns out to hold another
// installed program (it refuses and touches nothing), and when programs still
// run from it (the user closes them and tries again, goes on without them, or
// leaves). A program running elsewhere that only holds a file of the game gets
// no box: HeldFileE2E shows that run. And what becomes of the game's entry
// when it holds a registry link, or a subkey that cannot be removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/file_holder_process.h"
#include "support/test_places.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "support/uninstall_run.h"

namespace {

// The boxes' texts, written out here so that a changed text fails the tests.
const std::wstring kOtherProgramsFirst =
    L"卸载程序所在的文件夹中还安装有其他程序，为避免误删，未删除任何文件。\n\n其他程序：";
// The two line breaks in here make this text three lines once LinesOf splits it: the sentence, an
// empty line and the heading. The tests count on that 3 when they look for the first program name.
const std::wstring kRunningFirst = L"游戏文件夹中的程序正在运行，请关闭后点击“重试”；点击“继续”将删除其余文件，"
                                   L"点击“取消”退出卸载。\n\n正在运行的程序：";

// Builds the full text expected in a box: the opening, one line per name, and a closing count only
// when total exceeds the names given. Three names with a total of 4 end in "等 4 个程序"; one name
// with a total of 1 gets no such line.
std::wstring Listing(const std::wstring& first, const std::vector<std::wstring>& named, size_t total)
{
    std::wstring text = first;
    for (const std::wstring& line : named)
        text += L"\n" + line;
    if (total > named.size())
        text += L"\n等 " + std::to_wstring(total) + L" 个程序";
    return text;
}

// Splits at each line break and keeps empty lines, so "a\n\nb" gives "a", "" and "b". Empty text
// gives one empty line, and text ending in a break gives an empty last line; the result therefore
// has at least one element.
std::vector<std::wstring> LinesOf(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// A folder as a player leaves it who installed the game into "Games": the
// game's files, the uninstaller and its entry with its two side files.
class StartChecksE2E : public testing::Test {
protected:
    void SetUp() override
    {
        game_ = root_ / L"Games";
        Install();
    }

    // The game, its uninstaller and its entry with the two side files, made anew.
    void Install()
    {
        BuildSampleGame(game_);
        exe_ = CopyProductInto(game_);
        ASSERT_FALSE(exe_.empty());
        WriteTextFile(root_ / L"local.ini", "[local]");
        WriteTextFile(root_ / L"game.lnk", "shortcut");
        WriteTextFile(root_ / L"outside.dat", "held by a running program");
        entry_ = std::make_unique<TestUninstallEntry>();
        entry_->SetString(L"UninstallString", exe_);
        entry_->SetString(L"local_ini_path", root_ / L"local.ini");
        entry_->SetString(L"shortcut_path", root_ / L"game.lnk");
        entry_->SetString(L"Publisher", L"示例 Studio");
    }

    // Nothing was deleted, in the folder or beside it, and the entry stays.
    void ExpectUntouched(const std::map<std::string, std::string>& before)
    {
        EXPECT_EQ(SnapshotTree(game_), before);
        EXPECT_TRUE(entry_->Exists());
        EXPECT_TRUE(PathExists(root_ / L"local.ini"));
        EXPECT_TRUE(PathExists(root_ / L"game.lnk"));
    }

    // A copy of file_holder.exe at relative in the game folder, started from
    // there, holding a file outside it.
    FileHolder& StartProgramAt(const std::wstring& relative)
    {
        // An empty relative path leaves just a trailing backslash, which means the game folder
        // itself; one case starts a program there.
        std::wstring folder = game_ + L"\\" + relative;
        MakeFolders(folder);
        std::wstring copy = CopyProgramInto(folder, L"file_holder.exe");
        EXPECT_FALSE(copy.empty());
        // Held through a pointer so that the reference returned below stays valid when a later
        // call makes the vector grow.
        holders_.push_back(std::make_unique<FileHolder>(root_ / L"outside.dat", copy));
        EXPECT_TRUE(holders_.back()->holding()) << Utf8(copy);
        return *holders_.back();
    }

    // Starts the uninstaller, confirms, and waits for the box that follows.
    HWND ConfirmAndWaitForBox(UninstallerProcess& process)
    {
        // Every failed step yields null, which the calling test turns into a fatal failure; a
        // fatal assertion cannot be used in a function that returns a value.
        if (!process.started() || !process.WaitForMainWindow(20000))
            return nullptr;
        HWND confirmation = process.WaitForMessageBox(20000);
        if (!confirmation)
            return nullptr;
        PressButton(confirmation, IDOK);
        // The box just answered is passed along so that the wait can tell the next box from it.
        return process.WaitForMessageBox(60000, confirmation);
    }

    // The running box: its caption, its three buttons and nothing else.
    static void ExpectRunningBoxButtons(HWND box)
    {
        EXPECT_EQ(Utf8(WindowCaption(box)), "");
        EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);
        EXPECT_NE(GetDlgItem(box, IDTRYAGAIN), nullptr);
        EXPECT_NE(GetDlgItem(box, IDCONTINUE), nullptr);
        // The absence of OK tells this box from the ones that only report a result.
        EXPECT_EQ(GetDlgItem(box, IDOK), nullptr);
    }

    TempFolder root_;
    std::wstring game_;
    std::wstring exe_;
    std::unique_ptr<TestUninstallEntry> entry_;
    std::vector<std::unique_ptr<FileHolder>> holders_;
};

TEST_F(StartChecksE2E, AFolderHoldingAnotherInstalledProgramIsRefusedUntouched)
{
    struct Program {
        UninstallList list;
        const wchar_t* folder;      // in the game folder
        const wchar_t* value;       // the value that names it
        const wchar_t* displayName; // none when null
    };
    struct Case {
        const char* what;
        std::vector<Program> programs;
        // Left empty when the order depends on the registry; the loop then works it out.
        std::vector<std::wstring> named; // in the order the box names them
    } cases[] = {
        {"one, by its display name",
         {{UninstallList::Machine64, L"Other Game", L"InstallLocation", L"另一个游戏"}},
         {L"另一个游戏"}},
        {"one without a name, by its folder",
         {{UninstallList::User, L"Tools\\Editor", L"UninstallString", nullptr}},
         {L"Tools\\Editor"}},
        {"four: three named, and how many",
         {{UninstallList::Machine32, L"A", L"InstallLocation", L"Program A"},
          {UninstallList::Machine32, L"B", L"DisplayIcon", L"Program B"},
          {UninstallList::Machine64, L"C", L"InstallLocation", L"Program C"},
          {UninstallList::User, L"D", L"InstallLocation", L"Program D"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<TestUninstallEntry>> entries;
        for (const Program& program : c.programs) {
            std::wstring folder = game_ + L"\\" + program.folder;
            MakeFolders(folder);
            WriteTextFile(folder + L"\\program.exe", "another program");
            entries.push_back(std::make_unique<TestUninstallEntry>(program.list));
            // Each value gets the form it usually has in the registry: a bare folder for
            // InstallLocation, a file with an icon index for DisplayIcon ("...\B\program.exe,0"),
            // and a quoted command with a switch for UninstallString.
            std::wstring value = std::wstring(program.value) == L"InstallLocation" ? folder
                                 : std::wstring(program.value) == L"DisplayIcon"
                                     ? folder + L"\\program.exe,0"
                                     : L"\"" + folder + L"\\program.exe\" /S";
            entries.back()->SetString(program.value, value);
            if (program.displayName)
                entries.back()->SetString(L"DisplayName", program.displayName);
        }
        std::vector<std::wstring> named = c.named;
        // Only A and B share a list, so only their order can vary. C follows from the 64-bit list,
        // and D, from the user's list, comes fourth and appears only in the count.
        if (named.empty()) {
            // The machine's 32-bit list comes first, in the order the registry lists it.
            std::vector<std::wstring> order = UninstallSubkeysInOrder();
            // Both searches run over the same vector, so comparing the iterators compares
            // positions. A name that is not found yields end() and counts as last.
            bool aFirst = std::find(order.begin(), order.end(), entries[0]->name()) <
                          std::find(order.begin(), order.end(), entries[1]->name());
            named = aFirst ? std::vector<std::wstring>{L"Program A", L"Program B", L"Program C"}
                           : std::vector<std::wstring>{L"Program B", L"Program A", L"Program C"};
        }
        // Taken anew for each case, because the folders of earlier cases stay in the game folder.
        auto before = SnapshotTree(game_);

        RunConfirmed(exe_, Listing(kOtherProgramsFirst, named, c.programs.size()), SelfRemoval::NotLaunched);

        ExpectUntouched(before);
    }
}

// One value of an entry; {game}, {parent} (the folder that holds it), {exe}
// and {mapped} (a drive letter mapped onto {parent}) stand for the places
// the fixture made.
struct Value {
    const wchar_t* name;
    const wchar_t* text;
};

struct Entry {
    UninstallList list;
    std::vector<Value> values;
};

TEST_F(StartChecksE2E, WhatAnEntryNamesInTheGameFolderDecidesWhetherTheGameGoes)
{
    TestDrive mapped('n', root_.path());
    ScopedEnvironmentVariable gameVariable(L"UNINSTALLER_TEST_GAME", game_);
    auto expanded = [this](std::wstring text) {
        for (auto [mark, place] : {std::pair<std::wstring, std::wstring>{L"{game}", game_},
                                   {L"{parent}", root_.path()},
                                   {L"{exe}", exe_},
                                   {L"{mapped}", L"N:"}}) {
            for (size_t at; (at = text.find(mark)) != std::wstring::npos;)
                text.replace(at, mark.size(), place);
        }
        return text;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::wstring> named; // in the box; none when the game goes
    } cases[] = {
        {"a sister game of the game's own publisher",
         {{UninstallList::Machine64,
           {{L"InstallLocation", L"{game}\\Sister"}, {L"Publisher", L"示例 Studio"}, {L"DisplayName", L"姊妹游戏"}}}},
         {L"姊妹游戏"}},
        {"another game installed straight into the game folder",
         {{UninstallList::Machine32,
           {{L"InstallLocation", L"{game}"},
            {L"UninstallString", L"MsiExec.exe /X{12345678-1234-1234-1234-123456789012}"},
            {L"DisplayName", L"同目录游戏"}}}},
         {L"同目录游戏"}},
        {"an uninstaller that rundll32 starts",
         {{UninstallList::User,
           {{L"UninstallString", L"rundll32.exe \"{game}\\Tool\\tool.dll\",Uninstall"}, {L"DisplayName", L"Dll"}}}},
         {L"Dll"}},
        {"an uninstaller that is a batch file",
         {{UninstallList::Machine32, {{L"UninstallString", L"{game}\\Tool\\uninstall.bat /q"}}}},
         {L"Tool"}},
        {"an environment reference in a plain string",
         {{UninstallList::Machine64,
           {{L"InstallLocation", L"%UNINSTALLER_TEST_GAME%\\Tool"}, {L"DisplayName", L"Referenced"}}}},
         {L"Referenced"}},
        {"an icon on a drive letter mapped onto the game folder's parent",
         {{UninstallList::User, {{L"DisplayIcon", L"{mapped}\\Games\\Tool\\tool.exe,0"}, {L"DisplayName", L"Icon"}}}},
         {L"Icon"}},
        {"one program listed in both views and the user's list",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{game}\\Tool"}, {L"DisplayName", L"三处"}}},
          {UninstallList::Machine64, {{L"InstallLocation", L"{game}\\Tool"}, {L"DisplayName", L"三处"}}},
          {UninstallList::User, {{L"InstallLocation", L"{game}\\Tool"}, {L"DisplayName", L"三处"}}}},
         {L"三处"}},
        {"a second entry of the game, its uninstaller in quotes",
         {{UninstallList::Machine64, {{L"UninstallString", L"\"{exe}\""}, {L"InstallLocation", L"{game}"}}}},
         {}},
        {"the launcher's entry, which runs the uninstaller with an argument",
         {{UninstallList::Machine32,
           {{L"UninstallString", L"\"{exe}\" /launcher"},
            {L"InstallLocation", L"{game}\\launcher"},
            {L"DisplayIcon", L"{game}\\launcher\\登陆器.exe,0"},
            {L"DisplayName", L"登陆器"}}}},
         {}},
        {"a program beside the game whose folder's name begins with the game folder's",
         {{UninstallList::User,
           {{L"InstallLocation", L"{parent}\\Games Tools"},
            {L"UninstallString", L"{parent}\\Games Tools\\tool.exe /uninstall"}}}},
         {}},
        {"an install location with a stray quotation mark",
         {{UninstallList::Machine32, {{L"InstallLocation", L"{game}\\launcher\""}, {L"DisplayName", L"Stray"}}}},
         {}},
    };
    MakeFolders(root_ / L"Games Tools");
    WriteTextFile(root_ / L"Games Tools\\tool.exe", "a program beside the game");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!PathExists(game_))
            Install();
        MakeFolders(game_ + L"\\Sister");
        MakeFolders(game_ + L"\\Tool");
        for (const wchar_t* file : {L"tool.dll", L"uninstall.bat", L"tool.exe"})
            WriteTextFile(game_ + L"\\Tool\\" + file, "another program");
        std::vector<std::unique_ptr<TestUninstallEntry>> entries;
        for (const Entry& entry : c.entries) {
            entries.push_back(std::make_unique<TestUninstallEntry>(entry.list));
            for (const Value& value : entry.values)
                entries.back()->SetString(value.name, expanded(value.text));
        }
        auto before = SnapshotTree(game_);

        if (!c.named.empty()) {
            RunConfirmed(exe_, Listing(kOtherProgramsFirst, c.named, c.named.size()), SelfRemoval::NotLaunched);
            ExpectUntouched(before);
        } else {
            RunConfirmed(exe_, kDoneText, SelfRemoval::Launched);
            EXPECT_FALSE(PathExists(game_));
            EXPECT_FALSE(entry_->Exists());
            EXPECT_FALSE(PathExists(root_ / L"local.ini"));
        }
        EXPECT_EQ(ReadTextFile(root_ / L"Games Tools\\tool.exe"), "a program beside the game");
    }
}

// Installers and updaters add and remove entries while the look reads the
// lists: every entry that is there all along is seen, in every run.
TEST_F(StartChecksE2E, AnotherProgramIsSeenWhileOthersAddAndRemoveEntries)
{
    MakeFolders(game_ + L"\\Other Game");
    TestUninstallEntry other(UninstallList::User);
    other.SetString(L"InstallLocation", game_ + L"\\Other Game");
    other.SetString(L"DisplayName", L"另一个游戏");
    auto before = SnapshotTree(game_);
    RegistryChurn churn(40);
    ASSERT_TRUE(churn.churning());
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        RunConfirmed(exe_, Listing(kOtherProgramsFirst, {L"另一个游戏"}, 1), SelfRemoval::NotLaunched);
        ExpectUntouched(before);
    }
}

// The other programs are asked about first: a folder that holds one is
// refused before any running program is named, and the program runs on.
TEST_F(StartChecksE2E, AnotherInstalledProgramIsRefusedBeforeRunningProgramsAreAsked)
{
    StartProgramAt(L"Other Game");
    TestUninstallEntry other(UninstallList::Machine32);
    other.SetString(L"InstallLocation", game_ + L"\\Other Game");
    other.SetString(L"DisplayName", L"另一个游戏");
    auto before = SnapshotTree(game_);

    RunConfirmed(exe_, Listing(kOtherProgramsFirst, {L"另一个游戏"}, 1), SelfRemoval::NotLaunched);

    ExpectUntouched(before);
}

// A registry link in the game's entry goes as a link: the key it leads to,
// outside the entry, keeps everything in it.
TEST_F(StartChecksE2E, ALinkInTheEntryGoesAndTheKeyItLeadsToStays)
{
    ScratchKey elsewhere;
    elsewhere.AddSubkey(L"inside");
    entry_->AddLink(L"Settings", elsewhere.NativePath());

    RunConfirmed(exe_, kDoneText, SelfRemoval::Launched);

    EXPECT_FALSE(PathExists(game_));
    EXPECT_FALSE(entry_->Exists());
    EXPECT_TRUE(elsewhere.Exists(L"inside"));
}

// Every file went but the entry could not: the box says so, the uninstaller
// stays for another run, and no file is blamed.
TEST_F(StartChecksE2E, AnEntryThatStaysIsSaidToStayWhenEveryFileWent)
{
    entry_->AddSubkeyNoNameReaches(L"Hidden");

    RunConfirmed(exe_, kEntryStayedText, SelfRemoval::NotLaunched);

    EXPECT_EQ(NamesIn(game_), std::vector<std::string>{"uninstall.exe"});
    EXPECT_TRUE(entry_->Exists());
}

TEST_F(StartChecksE2E, CancelOrClosingTheRunningBoxLeavesEverything)
{
    // With the file name this path is 79 characters long, and the box is expected to show 60: the
    // first 20, three dots and the last 37.
    const std::wstring longFolder = L"tools\\a folder with a rather long name\\and another one below it";
    struct Case {
        const char* what;
        std::vector<std::wstring> running; // where programs run from, in the game folder
        // A set, because the order in which running programs are found is not fixed: with four
        // running, any three of them may be named.
        std::set<std::wstring> namedAmong; // what the box may name of them
        bool close;                        // closes the box instead of pressing Cancel
    } cases[] = {
        {"one under a long path, cancelled",
         {longFolder},
         {L"tools\\a folder with ... another one below it\\file_holder.exe"},
         false},
        {"four, the box closed",
         {L"bin", L"", L"launcher", L"save games"},
         {L"bin\\file_holder.exe", L"file_holder.exe", L"launcher\\file_holder.exe", L"save games\\file_holder.exe"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::wstring& folder : c.running)
            StartProgramAt(folder);
        auto before = SnapshotTree(game_);
        UninstallerProcess process(exe_);
        HWND box = ConfirmAndWaitForBox(process);
        ASSERT_NE(box, nullptr);

        std::vector<std::wstring> lines = LinesOf(MessageBoxText(box));
        size_t named = std::min<size_t>(c.running.size(), 3);
        // One program gives 3 + 1 = 4 lines; four give 3 + 3 + 1 = 7. This has to be fatal, since
        // the iterators below would run past the end of a shorter list.
        ASSERT_EQ(lines.size(), 3 + named + (c.running.size() > 3 ? 1 : 0)) << Utf8(MessageBoxText(box));
        EXPECT_EQ(Utf8(lines[0] + L"\n" + lines[1] + L"\n" + lines[2]), Utf8(kRunningFirst));
        // Repeated names collapse in the set, so its size shows whether a program was listed
        // twice.
        std::set<std::wstring> shown(lines.begin() + 3, lines.begin() + 3 + named);
        EXPECT_EQ(shown.size(), named) << "each program once";
        for (const std::wstring& path : shown)
            EXPECT_EQ(c.namedAmong.count(path), 1u) << Utf8(path);
        if (c.running.size() > 3) {
            EXPECT_EQ(Utf8(lines.back()), Utf8(L"等 " + std::to_wstring(c.running.size()) + L" 个程序"));
        }
        ExpectRunningBoxButtons(box);
        if (c.close)
            PostMessageW(box, WM_CLOSE, 0, 0);
        else
            PressButton(box, IDCANCEL);

        // Starts at 1 so that the 0 checked below has to come from the process.
        DWORD exitCode = 1;
        ASSERT_TRUE(process.WaitForExit(kProgramEndsWithinMs, &exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_TRUE(process.StartedNoProcess());
        ExpectUntouched(before);
        // The next case expects an exact number of running programs, so this case's must not be
        // left among them. Their copied files remain, and the next snapshot includes them.
        holders_.clear();
    }
}

TEST_F(StartChecksE2E, TryAgainAsksAgainWhileItRunsAndGoesOnOnceItHasEnded)
{
    FileHolder& program = StartProgramAt(L"bin");
    const std::wstring text = Listing(kRunningFirst, {L"bin\\file_holder.exe"}, 1);
    UninstallerProcess process(exe_);
    HWND box = ConfirmAndWaitForBox(process);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Utf8(MessageBoxText(box)), Utf8(text));
    PressButton(box, IDTRYAGAIN);

    HWND again = process.WaitForMessageBox(20000, box);
    ASSERT_NE(again, nullptr) << "it still runs: the box comes back";
    EXPECT_EQ(Utf8(MessageBoxText(again)), Utf8(text));
    ExpectRunningBoxButtons(again);
    program.Release();
    PressButton(again, IDTRYAGAIN);

    HWND done = process.WaitForMessageBox(60000, again);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(Utf8(MessageBoxText(done)), Utf8(kDoneText));
    PressButton(done, IDOK);
    DWORD exitCode = 1;
    ASSERT_TRUE(process.WaitForExit(kProgramEndsWithinMs, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(process.WaitForEveryProcessItStarted(30000));
    EXPECT_FALSE(PathExists(game_));
    EXPECT_FALSE(entry_->Exists());
    EXPECT_FALSE(PathExists(root_ / L"local.ini"));
}

TEST_F(StartChecksE2E, ContinueDeletesTheRestAndNamesTheProgramThatStayed)
{
    StartProgramAt(L"bin");
    UninstallerProcess process(exe_);
    HWND box = ConfirmAndWaitForBox(process);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Utf8(MessageBoxText(box)), Utf8(Listing(kRunningFirst, {L"bin\\file_holder.exe"}, 1)));
    PressButton(box, IDCONTINUE);

    HWND incomplete = process.WaitForMessageBox(60000, box);
    ASSERT_NE(incomplete, nullptr);
    EXPECT_EQ(Utf8(MessageBoxText(incomplete)), Utf8(IncompleteTextNaming({L"bin\\file_holder.exe"}, 1)));
    PressButton(incomplete, IDOK);
    DWORD exitCode = 1;
    ASSERT_TRUE(process.WaitForExit(kProgramEndsWithinMs, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(process.StartedNoProcess());
    EXPECT_EQ(NamesIn(game_), (std::vector<std::string>{"bin/", "bin/file_holder.exe", "uninstall.exe"}));
    EXPECT_TRUE(entry_->Exists());
}

} // namespace
