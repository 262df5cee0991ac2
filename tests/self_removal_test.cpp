#include "app/self_removal.h"

#include <gtest/gtest.h>

#include <winternl.h>

#include <atomic>
#include <cwchar>
#include <functional>

#include "support/import_slots.h"
#include "support/program_in_job.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "uninstall/emptied_folder.h"
#include "uninstall/install_folder.h"
#include "uninstall/protected_folders.h"
#include "uninstall/nt_files.h"

namespace {

// A copy of the probe in folder, which is made if needed.
std::wstring CopyProbeInto(const std::wstring& folder)
{
    MakeFolders(folder);
    std::wstring exe = CopyProgramInto(folder, L"self_removal_probe.exe");
    EXPECT_FALSE(exe.empty()) << "no probe copied into " << Utf8(folder);
    return exe;
}

// The probe started by run must end, with exit code 0.
void ExpectEndsWithZero(const ProgramInJob& run)
{
    ASSERT_TRUE(run.started());
    DWORD exitCode = 1;
    ASSERT_TRUE(run.WaitForExit(kProgramEndsWithinMs, &exitCode)) << "the probe did not end";
    EXPECT_EQ(exitCode, 0u);
}

std::wstring EnvironmentVariable(const wchar_t* name)
{
    wchar_t value[1024] = {};
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length < 1024 ? std::wstring(value) : std::wstring();
}

// This process's environment with COMSPEC replaced by comspec.
std::wstring EnvironmentWithComspec(const std::wstring& comspec)
{
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
        if (_wcsnicmp(entry, L"COMSPEC=", 8) != 0)
            block.append(entry, std::wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(strings);
    block.append(L"COMSPEC=").append(comspec).append(1, L'\0');
    block.append(1, L'\0');
    return block;
}

// The command after the exit, launched as the uninstaller launches it for an
// executable waiting at waiting once folderGone has gone (by a probe, whose
// exit it waits for), and run on the real interpreter to its end.
void RunTheLastCommand(const std::wstring& waiting, const std::wstring& folderGone)
{
    ProgramInJob run(ExecutableFolder() + L"\\self_removal_probe.exe",
                     L"command \"" + waiting + L"\" \"" + folderGone + L"\"", ExecutableFolder());
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithZero(run));
    ASSERT_TRUE(run.WaitForEveryProcessItStarted(30000));
}

// Where the executable waits under Wine's rules, once its folder is gone.
std::wstring WindowsTemp()
{
    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Temp";
}

// What a file is, to know it again under another name.
FileIdentity IdentityAt(const std::wstring& path)
{
    FileIdentity identity{};
    OwnedHandle file = OpenByPath(path, FILE_READ_ATTRIBUTES);
    EXPECT_TRUE(file && PlatformEntryPolicy().identityOf(file.get(), &identity)) << Utf8(path);
    return identity;
}

// The executable called name that was identity, where it was left waiting in
// the Windows temp folder: nowhere once the command after its exit has run.
// Removed, so that no test leaves it there.
std::vector<std::wstring> TakeWaiting(const std::wstring& name, const FileIdentity& identity)
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((WindowsTemp() + L"\\" + name + L".*.removing").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        std::wstring path = WindowsTemp() + L"\\" + entry.cFileName;
        OwnedHandle waiting = OpenByPath(path, FILE_READ_ATTRIBUTES);
        FileIdentity now{};
        if (waiting && PlatformEntryPolicy().identityOf(waiting.get(), &now) && now == identity) {
            waiting.Close();
            found.push_back(entry.cFileName);
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

// The command on the real interpreter, in the form the platform's rules give it,
// whatever has taken the waiting executable's name meanwhile: a pattern that
// matches files, which it does not force.
TEST(SelfRemovalCommand, DeletesTheWaitingFileAndNothingItsNameMayHaveBecome)
{
    enum Kind { kTheFile, kFolderLink, kFolder, kReadOnlyFile };
    struct Case {
        const char* what;
        Kind kind;
        bool goes;
    } cases[] = {
        {"the executable itself", kTheFile, true},
        {"a link to a folder outside", kFolderLink, false},
        {"a folder holding files", kFolder, false},
        {"a read-only file, such as another name of one", kReadOnlyFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder room;
        TempFolder outside;
        MakeFolders(outside / L"sub");
        WriteTextFile(outside / L"keep.txt", "keep");
        WriteTextFile(outside / L"sub\\more.txt", "more");
        const auto outsideBefore = SnapshotTree(outside.path());
        std::wstring waiting = room / L"uninstall.exe.3-4.removing";
        switch (c.kind) {
        case kTheFile:
            WriteTextFile(waiting, "exe");
            break;
        case kFolderLink:
            MakeFolderLink(waiting, outside.path());
            break;
        case kFolder:
            MakeFolders(waiting);
            WriteTextFile(waiting + L"\\inside.txt", "inside");
            break;
        case kReadOnlyFile:
            WriteTextFile(waiting, "read-only");
            ASSERT_TRUE(SetFileAttributesW(waiting.c_str(), FILE_ATTRIBUTE_READONLY));
            break;
        }
        const auto roomBefore = SnapshotTree(room.path());
        ASSERT_NO_FATAL_FAILURE(RunTheLastCommand(waiting, room / L"game"));
        EXPECT_EQ(SnapshotTree(outside.path()), outsideBefore);
        EXPECT_EQ(!PathExists(waiting), c.goes);
        if (!c.goes) {
            EXPECT_EQ(SnapshotTree(room.path()), roomBefore);
        }
        if (c.kind == kReadOnlyFile) {
            EXPECT_TRUE(GetFileAttributesW(waiting.c_str()) & FILE_ATTRIBUTE_READONLY);
            SetFileAttributesW(waiting.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

// What may be handed on: only a folder that holds nothing but the
// executable, and only when the name the command is handed is read as it is.
TEST(EmptiedFolder, GoesOnlyWhenNothingButTheExecutableIsLeftAndItsNameIsReadAsItIs)
{
    TempFolder temp;
    TempFolder linkTarget;
    WriteTextFile(linkTarget / L"keep.txt", "keep");
    WriteTextFile(linkTarget / L"uninstall.exe", "a namesake");
    struct Case {
        const wchar_t* folder;
        const wchar_t* executable;
        const wchar_t* file; // left in it besides the executable; none when null
        const wchar_t* folderLeft;
        bool link; // a folder link left in it
        bool goes;
    } cases[] = {
        {L"game", L"uninstall.exe", nullptr, nullptr, false, true},
        {L"Program Files (x86) 游戏", L"uninstall.exe", nullptr, nullptr, false, true},
        // the command names only where the executable waits, never the folder
        {L"%USERNAME%x", L"uninstall.exe", nullptr, nullptr, false, true},
        {L"100%", L"uninstall.exe", nullptr, nullptr, false, true},
        // the interpreter expands % even between quotation marks
        {L"game %", L"un%PATH%.exe", nullptr, nullptr, false, false},
        // with delayed expansion off, ! is only a character
        {L"Demo!", L"un!PATH!.exe", nullptr, nullptr, false, true},
        // anything left keeps it
        {L"a save left", L"uninstall.exe", L"slot 1.sav", nullptr, false, false},
        {L"an empty folder left", L"uninstall.exe", nullptr, L"logs", false, false},
        {L"a folder link left", L"uninstall.exe", nullptr, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.folder));
        std::wstring folder = temp / c.folder;
        MakeFolders(folder);
        WriteTextFile(folder + L"\\" + c.executable, "exe");
        InstallFolder held;
        ASSERT_TRUE(OpenInstallFolder(folder + L"\\" + c.executable, PlatformEntryPolicy(), &held));
        if (c.file)
            WriteTextFile(folder + L"\\" + c.file, "left");
        if (c.folderLeft)
            MakeFolders(folder + L"\\" + c.folderLeft);
        if (c.link)
            MakeFolderLink(folder + L"\\shared", linkTarget.path());
        FolderRemoval removal = RemoveEmptiedFolder(held, ProtectedFolderChains(*held.policy));
        EXPECT_EQ(removal, c.goes ? FolderRemoval::Removed : FolderRemoval::Kept);
        EXPECT_EQ(PathExists(folder), !c.goes);
        if (c.goes)
            EXPECT_TRUE(DeleteFileW(held.waitingExecutable.c_str()));
        else
            EXPECT_EQ(ReadTextFile(folder + L"\\" + c.executable), "exe");
    }
    InstallFolder never;
    never.policy = &PlatformEntryPolicy();
    EXPECT_EQ(RemoveEmptiedFolder(never, ProtectedFolderChains(*never.policy)), FolderRemoval::Kept)
        << "a folder that was never held";
    std::wstring notepad;
    {
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        notepad = std::wstring(windows) + L"\\notepad.exe";
    }
    InstallFolder windowsFolder;
    ASSERT_TRUE(OpenInstallFolder(notepad, PlatformEntryPolicy(), &windowsFolder)) << Utf8(notepad);
    EXPECT_EQ(RemoveEmptiedFolder(windowsFolder, ProtectedFolderChains(*windowsFolder.policy)), FolderRemoval::Kept)
        << "the Windows folder";
    EXPECT_TRUE(PathExists(notepad));
    EXPECT_EQ(ReadTextFile(linkTarget / L"keep.txt"), "keep");
}

struct LaunchCase {
    const char* name;
    const wchar_t* folderName;
    bool comspecElsewhere; // COMSPEC names a program of the test's
};

void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class SelfRemovalLaunch : public testing::TestWithParam<LaunchCase> {};

TEST_P(SelfRemovalLaunch, RemovesTheFolderHoldingTheRunningExeAndNothingBeside)
{
    const LaunchCase& c = GetParam();
    TempFolder temp;
    std::wstring folder = temp / c.folderName;
    std::wstring probe = CopyProbeInto(folder);
    const FileIdentity identity = IdentityAt(probe);
    WriteTextFile(temp / L"beside.txt", "beside");
    // What the interpreter would be handed, had the name gone through it unguarded.
    std::wstring user = EnvironmentVariable(L"USERNAME");
    ASSERT_FALSE(user.empty());
    MakeFolders(temp / (user + L"x"));
    WriteTextFile(temp / (user + L"x\\keep.txt"), "keep");
    std::wstring standIn;
    if (c.comspecElsewhere) {
        MakeFolders(temp / L"tools");
        standIn = CopyProgramInto(temp / L"tools", L"planted_interpreter.exe");
        ASSERT_FALSE(standIn.empty());
    }
    const auto before = SnapshotTree(temp.path());

    std::wstring environment = EnvironmentWithComspec(standIn);
    ProgramInJob run(probe, L"", temp.path(), c.comspecElsewhere ? &environment : nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithZero(run));

    // The interpreter deletes the executable a second or so after the probe ended.
    ASSERT_TRUE(run.WaitForEveryProcessItStarted(30000));
    EXPECT_FALSE(PathExists(folder)) << Utf8(folder) << " still holds " << SnapshotTree(folder).size() << " items";
    EXPECT_EQ(TakeWaiting(L"self_removal_probe.exe", identity), std::vector<std::wstring>())
        << "the executable is gone too";
    auto expected = before;
    const std::string gone = Utf8(c.folderName) + "/";
    for (auto entry = expected.begin(); entry != expected.end();)
        entry = entry->first.compare(0, gone.size(), gone) == 0 ? expected.erase(entry) : std::next(entry);
    EXPECT_EQ(SnapshotTree(temp.path()), expected) << "nothing but the folder went, and the stand-in never ran";
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfRemovalLaunch,
                         testing::Values(LaunchCase{"OwnFolder", L"Demo", false},
                                         LaunchCase{"ComspecNamesAnotherProgram", L"Demo", true},
                                         LaunchCase{"BlanksParenthesesAndChinese", L"Program Files (x86) 游戏", false},
                                         LaunchCase{"ExclamationMarks", L"Demo!PATH!", false},
                                         LaunchCase{"PercentSigns", L"%USERNAME%x", false}),
                         [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST(SelfRemovalLaunchSkipped, FolderHoldingALinkStaysAndTheLinkTargetKeepsItsFiles)
{
    TempFolder temp;
    TempFolder linkTarget;
    MakeFolders(linkTarget / L"sub");
    WriteTextFile(linkTarget / L"keep.txt", "keep");
    WriteTextFile(linkTarget / L"sub\\more.txt", "more");
    std::map<std::string, std::string> targetBefore = SnapshotTree(linkTarget.path());
    std::wstring probe = CopyProbeInto(temp / L"game");
    MakeFolderLink(temp / L"game\\shared", linkTarget.path());

    ProgramInJob run(probe, L"", temp.path());
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithZero(run));
    EXPECT_TRUE(run.StartedNoProcess()) << "no removal may follow";

    EXPECT_EQ(SnapshotTree(linkTarget.path()), targetBefore);
    EXPECT_TRUE(PathExists(probe)) << "it keeps its own name";
}

// The moment the executable has left its folder: a hook on the product's own
// rename calls, which runs what a hostile process would do there, once.
std::atomic<void*> g_nextSetInformation{nullptr};
std::function<void()> g_onceMovedOut; // the test thread's, while its fixture lives

NTSTATUS NTAPI PlantingSetInformation(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                      FILE_INFORMATION_CLASS kind)
{
    using Call = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    NTSTATUS status = reinterpret_cast<Call>(g_nextSetInformation.load())(file, io, information, length, kind);
    if (kind == FileRenameInformation && status >= 0 && g_onceMovedOut) {
        std::function<void()> plant;
        plant.swap(g_onceMovedOut);
        plant();
    }
    return status;
}

// A hostile process changes the tree in or above the game folder, through
// the Unix side as Wine allows, at the two moments the last step is open to
// it: the instant the executable has left the folder, and before the command
// runs after the exit. The last step then runs on the real interpreter.
// Whatever was done, nothing outside the game folder changes, and the folder
// and the executable go or stay.
class SelfRemovalUnderAttack : public testing::Test {
protected:
    SelfRemovalUnderAttack()
        : hook_("ntdll.dll", "NtSetInformationFile", reinterpret_cast<void*>(PlantingSetInformation),
                &g_nextSetInformation)
    {
    }
    ~SelfRemovalUnderAttack() override { g_onceMovedOut = nullptr; }

    ImportSlotHook hook_;
};

TEST_F(SelfRemovalUnderAttack, NothingPlantedInOrAboveTheFolderAimsTheLastStep)
{
    ASSERT_TRUE(hook_.active());
    enum When { kAsItLeaves, kBeforeTheCommand };
    struct Case {
        const char* what;
        When when;
        // sh, with $G the game folder, $E the executable's path there, $O
        // outside, $T a target, and $B the waiting executable's name beside $G
        const char* plant;
    } cases[] = {
        {"a folder link in the executable's place", kAsItLeaves, "ln -s \"$O\" \"$E\""},
        {"a file link in the executable's place", kAsItLeaves, "ln -s \"$O/normal.txt\" \"$E\""},
        {"a file of the executable's name", kAsItLeaves, "echo planted > \"$E\""},
        {"the folder renamed away and a link in its place, to a folder of links by the executable's name", kAsItLeaves,
         "mv \"$G\" \"$G.moved\" && ln -s \"$T\" \"$G\""},
        {"the folder swapped for a link to an empty folder outside", kAsItLeaves,
         "mv \"$G\" \"$G.moved\" && ln -s \"$O/empty\" \"$G\""},
        {"a link to outside in the folder's place once it has gone", kBeforeTheCommand, "ln -s \"$O\" \"$G\""},
        {"the folder made anew, with links by the executable's name", kBeforeTheCommand,
         "mkdir \"$G\" && ln -s \"$O/normal.txt\" \"$E\" && ln -s \"$O\" \"$G/uninstall.exe.removing\""},
        {"a file link by the waiting executable's name beside the folder", kBeforeTheCommand,
         "ln -sf \"$O/normal.txt\" \"$B\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        TempFolder outside;
        MakeFolders(outside / L"empty");
        MakeFolders(outside / L"sub");
        WriteTextFile(outside / L"normal.txt", "normal");
        WriteTextFile(outside / L"read-only.txt", "read-only");
        WriteTextFile(outside / L"hidden.txt", "hidden");
        WriteTextFile(outside / L"sub\\deep.txt", "deep");
        ASSERT_TRUE(SetFileAttributesW((outside / L"read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(SetFileAttributesW((outside / L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
        TempFolder target;
        MakeFileLink(target / L"uninstall.exe", outside / L"normal.txt");
        MakeFolderLink(target / L"planted", outside.path());
        const auto outsideBefore = SnapshotTree(outside.path());
        std::wstring game = temp / L"game";
        MakeFolders(game);
        WriteTextFile(game + L"\\uninstall.exe", "exe");
        InstallFolder held;
        ASSERT_TRUE(OpenInstallFolder(game + L"\\uninstall.exe", WineEntryPolicy(), &held));
        const FileIdentity identity = IdentityAt(game + L"\\uninstall.exe");
        const std::vector<std::string> planter = {"/usr/bin/env", "G=" + UnixPath(game),
                                                  "E=" + UnixPath(game + L"\\uninstall.exe"),
                                                  "O=" + UnixPath(outside.path()), "T=" + UnixPath(target.path())};
        auto plant = [&] {
            std::string waiting = Utf8(held.waitingExecutable.substr(held.waitingExecutable.rfind(L'\\') + 1));
            std::vector<std::string> argv = planter;
            argv.insert(argv.end(), {"B=" + UnixPath(temp.path()) + "/" + waiting, "/bin/sh", "-c",
                                     std::string(c.plant) + " || echo the planting failed >&2"});
            RunUnixProgram(argv);
        };
        if (c.when == kAsItLeaves)
            g_onceMovedOut = plant;

        FolderRemoval removal = RemoveEmptiedFolder(held, ProtectedFolderChains(*held.policy));
        EXPECT_FALSE(g_onceMovedOut) << "the executable never left";
        g_onceMovedOut = nullptr;
        if (c.when == kBeforeTheCommand) {
            ASSERT_EQ(removal, FolderRemoval::Removed);
            plant();
        }
        if (removal == FolderRemoval::Removed) {
            ASSERT_NO_FATAL_FAILURE(RunTheLastCommand(held.waitingExecutable, held.path));
            EXPECT_FALSE(PathExists(held.waitingExecutable)) << "the executable went";
        }

        EXPECT_EQ(SnapshotTree(outside.path()), outsideBefore);
        EXPECT_TRUE(GetFileAttributesW((outside / L"read-only.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
        EXPECT_TRUE(GetFileAttributesW((outside / L"hidden.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
        EXPECT_TRUE(PathExists(outside / L"empty")) << "an empty folder outside stays";
        EXPECT_EQ(NamesIn(target.path()), (std::vector<std::string>{"planted/", "uninstall.exe"}));
        if (removal == FolderRemoval::Stayed) {
            // Back in its folder, or, where its name was taken, still waiting.
            bool back = ReadTextFile(game + L"\\uninstall.exe") == "exe";
            bool stillWaiting = !TakeWaiting(L"uninstall.exe", identity).empty();
            EXPECT_NE(back, stillWaiting);
        }
    }
}

} // namespace
