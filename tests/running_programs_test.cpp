#include "uninstall/running_programs.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "support/file_holder_process.h"
#include "support/import_slots.h"
#include "support/test_support.h"
#include "uninstall/install_folder.h"

namespace {

// The program that ends once the system's listing of processes has named it.
FileHolder* g_endsOnceListed = nullptr;
std::atomic<void*> g_realFirst{nullptr};
std::atomic<void*> g_realNext{nullptr};

using ListingCall = BOOL(WINAPI*)(HANDLE, LPPROCESSENTRY32W);

BOOL ListThenEnd(std::atomic<void*>& real, HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    BOOL listed = reinterpret_cast<ListingCall>(real.load())(snapshot, entry);
    if (listed && g_endsOnceListed && entry->th32ProcessID == g_endsOnceListed->id())
        g_endsOnceListed->Release(); // returns once it has ended
    return listed;
}

BOOL WINAPI ListFirstThenEnd(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return ListThenEnd(g_realFirst, snapshot, entry);
}
BOOL WINAPI ListNextThenEnd(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return ListThenEnd(g_realNext, snapshot, entry);
}

// While one lives, holder's program ends right after the product's listing
// of processes names it, before the product asks it anything.
class EndsOnceListed {
public:
    explicit EndsOnceListed(FileHolder& holder)
        : first_("kernel32.dll", "Process32FirstW", reinterpret_cast<void*>(ListFirstThenEnd), &g_realFirst),
          next_("kernel32.dll", "Process32NextW", reinterpret_cast<void*>(ListNextThenEnd), &g_realNext)
    {
        EXPECT_TRUE(first_.active() && next_.active());
        g_endsOnceListed = &holder;
    }
    ~EndsOnceListed() { g_endsOnceListed = nullptr; }
    EndsOnceListed(const EndsOnceListed&) = delete;
    EndsOnceListed& operator=(const EndsOnceListed&) = delete;

private:
    ImportSlotHook first_;
    ImportSlotHook next_;
};

// A game folder held as the uninstaller holds its own, and programs started
// from copies of file_holder.exe inside it or beside it, each holding a file
// of the test's folder outside the game.
class RunningProgramsTest : public testing::Test {
protected:
    void SetUp() override
    {
        game_ = root_ / L"Game";
        MakeFolders(game_ + L"\\bin\\tools");
        MakeFolders(root_ / L"Elsewhere");
        WriteTextFile(game_ + L"\\uninstall.exe", "the uninstaller");
        WriteTextFile(root_ / L"outside.dat", "held");
        WriteTextFile(game_ + L"\\inside.dat", "held");
        MakeFolderLink(root_ / L"link", game_ + L"\\bin");
        ASSERT_TRUE(OpenInstallFolder(game_ + L"\\uninstall.exe", PlatformEntryPolicy(), &held_));
    }

    // A copy of file_holder.exe in folder (beneath the test's folder), started
    // through spelling (the copy's path unless given), holding file.
    FileHolder& Start(const std::wstring& folder, const std::wstring& file, const std::wstring& spelling = L"")
    {
        std::wstring copy = CopyProgramInto(folder, L"file_holder.exe");
        EXPECT_FALSE(copy.empty());
        holders_.push_back(std::make_unique<FileHolder>(file, spelling.empty() ? copy : spelling));
        EXPECT_TRUE(holders_.back()->holding()) << Utf8(copy);
        return *holders_.back();
    }

    std::vector<std::string> Running() const
    {
        std::vector<std::string> running;
        for (const std::wstring& path : FindProgramsRunningFrom(held_))
            running.push_back(Utf8(path));
        return running;
    }

    TempFolder root_;
    std::wstring game_;
    InstallFolder held_;
    std::vector<std::unique_ptr<FileHolder>> holders_;
};

TEST_F(RunningProgramsTest, NamesWhatRunsFromTheGameFolderByItsPathThere)
{
    struct Case {
        const char* what;
        const wchar_t* folder;   // where the copy lies, beneath the test's folder
        const wchar_t* spelling; // how it is started, when not by its path
        std::vector<std::string> running;
    } cases[] = {
        {"in a subfolder", L"Game\\bin\\tools", nullptr, {"bin\\tools\\file_holder.exe"}},
        {"in the game folder itself", L"Game", nullptr, {"file_holder.exe"}},
        {"started through a folder link to a subfolder",
         L"Game\\bin",
         L"link\\file_holder.exe",
         {"bin\\file_holder.exe"}},
        {"outside the game folder", L"Elsewhere", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileHolder& holder =
            Start(root_ / c.folder, root_ / L"outside.dat", c.spelling ? root_ / c.spelling : std::wstring());
        EXPECT_EQ(Running(), c.running);
        holder.Release();
        EXPECT_EQ(Running(), std::vector<std::string>()) << "once it has ended";
        holders_.clear();
    }
}

// Listed while it ran, ended before it was asked where it runs from: another
// process still holds its handle, so the system keeps it, but it runs no more.
TEST_F(RunningProgramsTest, AProgramThatEndedAfterTheListingIsNotNamed)
{
    FileHolder& holder = Start(game_ + L"\\bin", root_ / L"outside.dat");
    OwnedHandle kept(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, holder.id()));
    ASSERT_TRUE(kept);
    std::vector<std::string> running;
    {
        EndsOnceListed ending(holder);
        running = Running();
    }
    EXPECT_EQ(WaitForSingleObject(kept.get(), 0), WAIT_OBJECT_0) << "it ended while the look ran";
    EXPECT_EQ(running, std::vector<std::string>());
}

TEST_F(RunningProgramsTest, AProgramFromElsewhereHoldingAGameFileIsNotNamed)
{
    FileHolder holder(game_ + L"\\inside.dat");
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(Running(), std::vector<std::string>());
}

TEST_F(RunningProgramsTest, NamesEveryOneOfThem)
{
    Start(game_ + L"\\bin", root_ / L"outside.dat");
    Start(game_ + L"\\bin\\tools", root_ / L"outside.dat");
    Start(game_, root_ / L"outside.dat");
    std::vector<std::string> running = Running();
    std::sort(running.begin(), running.end());
    EXPECT_EQ(running,
              (std::vector<std::string>{"bin\\file_holder.exe", "bin\\tools\\file_holder.exe", "file_holder.exe"}));
}

} // namespace
