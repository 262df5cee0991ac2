#include "uninstall/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "support/import_slots.h"
#include "support/test_support.h"
#include "support/windows_links.h"
#include "support/by_path.h"
#include "uninstall/folder_entry.h"
#include "uninstall/nt_files.h"

namespace {

using Lines = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

bool DeleteTreeInside(const TempFolder& owner, const std::wstring& given, const FilePathCallback& callback)
{
    return IsInside(owner, given) && DeleteTree(given, callback);
}

// The deletion of what lies beneath folder, through a handle opened here, as
// the uninstaller holds its own folder; the folder itself stays.
DeletionReport DeleteBeneathInside(const TempFolder& owner, const std::wstring& folder,
                                   const FilePathCallback& callback, const KeptFile* keptFile = nullptr)
{
    if (!IsInside(owner, folder))
        return DeletionReport{};
    return DeleteBeneath(folder, callback, PlatformEntryPolicy(), keptFile);
}

FilePathCallback Recorder(Lines& paths)
{
    return [&paths](const std::wstring& path) { paths.push_back(Utf8(path)); };
}

// Entries relative to root: a name ending in a backslash is a folder; a file
// holds its own relative name.
void MakeTree(const std::wstring& root, const std::vector<std::wstring>& entries)
{
    MakeFolders(root);
    for (const std::wstring& entry : entries) {
        std::wstring path = root + L"\\" + entry;
        if (entry.back() == L'\\') {
            MakeFolders(path.substr(0, path.size() - 1));
            continue;
        }
        size_t separator = path.rfind(L'\\');
        MakeFolders(path.substr(0, separator));
        WriteTextFile(path, Utf8(entry));
    }
}

Lines Sorted(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A file or folder held open by another program: sharing names what that
// program lets others do meanwhile.
class HeldOpen {
public:
    HeldOpen(const std::wstring& path, DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr))
    {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "cannot open " << Utf8(path);
    }
    ~HeldOpen()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    HANDLE handle_;
};

TEST(TreeWalk, TellsEachFileByItsPathBelowTheStart)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"a.txt", L"sub\\b.txt", L"sub\\deeper\\c.txt"});
    Lines told;
    {
        OpenedFolder start = OpenFolderAt(x);
        ASSERT_TRUE(start.handle);
        const PathCallback record = [&told](const std::wstring& path) { told.push_back(Utf8(path)); };
        DeleteTreeIn(start, Telling(record), nullptr);
    }
    EXPECT_EQ(Sorted(told), Sorted({"a.txt", "sub\\b.txt", "sub\\deeper\\c.txt"}));
    EXPECT_TRUE(SnapshotTree(x).empty());
}

TEST(TreeWalk, RemovesAnEmptyFolderAndCountsNothingInIt)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeFolders(x);
    Lines callbacks;
    EXPECT_EQ(CountFiles(x), 0);
    EXPECT_TRUE(DeleteTreeInside(folder, x, Recorder(callbacks)));
    EXPECT_TRUE(callbacks.empty());
    EXPECT_FALSE(PathExists(x));
}

TEST(TreeWalk, KeepsTheFolderChainOfAFileInUseAndDeletesEverythingElse)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"top.txt", L"gone\\g.txt", L"gone\\empty\\", L"keep\\sibling.txt", L"keep\\deep\\other.txt",
                 L"keep\\deep\\locked.txt", L"keep\\deep\\empty\\"});
    std::string d = Utf8(x) + "\\";
    Lines callbacks;
    DeletionReport report;
    {
        HeldOpen locked(x + L"\\keep\\deep\\locked.txt");
        report = DeleteBeneathInside(folder, x, Recorder(callbacks));
    }
    EXPECT_EQ(report.filesLeft, 1);
    EXPECT_EQ(report.firstLeft, std::vector<std::wstring>{L"keep\\deep\\locked.txt"});
    EXPECT_FALSE(report.everythingGone);
    EXPECT_EQ(Sorted(callbacks), Sorted({d + "top.txt", d + "gone\\g.txt", d + "keep\\sibling.txt",
                                         d + "keep\\deep\\other.txt", d + "keep\\deep\\locked.txt"}))
        << "the file in use is reported like every other";
    Tree kept = {{"keep/", ""}, {"keep/deep/", ""}, {"keep/deep/locked.txt", "keep\\deep\\locked.txt"}};
    EXPECT_EQ(SnapshotTree(x), kept);
}

TEST(TreeWalk, DeletesReadOnlyHiddenAndSystemFilesAndAFileThatStaysKeepsItsAttributes)
{
    struct Case {
        const wchar_t* name;
        DWORD attributes;
        bool inUse;
    } cases[] = {
        {L"read-only.txt", FILE_ATTRIBUTE_READONLY, false},
        {L"hidden.txt", FILE_ATTRIBUTE_HIDDEN, false},
        {L"system.txt", FILE_ATTRIBUTE_SYSTEM, false},
        {L"sub\\all three.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
        {L"held\\read-only hidden in use.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true},
    };
    TempFolder folder;
    std::wstring x = folder / L"X";
    std::vector<std::unique_ptr<HeldOpen>> held;
    for (const Case& c : cases) {
        std::wstring path = x + L"\\" + c.name;
        MakeTree(x, {c.name});
        SetFileAttributesW(path.c_str(), c.attributes);
        ASSERT_EQ(GetFileAttributesW(path.c_str()) & c.attributes, c.attributes) << Utf8(c.name);
        if (c.inUse)
            held.push_back(std::make_unique<HeldOpen>(path));
    }
    EXPECT_EQ(CountFiles(x), 5);
    Lines callbacks;
    EXPECT_EQ(DeleteBeneathInside(folder, x, Recorder(callbacks)).filesLeft, 1);
    held.clear();
    EXPECT_EQ(callbacks.size(), 5u);
    for (const Case& c : cases) {
        std::wstring path = x + L"\\" + c.name;
        EXPECT_EQ(PathExists(path), c.inUse) << Utf8(c.name);
        if (c.inUse) {
            EXPECT_EQ(GetFileAttributesW(path.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE, c.attributes)
                << "a file that stays keeps its attributes";
        }
    }
}

TEST(TreeWalk, WhatCannotBeOpenedOrListedCountsNothingAndStaysAsLeftOver)
{
    // Opened without letting others read: its listing is refused, as when access to it is denied.
    const DWORD noReading = FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    struct Case {
        const char* what;
        std::vector<std::wstring> tree; // inside X
        const wchar_t* start;           // the folder walked, inside X
        const wchar_t* held;            // held open by another program, inside X; none when null
        DWORD sharing;
        int count;
        bool removed;
        int filesLeft; // when walked through a handle of its own
        Tree remaining;
    } cases[] = {
        {"missing", {}, L"missing", nullptr, 0, 0, false, -1, {}},
        {"a file", {L"file.txt"}, L"file.txt", nullptr, 0, 0, false, -1, {{"file.txt", "file.txt"}}},
        {"unlistable with a file",
         {L"denied\\f.txt"},
         L"denied",
         L"denied",
         noReading,
         0,
         false,
         -1,
         {{"denied/", ""}, {"denied/f.txt", "denied\\f.txt"}}},
        {"an unlistable subfolder with a file",
         {L"top\\a.txt", L"top\\denied\\f.txt"},
         L"top",
         L"top\\denied",
         noReading,
         1,
         false,
         1,
         {{"top/", ""}, {"top/denied/", ""}, {"top/denied/f.txt", "top\\denied\\f.txt"}}},
        // It cannot go while it is held, so nothing in it is touched: the
        // whole folder stays, as one entry left.
        {"a subfolder held by a program that lets nobody delete it",
         {L"top\\a.txt", L"top\\held\\f.txt"},
         L"top",
         L"top\\held",
         FILE_SHARE_READ | FILE_SHARE_WRITE,
         2,
         false,
         1,
         {{"top/", ""}, {"top/held/", ""}, {"top/held/f.txt", "top\\held\\f.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring x = folder / L"X";
        MakeTree(x, c.tree);
        std::wstring start = x + L"\\" + c.start;
        Lines callbacks;
        bool removed = !c.removed;
        {
            std::optional<HeldOpen> held;
            if (c.held)
                held.emplace(x + L"\\" + c.held, c.sharing);
            EXPECT_EQ(CountFiles(start), c.count);
            if (c.filesLeft >= 0) {
                DeletionReport report = DeleteBeneathInside(folder, start, Recorder(callbacks));
                EXPECT_EQ(report.filesLeft, c.filesLeft);
                // Named as a folder, by its path below the one walked.
                std::wstring name = std::wstring(c.held).substr(std::wcslen(c.start) + 1) + L"\\";
                EXPECT_EQ(report.firstLeft, std::vector<std::wstring>{name});
                callbacks.clear();
            }
            removed = DeleteTreeInside(folder, start, Recorder(callbacks));
        }
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(SnapshotTree(x), c.remaining);
    }
}

TEST(TreeWalk, AnEmptyCallbackDeletesExactlyAsARecordingOne)
{
    const std::vector<std::wstring> tree = {L"a.txt", L"sub\\b.txt", L"sub\\in use.txt", L"other\\c.txt"};
    for (bool withFileInUse : {false, true}) {
        SCOPED_TRACE(withFileInUse ? "with a file in use" : "all deletable");
        TempFolder recorded;
        TempFolder silent;
        MakeTree(recorded / L"X", tree);
        MakeTree(silent / L"X", tree);
        Lines callbacks;
        bool recordedRemoved = false;
        bool silentRemoved = false;
        {
            std::optional<HeldOpen> recordedLock, silentLock;
            if (withFileInUse) {
                recordedLock.emplace(recorded / L"X\\sub\\in use.txt");
                silentLock.emplace(silent / L"X\\sub\\in use.txt");
            }
            recordedRemoved = DeleteTreeInside(recorded, recorded / L"X", Recorder(callbacks));
            silentRemoved = DeleteTreeInside(silent, silent / L"X", FilePathCallback());
        }
        EXPECT_EQ(callbacks.size(), tree.size());
        EXPECT_EQ(recordedRemoved, !withFileInUse);
        EXPECT_EQ(silentRemoved, recordedRemoved);
        EXPECT_EQ(PathExists(silent / L"X"), PathExists(recorded / L"X"));
        EXPECT_EQ(SnapshotTree(silent / L"X"), SnapshotTree(recorded / L"X"));
    }
}

TEST(TreeWalk, CountsExactlyTheFilesThatDeletionReportsOnAMixedTree)
{
    // Names with or without dots alike; folders are never counted or reported.
    const std::vector<std::wstring> files = {
        L"noext",           L".dotfile",           L"a.b.c",           L"空 格.txt",
        L"UPPER.TXT",       L"x.y\\inside.dat",    L".hidden\\config", L"d1\\d2\\d3\\d4\\d5\\leaf.txt",
        L"d1\\d2\\mid.txt", L"d1\\游戏\\存档.sav", L"d1\\first",
    };
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, files);
    MakeTree(x, {L"empty\\", L"d1\\d2\\d3\\empty\\"});
    std::string d = Utf8(x) + "\\";
    Lines expected;
    for (const std::wstring& file : files) {
        expected.push_back(d + Utf8(file));
    }
    int count = CountFiles(x);
    Lines callbacks;
    EXPECT_TRUE(DeleteTreeInside(folder, x, Recorder(callbacks)));
    EXPECT_EQ(count, static_cast<int>(files.size()));
    EXPECT_EQ(Sorted(callbacks), Sorted(expected));
    EXPECT_FALSE(PathExists(x));
}

TEST(TreeWalk, DeletesAChainOfAThousandFolders)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeFolders(x);
    std::string chain;
    for (int level = 0; level < 1000; ++level)
        chain += (level ? "/" : "") + std::string(1, static_cast<char>('a' + level % 26));
    MakeFileWithUnixTools(x, chain + "/bottom.txt", "bottom");
    MakeFileWithUnixTools(x, "a/b/c/near the top.txt", "top");
    EXPECT_EQ(CountFiles(x), 2);
    Lines callbacks;
    EXPECT_TRUE(DeleteTreeInside(folder, x, Recorder(callbacks)));
    EXPECT_EQ(callbacks.size(), 2u);
    EXPECT_FALSE(PathExists(x));
}

// Every file and folder beneath root ("\\" separated, relative), folders first.
std::vector<std::wstring> EntriesBeneath(const std::wstring& root, const std::wstring& relative = L"")
{
    std::vector<std::wstring> entries;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + L"\\" + relative + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        entries.push_back(relative + name + ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? L"\\" : L""));
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            std::vector<std::wstring> inner = EntriesBeneath(root, relative + name + L"\\");
            entries.insert(entries.end(), inner.begin(), inner.end());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

// A process that may write into the folder swaps entries for links to an
// outside tree, at the moment the walk tells its first file: files not
// reached yet, folders not entered yet, or the folders the walk is inside.
TEST(TreeWalk, WhatIsSwappedForALinkWhileTheWalkRunsLeadsItNowhereOutside)
{
    enum Swap { kFiles = 1, kFoldersAhead = 2, kFoldersWalked = 4 };
    struct Case {
        const char* what;
        int swap;
    } cases[] = {
        {"files listed but not reached", kFiles},
        {"folders listed but not entered", kFoldersAhead},
        {"the folders being walked, the start folder among them", kFoldersWalked},
        {"all at once", kFiles | kFoldersAhead | kFoldersWalked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder outside;
        MakeTree(outside.path(), {L"canary.txt", L"a.txt", L"d1\\x.txt", L"inner\\deep\\canary.txt", L"empty\\"});
        const Tree outsideBefore = SnapshotTree(outside.path());
        TempFolder folder;
        std::wstring x = folder / L"X";
        MakeTree(x, {L"a.txt", L"b.txt", L"c.txt", L"d1\\x.txt", L"d1\\y.txt", L"d1\\inner\\z.txt", L"d2\\x.txt",
                     L"d2\\inner\\z.txt", L"d3\\x.txt"});
        MakeFolders(folder / L"moved");
        int swapped = 0;
        FilePathCallback swapper = [&](const std::wstring& told) {
            if (swapped > 0)
                return;
            std::wstring reported = told.substr(x.size() + 1);
            std::replace(reported.begin(), reported.end(), L'/', L'\\');
            std::vector<std::wstring> entries = EntriesBeneath(x);
            // Deepest first, so that a folder is swapped after what it holds; the start folder last.
            std::reverse(entries.begin(), entries.end());
            entries.push_back(L"");
            for (const std::wstring& entry : entries) {
                bool isFolder = entry.empty() || entry.back() == L'\\';
                std::wstring name = isFolder && !entry.empty() ? entry.substr(0, entry.size() - 1) : entry;
                bool walked = isFolder && reported.compare(0, entry.size(), entry) == 0;
                bool wanted =
                    isFolder ? (c.swap & (walked ? kFoldersWalked : kFoldersAhead)) != 0 : (c.swap & kFiles) != 0;
                if (!wanted || name == reported)
                    continue;
                std::wstring path = name.empty() ? x : x + L"\\" + name;
                std::wstring away = folder / (L"moved\\" + std::to_wstring(++swapped));
                ASSERT_TRUE(MoveFileW(path.c_str(), away.c_str())) << "cannot move " << Utf8(path);
                if (isFolder)
                    MakeFolderLink(path, outside.path());
                else
                    MakeFileLink(path, outside / L"canary.txt");
            }
        };
        DeletionReport report = DeleteBeneathInside(folder, x, swapper);
        EXPECT_GT(swapped, 0) << "nothing was left to swap";
        EXPECT_EQ(SnapshotTree(outside.path()), outsideBefore);
        // A folder moved away while it was emptied is no place to make anything in.
        for (const std::string& name : NamesIn(folder / L"moved"))
            EXPECT_EQ(name.find(".uninstall-stand-in"), std::string::npos) << name;
        if (c.swap & kFoldersWalked) {
            EXPECT_GT(report.filesLeft, 0) << "the files of the moved folders stay, and the run must say so";
        }
    }
}

// A file created, or a folder renamed into the folder, after the folder was
// listed: the run is never called complete while it stays.
TEST(TreeWalk, WhatAppearsAfterTheListingIsNamedAmongWhatStays)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"a.txt", L"b.txt", L"c.txt"});
    MakeTree(folder / L"elsewhere", {L"brought.txt"});
    bool added = false;
    FilePathCallback adder = [&](const std::wstring&) {
        if (added)
            return;
        added = true;
        WriteTextFile(x + L"\\late.txt", "late");
        ASSERT_TRUE(MoveFileW((folder / L"elsewhere").c_str(), (x + L"\\brought in").c_str()));
    };
    DeletionReport report = DeleteBeneathInside(folder, x, adder);
    std::vector<std::string> stayed = NamesIn(x);
    EXPECT_EQ(report.everythingGone, stayed.empty());
    EXPECT_EQ(report.filesLeft == 0, stayed.empty());
    // Wine shows a handle's listing as it was when it was read; what it did
    // not show must be named, a folder by what stays in it.
    for (const std::wstring& named : {std::wstring(L"late.txt"), std::wstring(L"brought in\\brought.txt")}) {
        bool stays = PathExists(x + L"\\" + named);
        bool reported = std::find(report.firstLeft.begin(), report.firstLeft.end(), named) != report.firstLeft.end();
        EXPECT_EQ(reported, stays) << Utf8(named);
    }
}

// A link kept on purpose (Wine removes no folder link) and swapped back for
// the folder it stood for: what stays is judged by what it is now.
TEST(TreeWalk, AFolderKeptAsALinkAndSwappedBackIsNamedWithWhatStaysInIt)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"a.txt", L"b.txt"});
    MakeTree(folder / L"decoy", {L"decoy.txt"});
    MakeTree(folder / L"real sub", {L"one.pak"});
    MakeFolderLink(x + L"\\sub", folder / L"decoy");
    int told = 0;
    FilePathCallback swapper = [&](const std::wstring&) {
        if (++told != 2)
            return;
        ASSERT_EQ(RunUnixProgram({"/bin/rm", UnixPath(x + L"\\sub")}), 0);
        ASSERT_TRUE(MoveFileW((folder / L"real sub").c_str(), (x + L"\\sub").c_str()));
    };
    DeletionReport report = DeleteBeneathInside(folder, x, swapper);
    ASSERT_EQ(told, 2);
    EXPECT_EQ(ReadTextFile(folder / L"decoy\\decoy.txt"), "decoy.txt");
    EXPECT_EQ(ReadTextFile(x + L"\\sub\\one.pak"), "one.pak") << "judged a link, it was never entered";
    EXPECT_EQ(report.firstLeft, std::vector<std::wstring>{L"sub\\one.pak"});
    EXPECT_FALSE(report.everythingGone);
}

// Another program deletes a file between the listing that showed it and its
// opening: a hook on the product's own opens does it there, once.
std::atomic<void*> g_nextCreateFile{nullptr};
std::wstring g_goesWhenOpened; // a full path; the test thread's

NTSTATUS NTAPI DeletingFirst(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES object, PIO_STATUS_BLOCK io,
                             PLARGE_INTEGER size, ULONG attributes, ULONG share, ULONG disposition, ULONG options,
                             PVOID extended, ULONG extendedLength)
{
    using Call = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                  ULONG, ULONG, ULONG, PVOID, ULONG);
    const std::wstring& going = g_goesWhenOpened;
    if (!going.empty() && object && object->ObjectName) {
        std::wstring name(object->ObjectName->Buffer, object->ObjectName->Length / sizeof(wchar_t));
        if (name == going.substr(going.rfind(L'\\') + 1)) {
            DeleteFileW(going.c_str());
            g_goesWhenOpened.clear();
        }
    }
    return reinterpret_cast<Call>(g_nextCreateFile.load())(handle, access, object, io, size, attributes, share,
                                                           disposition, options, extended, extendedLength);
}

class GoingMeanwhile : public testing::Test {
protected:
    GoingMeanwhile() : hook_("ntdll.dll", "NtCreateFile", reinterpret_cast<void*>(DeletingFirst), &g_nextCreateFile) {}
    ~GoingMeanwhile() override { g_goesWhenOpened.clear(); }

    ImportSlotHook hook_;
};

// What another program deletes once the listing showed it is not named among what stays.
TEST_F(GoingMeanwhile, AFileDeletedAfterTheListingIsNotNamedAmongWhatStays)
{
    ASSERT_TRUE(hook_.active());
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"going.txt", L"staying.txt"});
    OpenedFolder start = OpenFolderAt(x);
    g_goesWhenOpened = x + L"\\going.txt";
    DeletionReport report = WhatStaysIn(start, nullptr);
    EXPECT_TRUE(g_goesWhenOpened.empty()) << "it was never opened";
    EXPECT_FALSE(PathExists(x + L"\\going.txt"));
    EXPECT_EQ(report.firstLeft, std::vector<std::wstring>{L"staying.txt"});
}

// Wine hides a link whose target is gone from listings, and reports the
// folder holding it removed while it stays: the run must not say complete.
TEST(TreeWalk, ADanglingFileLinkInASubfolderNeverEndsInAFalseComplete)
{
    TempFolder outside;
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"a.txt", L"sub\\b.txt"});
    MakeFileLink(x + L"\\sub\\dangling.txt", outside / L"missing.txt");
    DeletionReport report = DeleteBeneathInside(folder, x, FilePathCallback());
    std::vector<std::string> stayed = NamesIn(x);
    EXPECT_EQ(report.filesLeft == 0, stayed.empty());
    EXPECT_EQ(report.everythingGone, stayed.empty());
    if (!stayed.empty()) {
        EXPECT_EQ(report.firstLeft, std::vector<std::wstring>{L"sub\\"});
    }
}

// Attributes belong to the file, not to a name: a file of the game that is
// also another name of a read-only file elsewhere goes, and the file
// elsewhere stays read-only.
TEST(TreeWalk, AHardLinkGoesAndItsOtherNameKeepsItsAttributes)
{
    TempFolder outside;
    MakeTree(outside.path(), {L"shared.pak"});
    std::wstring elsewhere = outside / L"shared.pak";
    ASSERT_TRUE(SetFileAttributesW(elsewhere.c_str(), FILE_ATTRIBUTE_READONLY));
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"a.txt"});
    ASSERT_EQ(RunUnixProgram({"/bin/ln", UnixPath(elsewhere), UnixPath(x + L"\\shared.pak")}), 0);
    DeletionReport report = DeleteBeneathInside(folder, x, FilePathCallback());
    EXPECT_EQ(report.filesLeft, 0);
    EXPECT_TRUE(SnapshotTree(x).empty());
    EXPECT_EQ(ReadTextFile(elsewhere), "shared.pak");
    EXPECT_EQ(GetFileAttributesW(elsewhere.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
}

// Everything a link leaves standing: the folders above it and the link itself.
Tree LinkWithItsParents(const std::wstring& link)
{
    Tree kept;
    std::string path = Utf8(link);
    std::replace(path.begin(), path.end(), '\\', '/');
    for (size_t separator = path.find('/'); separator != std::string::npos; separator = path.find('/', separator + 1))
        kept[path.substr(0, separator + 1)] = "";
    kept[path + "/"] = "<link>";
    return kept;
}

TEST(TreeWalk, NeverEntersACountsOrTouchesTheTargetOfAFolderLink)
{
    for (const wchar_t* link : {L"link", L"sub\\link", L"sub\\deeper\\link"}) {
        SCOPED_TRACE(Utf8(link));
        TempFolder outside; // the target holds files: an empty one would be the easiest to lose
        MakeTree(outside.path(), {L"t1.txt", L"inner\\t2.txt"});
        const Tree outsideBefore = SnapshotTree(outside.path());
        TempFolder folder;
        std::wstring x = folder / L"X";
        MakeTree(x, {L"a.txt", L"sub\\b.txt", L"sub\\deeper\\c.txt"});
        MakeFolderLink(x + L"\\" + link, outside.path());
        ASSERT_EQ(ReadTextFile(x + L"\\" + link + L"\\t1.txt"), "t1.txt") << "the link does not lead to its target";

        int count = CountFiles(x);
        Lines callbacks;
        DeletionReport report = DeleteBeneathInside(folder, x, Recorder(callbacks));
        EXPECT_EQ(count, 3);
        EXPECT_EQ(static_cast<int>(callbacks.size()), count);
        EXPECT_EQ(SnapshotTree(outside.path()), outsideBefore);
        // Under Wine no call removes a folder link itself: it stays, on purpose.
        EXPECT_EQ(report.filesLeft, 0);
        EXPECT_FALSE(report.everythingGone);
        EXPECT_EQ(SnapshotTree(x), LinkWithItsParents(link));
    }
}

TEST(TreeWalk, OnlyNameSurrogateTagsMakeALink)
{
    struct Case {
        const char* what;
        DWORD tag;
        bool link;
    } cases[] = {
        {"junction or mount point", IO_REPARSE_TAG_MOUNT_POINT, true},
        {"symbolic link", IO_REPARSE_TAG_SYMLINK, true},
        {"WSL symbolic link", 0xA000001D, true},
        {"cloud-file placeholder", 0x9000601A, false},
        {"deduplicated file", IO_REPARSE_TAG_DEDUP, false},
        {"hierarchical storage", IO_REPARSE_TAG_HSM, false},
        {"container isolation", 0x80000018, false},
        {"projected file system", 0x9000001C, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (DWORD kind : {DWORD{FILE_ATTRIBUTE_DIRECTORY}, DWORD{FILE_ATTRIBUTE_ARCHIVE}}) {
            EXPECT_EQ(MarksALink(kind | FILE_ATTRIBUTE_REPARSE_POINT, c.tag), c.link);
            EXPECT_FALSE(MarksALink(kind, c.tag)) << "without the reparse attribute the tag means nothing";
        }
    }
}

// Names that plain Windows paths cannot reach: trailing dots and blanks are
// dropped from them, and device names open the device.
const std::vector<std::string> kStubbornNames = {
    "file.", "both. .", "CON", "nul.txt", "COM1.log", "trail  ", "trail.dir./inside.txt"};

TEST(TreeWalk, CountsReportsOnceAndDeletesNamesThatPlainPathsCannotReach)
{
    struct Case {
        const char* what;
        const char* inUse; // one of the names, held open; none when null
    } cases[] = {{"all deletable", nullptr},
                 {"a file in a folder ending in a dot, in use", "trail.dir./inside.txt"},
                 {"a name ending in blanks and dots, in use", "both. ."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring x = folder / L"X";
        MakeTree(x, {L"ordinary.txt"});
        Lines expected = {Utf8(x) + "\\ordinary.txt"};
        for (const std::string& name : kStubbornNames) {
            MakeFileWithUnixTools(x, name, name);
            std::string told = name;
            std::replace(told.begin(), told.end(), '/', '\\');
            expected.push_back(Utf8(x) + "\\" + told);
        }
        std::wstring exact = L"\\\\?\\" + x + L"\\";
        EXPECT_EQ(CountFiles(x), static_cast<int>(expected.size()));
        Lines callbacks;
        DeletionReport report;
        {
            std::optional<HeldOpen> held;
            if (c.inUse) {
                std::string name = c.inUse;
                std::replace(name.begin(), name.end(), '/', '\\');
                held.emplace(exact + std::wstring(name.begin(), name.end()));
            }
            report = DeleteBeneathInside(folder, x, Recorder(callbacks));
        }
        EXPECT_EQ(Sorted(callbacks), Sorted(expected)) << "each reported once, by its plain path";
        EXPECT_EQ(report.filesLeft, c.inUse ? 1 : 0) << "the file in use is left over and must be seen";
        EXPECT_EQ(report.everythingGone, c.inUse == nullptr);
        for (const std::string& name : kStubbornNames) {
            std::string windowsName = name;
            std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
            EXPECT_EQ(PathExists(exact + std::wstring(windowsName.begin(), windowsName.end())),
                      c.inUse != nullptr && name == c.inUse)
                << name;
        }
    }
}

TEST(TreeWalk, CountsReportsOnceAndDeletesATreeBeyondTheUsualPathLimit)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeFolders(x);
    const std::string deep = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    const std::vector<std::string> files = {deep + "/long.txt", deep + "/stubborn.", std::string(100, 'a') + "/mid.txt",
                                            "top.txt"};
    Lines expected;
    for (const std::string& file : files) {
        MakeFileWithUnixTools(x, file, file);
        std::string told = file;
        std::replace(told.begin(), told.end(), '/', '\\');
        expected.push_back(Utf8(x) + "\\" + told);
    }
    ASSERT_GT(expected.front().size(), 300u);
    EXPECT_EQ(CountFiles(x), static_cast<int>(files.size()));
    Lines callbacks;
    EXPECT_TRUE(DeleteTreeInside(folder, x, Recorder(callbacks)));
    EXPECT_EQ(Sorted(callbacks), Sorted(expected));
    EXPECT_FALSE(PathExists(x));
}

TEST(TreeWalk, RemovesAFileLinkItselfAndNeverTouchesItsTarget)
{
    TempFolder outside;
    MakeTree(outside.path(), {L"target.txt", L"read-only target.txt"});
    std::wstring readOnlyTarget = outside / L"read-only target.txt";
    SetFileAttributesW(readOnlyTarget.c_str(), FILE_ATTRIBUTE_READONLY);
    const Tree outsideBefore = SnapshotTree(outside.path());

    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"a.txt", L"sub\\b.txt", L"Sibling.txt"});
    MakeFileLink(x + L"\\link.txt", outside / L"target.txt");
    MakeFileLink(x + L"\\sub\\read-only link.txt", readOnlyTarget);
    // Differs from its target, a sibling, only in case; named from the Unix side,
    // where the case-blind Windows name would find the sibling.
    ASSERT_EQ(RunUnixProgram({"/bin/ln", "-s", UnixPath(x + L"\\Sibling.txt"), UnixPath(x) + "/SIBLING.txt"}), 0);
    ASSERT_EQ(ReadTextFile(x + L"\\link.txt"), "target.txt") << "the link does not lead to its target";
    std::string d = Utf8(x) + "\\";

    EXPECT_EQ(CountFiles(x), 6);
    Lines callbacks;
    EXPECT_TRUE(DeleteTreeInside(folder, x, Recorder(callbacks))) << "the links themselves went, and the folders";
    EXPECT_EQ(Sorted(callbacks), Sorted({d + "a.txt", d + "sub\\b.txt", d + "Sibling.txt", d + "SIBLING.txt",
                                         d + "link.txt", d + "sub\\read-only link.txt"}));
    EXPECT_FALSE(PathExists(x));
    EXPECT_EQ(SnapshotTree(outside.path()), outsideBefore);
    EXPECT_EQ(GetFileAttributesW(readOnlyTarget.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
}

TEST(TreeWalk, AFileLinkThatCannotBeRemovedStaysAndCountsAsLeft)
{
    TempFolder outside;
    MakeTree(outside.path(), {L"target.txt"});
    TempFolder folder;
    std::wstring x = folder / L"X";
    // The name an empty file of our own would need to take the link's place is in use.
    MakeTree(x, {L"a.txt", L"link.txt.uninstall-stand-in\\held.txt"});
    MakeFileLink(x + L"\\link.txt", outside / L"target.txt");
    DeletionReport report;
    {
        HeldOpen held(x + L"\\link.txt.uninstall-stand-in\\held.txt");
        report = DeleteBeneathInside(folder, x, FilePathCallback());
    }
    EXPECT_EQ(report.filesLeft, 2) << "the held file and the link";
    EXPECT_EQ(ReadTextFile(outside / L"target.txt"), "target.txt");
    EXPECT_EQ(RunUnixProgram({"/usr/bin/test", "-L", UnixPath(x + L"\\link.txt")}), 0) << "the link stays";
}

// The running uninstaller stays by its own name; a namesake elsewhere is
// another file, and another name of the very file is left like any other.
TEST(TreeWalk, TheKeptFileStaysUnderItsOwnNameAndNothingElseOfItDoes)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"uninstall.exe", L"other\\uninstall.exe", L"data.pak"});
    ASSERT_TRUE(CreateHardLinkW((x + L"\\game.exe").c_str(), (x + L"\\uninstall.exe").c_str(), nullptr));
    KeptFile kept{L"uninstall.exe", {}};
    {
        HANDLE running =
            CreateFileW((x + L"\\uninstall.exe").c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(running, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(PlatformEntryPolicy().identityOf(running, &kept.identity));
        CloseHandle(running);
    }
    DeletionReport report;
    {
        // Held as a running program's image is: no name of it can be deleted.
        HeldOpen image(x + L"\\uninstall.exe", FILE_SHARE_READ);
        HeldOpen namesake(x + L"\\other\\uninstall.exe", FILE_SHARE_READ);
        report = DeleteBeneathInside(folder, x, FilePathCallback(), &kept);
    }
    EXPECT_EQ(report.filesLeft, 2) << "the second name and the namesake, neither of them the running file's own";
    std::set<std::wstring> named(report.firstLeft.begin(), report.firstLeft.end());
    EXPECT_EQ(named, (std::set<std::wstring>{L"game.exe", L"other\\uninstall.exe"}));
    EXPECT_FALSE(report.everythingGone);
    Tree remaining = {{"game.exe", "uninstall.exe"},
                      {"other/", ""},
                      {"other/uninstall.exe", "other\\uninstall.exe"},
                      {"uninstall.exe", "uninstall.exe"}};
    EXPECT_EQ(SnapshotTree(x), remaining);
}

// Another file put at the running uninstaller's name (its own moved away) is
// no kept file: it goes like any other, and the folder is left empty.
TEST(TreeWalk, AnotherFileAtTheKeptNameIsNotKept)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"uninstall.exe", L"data.pak"});
    MakeTree(folder / L"moved", {L"uninstall.exe"});
    KeptFile kept{L"uninstall.exe", {}};
    {
        OwnedHandle running = OpenByPath(folder / L"moved\\uninstall.exe", FILE_READ_ATTRIBUTES);
        ASSERT_TRUE(running && PlatformEntryPolicy().identityOf(running.get(), &kept.identity));
    }
    DeletionReport report = DeleteBeneathInside(folder, x, FilePathCallback(), &kept);
    EXPECT_EQ(report.filesLeft, 0);
    EXPECT_TRUE(report.everythingGone);
    EXPECT_TRUE(SnapshotTree(x).empty());
    EXPECT_EQ(ReadTextFile(folder / L"moved\\uninstall.exe"), "uninstall.exe");
}

// Calls that meet what a busy or odd system answers, and what the user sees.
TEST(TreeWalk, AScannersBriefLookAtAFileIsWaitedOutAndTheFileGoes)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"a.txt", L"sub\\scanned.txt"});
    FailingCalls failing;
    failing.ShareViolations(x + L"\\sub\\scanned.txt", 2);
    DeletionReport report = DeleteBeneathInside(folder, x, FilePathCallback());
    EXPECT_EQ(report.filesLeft, 0);
    EXPECT_TRUE(SnapshotTree(x).empty());
}

TEST(TreeWalk, AReadOnlyFileWhoseDeletionIsStillRefusedKeepsItsAttribute)
{
    constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022L);
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"a.txt", L"kept.pak"});
    std::wstring kept = x + L"\\kept.pak";
    ASSERT_TRUE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY));
    FailingCalls failing;
    failing.RefuseDeletion(kept, kAccessDenied);
    DeletionReport report = DeleteBeneathInside(folder, x, FilePathCallback());
    EXPECT_EQ(report.filesLeft, 1);
    EXPECT_EQ(report.firstLeft, std::vector<std::wstring>{L"kept.pak"});
    EXPECT_EQ(GetFileAttributesW(kept.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
}

// Under Wine a file link's handle is its target's, so a file whose place
// cannot be told may be one: it stays, and counts as left.
TEST(TreeWalk, UnderWinesRulesAFileWhosePlaceCannotBeToldStays)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"a.txt", L"sub\\nameless.pak"});
    FailingCalls failing;
    failing.HideName(x + L"\\sub\\nameless.pak");
    OpenedFolder start = OpenFolderAt(x, WineEntryPolicy());
    ASSERT_TRUE(start.handle);
    DeletionReport report = DeleteTreeIn(start, ProgressCallback(), nullptr);
    EXPECT_EQ(report.filesLeft, 1);
    EXPECT_EQ(report.firstLeft, std::vector<std::wstring>{L"sub\\nameless.pak"});
    EXPECT_EQ(ReadTextFile(x + L"\\sub\\nameless.pak"), "sub\\nameless.pak");
}

} // namespace
