#include "uninstall/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

// The calls the walks make to the file system, in order, as "Function path"
// lines; callbacks go into the same list. Recorded by pointing the test
// executable's import slots at loggers while one of these exists.
class FileCallLog {
public:
    FileCallLog();
    ~FileCallLog();
    FileCallLog(const FileCallLog&) = delete;
    FileCallLog& operator=(const FileCallLog&) = delete;

    // A folder whose search is to fail by every spelling, as when access to it is denied.
    void MakeUnlistable(const std::wstring& searchPattern) { unlistable_.insert(SameSpelling(searchPattern)); }
    // Listed entries of this name show these attributes and this reparse tag instead of their own.
    void Disguise(const std::wstring& name, DWORD attributes, DWORD reparseTag)
    {
        disguises_[name] = {attributes, reparseTag};
    }
    void Add(const std::string& function, const std::wstring& path) { lines_.push_back(function + " " + Utf8(path)); }
    bool IsUnlistable(const wchar_t* searchPattern) const
    {
        return unlistable_.count(SameSpelling(searchPattern)) != 0;
    }
    void ApplyDisguise(WIN32_FIND_DATAW* entry) const;
    // The paths handed to one function, in order.
    Lines PathsOf(const std::string& function) const;
    const Lines& lines() const { return lines_; }
    void Clear() { lines_.clear(); }

private:
    struct Patch {
        void** slot;
        void* original;
    };
    void Redirect(const char* function, void* logger);
    // A path without its \\?\ prefix and with backslashes only.
    static std::wstring SameSpelling(std::wstring path);

    Lines lines_;
    std::set<std::wstring> unlistable_;
    std::map<std::wstring, std::pair<DWORD, DWORD>> disguises_;
    std::vector<Patch> patches_;
};

FileCallLog* g_log = nullptr;

using FindFirstFileExFunction = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
using FindNextFileFunction = BOOL(WINAPI*)(HANDLE, LPWIN32_FIND_DATAW);
using PathAttributesFunction = BOOL(WINAPI*)(LPCWSTR, DWORD);
using PathFunction = BOOL(WINAPI*)(LPCWSTR);

void* SystemFunction(const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

HANDLE WINAPI LoggedFindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID entry, FINDEX_SEARCH_OPS search,
                                     LPVOID filter, DWORD flags)
{
    g_log->Add("FindFirstFileExW", pattern);
    if (level != FindExInfoStandard || search != FindExSearchNameMatch || filter || flags)
        g_log->Add("FindFirstFileExW with unexpected arguments", pattern);
    if (g_log->IsUnlistable(pattern)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    static auto original = reinterpret_cast<FindFirstFileExFunction>(SystemFunction("FindFirstFileExW"));
    HANDLE handle = original(pattern, level, entry, search, filter, flags);
    if (handle != INVALID_HANDLE_VALUE)
        g_log->ApplyDisguise(static_cast<WIN32_FIND_DATAW*>(entry));
    return handle;
}

// Not logged: it only carries the disguises.
BOOL WINAPI DisguisingFindNextFileW(HANDLE search, LPWIN32_FIND_DATAW entry)
{
    static auto original = reinterpret_cast<FindNextFileFunction>(SystemFunction("FindNextFileW"));
    BOOL found = original(search, entry);
    if (found)
        g_log->ApplyDisguise(entry);
    return found;
}

BOOL WINAPI LoggedSetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    g_log->Add(attributes == FILE_ATTRIBUTE_NORMAL ? "SetFileAttributesW(NORMAL)" : "SetFileAttributesW(other)", path);
    static auto original = reinterpret_cast<PathAttributesFunction>(SystemFunction("SetFileAttributesW"));
    return original(path, attributes);
}

BOOL WINAPI LoggedDeleteFileW(LPCWSTR path)
{
    g_log->Add("DeleteFileW", path);
    static auto original = reinterpret_cast<PathFunction>(SystemFunction("DeleteFileW"));
    return original(path);
}

BOOL WINAPI LoggedRemoveDirectoryW(LPCWSTR path)
{
    g_log->Add("RemoveDirectoryW", path);
    static auto original = reinterpret_cast<PathFunction>(SystemFunction("RemoveDirectoryW"));
    return original(path);
}

// Import slots are read-only once the loader has filled them.
void WriteSlot(void** slot, void* value)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection);
    *slot = value;
    VirtualProtect(slot, sizeof(void*), protection, &protection);
}

FileCallLog::FileCallLog()
{
    g_log = this;
    Redirect("FindFirstFileExW", reinterpret_cast<void*>(LoggedFindFirstFileExW));
    Redirect("FindNextFileW", reinterpret_cast<void*>(DisguisingFindNextFileW));
    Redirect("SetFileAttributesW", reinterpret_cast<void*>(LoggedSetFileAttributesW));
    Redirect("DeleteFileW", reinterpret_cast<void*>(LoggedDeleteFileW));
    Redirect("RemoveDirectoryW", reinterpret_cast<void*>(LoggedRemoveDirectoryW));
}

FileCallLog::~FileCallLog()
{
    for (const Patch& patch : patches_)
        WriteSlot(patch.slot, patch.original);
    g_log = nullptr;
}

// The product is linked into this executable, so its calls go through this
// executable's import address table: every slot holding the function is redirected.
void FileCallLog::Redirect(const char* function, void* logger)
{
    void* original = SystemFunction(function);
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* headers = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    size_t found = 0;
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name;
         ++module) {
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk); slot->u1.Function; ++slot) {
            void** address = reinterpret_cast<void**>(&slot->u1.Function);
            if (*address != original)
                continue;
            WriteSlot(address, logger);
            patches_.push_back({address, original});
            ++found;
        }
    }
    if (found == 0)
        ADD_FAILURE() << function << " is not imported by the test executable: its calls cannot be logged";
}

std::wstring FileCallLog::SameSpelling(std::wstring path)
{
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        path.erase(0, 4);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

void FileCallLog::ApplyDisguise(WIN32_FIND_DATAW* entry) const
{
    auto disguise = disguises_.find(entry->cFileName);
    if (disguise == disguises_.end())
        return;
    entry->dwFileAttributes = disguise->second.first;
    entry->dwReserved0 = disguise->second.second;
}

Lines FileCallLog::PathsOf(const std::string& function) const
{
    Lines paths;
    for (const std::string& line : lines_) {
        if (line.compare(0, function.size() + 1, function + " ") == 0)
            paths.push_back(line.substr(function.size() + 1));
    }
    return paths;
}

// The walks that delete run only inside a folder that this test made.
bool DeleteTreeInside(const TempFolder& owner, const std::wstring& given, const ProgressCallback& callback)
{
    const std::wstring& root = owner.path();
    const std::wstring path = given.compare(0, 4, L"\\\\?\\") == 0 ? given.substr(4) : given;
    bool inside = path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
                  (path[root.size()] == L'\\' || path[root.size()] == L'/') && path.find(L"..") == std::wstring::npos;
    if (!inside) {
        ADD_FAILURE() << "refusing to delete outside the test's own folder: " << Utf8(path);
        return false;
    }
    return DeleteTree(given, callback);
}

// Tells the log (while there is one) and the list of every path it is given.
ProgressCallback Recorder(Lines& paths)
{
    return [&paths](const std::wstring& path) {
        paths.push_back(Utf8(path));
        if (g_log)
            g_log->Add("callback", path);
    };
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

Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The file system lists a folder in an order of its own: any of the given orders will do.
testing::AssertionResult IsOneOf(const Lines& actual, const std::vector<Lines>& orders)
{
    for (const Lines& order : orders) {
        if (actual == order)
            return testing::AssertionSuccess();
    }
    testing::AssertionResult failure = testing::AssertionFailure() << "calls made:\n";
    for (const std::string& line : actual)
        failure << "  " << line << "\n";
    failure << "expected (in this or another listing order):\n";
    for (const std::string& line : orders.front())
        failure << "  " << line << "\n";
    return failure;
}

// A file held open without FILE_SHARE_DELETE cannot be deleted, like the running uninstaller.
class FileInUse {
public:
    explicit FileInUse(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr))
    {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "cannot open " << Utf8(path);
    }
    ~FileInUse()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    FileInUse(const FileInUse&) = delete;
    FileInUse& operator=(const FileInUse&) = delete;

private:
    HANDLE handle_;
};

// a.txt and sub\b.txt, walked from the folder whose prefix (with its separator) is d;
// below it each folder name is followed by sub.
std::vector<Lines> WorkedExampleDeletion(const std::string& d, const std::string& sub)
{
    Lines top = {"FindFirstFileExW " + d + "*.*"};
    Lines file = {"DeleteFileW " + d + "a.txt", "callback " + d + "a.txt"};
    Lines folder = {"FindFirstFileExW " + d + "sub" + sub + "*.*", "DeleteFileW " + d + "sub" + sub + "b.txt",
                    "callback " + d + "sub" + sub + "b.txt", "RemoveDirectoryW " + d + "sub" + sub};
    Lines end = {"RemoveDirectoryW " + d};
    return {Concat({top, file, folder, end}), Concat({top, folder, file, end})};
}

TEST(TreeWalk, WalksTheWorkedExampleWithExactPathsWhateverTheTrailingSeparator)
{
    // The given path's own trailing separator is kept; without one a backslash is added.
    // Beneath a folder given in the \\?\ form, where "/" is no separator, backslashes throughout.
    struct Case {
        const wchar_t* prefix;
        const wchar_t* suffix;
        const char* separator;
        const char* sub;
    } cases[] = {{L"", L"", "\\", "/"},
                 {L"", L"\\", "\\", "/"},
                 {L"", L"/", "/", "/"},
                 {L"\\\\?\\", L"", "\\", "\\"},
                 {L"\\\\?\\", L"\\", "\\", "\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("given path \"" + Utf8(c.prefix) + "X" + Utf8(c.suffix) + "\"");
        TempFolder folder;
        std::wstring x = folder / L"X";
        MakeTree(x, {L"a.txt", L"sub\\b.txt"});
        std::string d = Utf8(c.prefix + x) + c.separator;
        Lines callbacks;
        bool removed = false;
        {
            FileCallLog log;
            EXPECT_EQ(CountFiles(c.prefix + x + c.suffix), 2);
            EXPECT_TRUE(IsOneOf(log.lines(),
                                {{"FindFirstFileExW " + d + "*.*", "FindFirstFileExW " + d + "sub" + c.sub + "*.*"}}));
            log.Clear();
            removed = DeleteTreeInside(folder, c.prefix + x + c.suffix, Recorder(callbacks));
            EXPECT_TRUE(IsOneOf(log.lines(), WorkedExampleDeletion(d, c.sub)));
        }
        EXPECT_TRUE(removed);
        EXPECT_EQ(Sorted(callbacks), Sorted({d + "a.txt", d + "sub" + c.sub + "b.txt"}));
        EXPECT_FALSE(PathExists(x));
    }
}

TEST(TreeWalk, RemovesAnEmptyFolderAndCountsNothingInIt)
{
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeFolders(x);
    std::string d = Utf8(x) + "\\";
    Lines callbacks;
    FileCallLog log;
    EXPECT_EQ(CountFiles(x), 0);
    log.Clear();
    EXPECT_TRUE(DeleteTreeInside(folder, x, Recorder(callbacks)));
    EXPECT_EQ(log.lines(), (Lines{"FindFirstFileExW " + d + "*.*", "RemoveDirectoryW " + d}));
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
    Lines removals;
    bool removed = true;
    {
        FileInUse locked(x + L"\\keep\\deep\\locked.txt");
        FileCallLog log;
        removed = DeleteTreeInside(folder, x, Recorder(callbacks));
        removals = log.PathsOf("RemoveDirectoryW");
    }
    EXPECT_FALSE(removed);
    EXPECT_EQ(Sorted(callbacks), Sorted({d + "top.txt", d + "gone/g.txt", d + "keep/sibling.txt",
                                         d + "keep/deep/other.txt", d + "keep/deep/locked.txt"}))
        << "the file in use is reported like every other";
    EXPECT_EQ(Sorted(removals), Sorted({d + "gone/empty/", d + "gone/", d + "keep/deep/empty/"}))
        << "no removal is tried on a folder that still holds the file in use";
    std::map<std::string, std::string> kept = {
        {"keep/", ""}, {"keep/deep/", ""}, {"keep/deep/locked.txt", "keep\\deep\\locked.txt"}};
    EXPECT_EQ(SnapshotTree(x), kept);
}

TEST(TreeWalk, CountsAndDeletesReadOnlyHiddenAndSystemFiles)
{
    struct Case {
        const wchar_t* name;
        DWORD attributes;
    } cases[] = {
        {L"read-only.txt", FILE_ATTRIBUTE_READONLY},
        {L"hidden.txt", FILE_ATTRIBUTE_HIDDEN},
        {L"system.txt", FILE_ATTRIBUTE_SYSTEM},
        {L"sub\\all three.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    TempFolder folder;
    std::wstring x = folder / L"X";
    for (const Case& c : cases) {
        std::wstring path = x + L"\\" + c.name;
        MakeTree(x, {c.name});
        SetFileAttributesW(path.c_str(), c.attributes);
        ASSERT_EQ(GetFileAttributesW(path.c_str()) & c.attributes, c.attributes) << Utf8(c.name);
    }
    EXPECT_EQ(CountFiles(x), 4);
    Lines callbacks;
    EXPECT_TRUE(DeleteTreeInside(folder, x, Recorder(callbacks)));
    EXPECT_EQ(callbacks.size(), 4u);
    EXPECT_FALSE(PathExists(x));
}

TEST(TreeWalk, AFolderWhoseSearchCannotBeOpenedCountsNothingAndIsOnlyRemoved)
{
    struct Case {
        const char* what;
        std::vector<std::wstring> tree; // inside X
        const wchar_t* start;           // the folder walked, inside X
        const wchar_t* unlistable;      // search pattern made to fail, inside X
        int count;
        bool leftovers; // what cannot be read counts as left over; what is not there does not
        bool removed;
        Lines removals; // relative to X's own prefix; "?" marks the \\?\ retry of the one before
        std::map<std::string, std::string> remaining;
    } cases[] = {
        {"missing", {}, L"missing", nullptr, 0, false, false, {"missing\\", "?"}, {}},
        {"a file",
         {L"file.txt"},
         L"file.txt",
         nullptr,
         0,
         false,
         false,
         {"file.txt\\", "?"},
         {{"file.txt", "file.txt"}}},
        {"empty but unlistable", {L"denied\\"}, L"denied", L"denied\\*.*", 0, true, true, {"denied\\"}, {}},
        {"unlistable with a file",
         {L"denied\\f.txt"},
         L"denied",
         L"denied\\*.*",
         0,
         true,
         false,
         {"denied\\", "?"},
         {{"denied/", ""}, {"denied/f.txt", "denied\\f.txt"}}},
        {"an unlistable subfolder with a file",
         {L"top\\a.txt", L"top\\denied\\f.txt"},
         L"top",
         L"top\\denied/*.*",
         1,
         true,
         false,
         {"top\\denied/", "?"},
         {{"top/", ""}, {"top/denied/", ""}, {"top/denied/f.txt", "top\\denied\\f.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring x = folder / L"X";
        MakeTree(x, c.tree);
        std::wstring start = x + L"\\" + c.start;
        Lines callbacks;
        Lines removals;
        bool removed = !c.removed;
        {
            FileCallLog log;
            if (c.unlistable)
                log.MakeUnlistable(x + L"\\" + c.unlistable);
            EXPECT_EQ(CountFiles(start), c.count);
            EXPECT_EQ(HasLeftovers(start, L""), c.leftovers);
            log.Clear();
            removed = DeleteTreeInside(folder, start, Recorder(callbacks));
            removals = log.PathsOf("RemoveDirectoryW");
        }
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(static_cast<int>(callbacks.size()), c.count);
        Lines expectedRemovals;
        for (const std::string& removal : c.removals) {
            std::string plain = removal == "?" ? expectedRemovals.back() : Utf8(x) + "\\" + removal;
            if (removal == "?")
                std::replace(plain.begin(), plain.end(), '/', '\\');
            expectedRemovals.push_back(removal == "?" ? "\\\\?\\" + plain : plain);
        }
        EXPECT_EQ(removals, expectedRemovals);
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
            std::optional<FileInUse> recordedLock, silentLock;
            if (withFileInUse) {
                recordedLock.emplace(recorded / L"X\\sub\\in use.txt");
                silentLock.emplace(silent / L"X\\sub\\in use.txt");
            }
            recordedRemoved = DeleteTreeInside(recorded, recorded / L"X", Recorder(callbacks));
            silentRemoved = DeleteTreeInside(silent, silent / L"X", ProgressCallback());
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
    // "*.*" matches names without a dot too; folders are never counted or reported.
    const std::vector<std::wstring> files = {
        L"noext",           L".dotfile",           L"a.b.c",           L"空 格.txt",
        L"UPPER.TXT",       L"x.y\\inside.dat",    L".hidden\\config", L"d1\\d2\\d3\\d4\\d5\\leaf.txt",
        L"d1\\d2\\mid.txt", L"d1\\游戏\\存档.sav", L"d1\\first",
    };
    const std::vector<std::wstring> emptyFolders = {L"empty\\", L"d1\\d2\\d3\\empty\\"};
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, files);
    MakeTree(x, emptyFolders);
    std::string d = Utf8(x) + "\\";

    Lines expectedCallbacks;
    for (std::wstring file : files) {
        std::replace(file.begin(), file.end(), L'\\', L'/');
        expectedCallbacks.push_back(d + Utf8(file));
    }
    const Lines expectedRemovals = {
        d,
        d + "empty/",
        d + "x.y/",
        d + ".hidden/",
        d + "d1/",
        d + "d1/d2/",
        d + "d1/d2/d3/",
        d + "d1/d2/d3/empty/",
        d + "d1/d2/d3/d4/",
        d + "d1/d2/d3/d4/d5/",
        d + "d1/游戏/",
    };

    int count = CountFiles(x);
    Lines callbacks;
    bool removed = false;
    {
        FileCallLog log;
        removed = DeleteTreeInside(folder, x, Recorder(callbacks));
        EXPECT_TRUE(log.PathsOf("SetFileAttributesW(NORMAL)").empty()) << "none of them is read-only";
        EXPECT_EQ(log.PathsOf("DeleteFileW"), callbacks);
        EXPECT_EQ(Sorted(log.PathsOf("RemoveDirectoryW")), Sorted(expectedRemovals));
    }
    EXPECT_EQ(count, static_cast<int>(files.size()));
    EXPECT_EQ(static_cast<int>(callbacks.size()), count);
    EXPECT_EQ(Sorted(callbacks), Sorted(expectedCallbacks));
    EXPECT_TRUE(removed);
    EXPECT_FALSE(PathExists(x));
}

// Everything a link leaves standing: the folders above it and the link itself.
std::map<std::string, std::string> LinkWithItsParents(const std::wstring& link)
{
    std::map<std::string, std::string> kept;
    std::string path = Utf8(link);
    std::replace(path.begin(), path.end(), '\\', '/');
    for (size_t separator = path.find('/'); separator != std::string::npos; separator = path.find('/', separator + 1))
        kept[path.substr(0, separator + 1)] = "";
    kept[path + "/"] = "<link>";
    return kept;
}

TEST(TreeWalk, NeverEntersCountsOrRemovesAFolderLink)
{
    for (const wchar_t* link : {L"link", L"sub\\link", L"sub\\deeper\\link"}) {
        SCOPED_TRACE(Utf8(link));
        TempFolder outside; // the target holds files: an empty one would go with RemoveDirectoryW on the link
        MakeTree(outside.path(), {L"t1.txt", L"inner\\t2.txt"});
        const auto outsideBefore = SnapshotTree(outside.path());
        TempFolder folder;
        std::wstring x = folder / L"X";
        MakeTree(x, {L"a.txt", L"sub\\b.txt", L"sub\\deeper\\c.txt"});
        MakeFolderLink(x + L"\\" + link, outside.path());
        ASSERT_EQ(ReadTextFile(x + L"\\" + link + L"\\t1.txt"), "t1.txt") << "the link does not lead to its target";

        int count = CountFiles(x);
        Lines callbacks;
        Lines calls;
        bool removed = true;
        {
            FileCallLog log;
            removed = DeleteTreeInside(folder, x, Recorder(callbacks));
            calls = log.lines();
        }
        EXPECT_EQ(count, 3);
        EXPECT_EQ(static_cast<int>(callbacks.size()), count);
        EXPECT_FALSE(removed);
        for (const std::string& call : calls)
            EXPECT_EQ(call.find("link"), std::string::npos) << "touches the link: " << call;
        EXPECT_EQ(SnapshotTree(outside.path()), outsideBefore);
        EXPECT_TRUE(GetFileAttributesW((x + L"\\" + link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(SnapshotTree(x), LinkWithItsParents(link));
    }
}

TEST(TreeWalk, FindsAFolderLinkAtAnyDepth)
{
    struct Case {
        const char* what;
        std::vector<std::wstring> tree;
        const wchar_t* link; // none when null
        bool found;
    } cases[] = {
        {"an empty folder", {}, nullptr, false},
        {"folders and files only", {L"a.txt", L"sub\\b.txt", L"sub\\deeper\\"}, nullptr, false},
        {"a link at the top", {L"a.txt", L"sub\\b.txt"}, L"link", true},
        {"a nested link", {L"a.txt", L"sub\\b.txt", L"sub\\deeper\\c.txt"}, L"sub\\deeper\\link", true},
    };
    TempFolder outside;
    MakeTree(outside.path(), {L"t.txt"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring x = folder / L"X";
        MakeTree(x, c.tree);
        if (c.link)
            MakeFolderLink(x + L"\\" + c.link, outside.path());
        EXPECT_EQ(ContainsFolderLink(x), c.found);
        EXPECT_EQ(ContainsFolderLink(x + L"\\"), c.found);
    }
    TempFolder folder;
    EXPECT_FALSE(ContainsFolderLink(folder / L"missing"));
}

TEST(TreeWalk, OnlyNameSurrogateTagsAndTagZeroMakeAFolderALink)
{
    // The listing shows the folder "tagged" with this tag; every walk must agree on it.
    struct Case {
        const char* what;
        DWORD tag;
        bool link;
    } cases[] = {
        {"Wine's folder link", 0, true},
        {"junction", IO_REPARSE_TAG_MOUNT_POINT, true},
        {"symbolic link", IO_REPARSE_TAG_SYMLINK, true},
        {"WSL symbolic link", 0xA000001D, true},
        {"cloud-file placeholder", 0x9000601A, false},
        {"deduplicated folder", IO_REPARSE_TAG_DEDUP, false},
        {"hierarchical storage", IO_REPARSE_TAG_HSM, false},
        {"container isolation", 0x80000018, false},
        {"projected file system", 0x9000001C, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring x = folder / L"X";
        MakeTree(x, {L"kept.exe", L"tagged\\inside.txt", L"tagged\\deeper\\more.txt"});
        int count = 0;
        bool foundLink = false;
        bool leftovers = false;
        bool removed = false;
        Lines callbacks;
        Lines calls;
        {
            FileCallLog log;
            log.Disguise(L"tagged", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, c.tag);
            count = CountFiles(x);
            foundLink = ContainsFolderLink(x);
            leftovers = HasLeftovers(x, x + L"\\kept.exe");
            log.Clear();
            removed = DeleteTreeInside(folder, x, Recorder(callbacks));
            calls = log.lines();
        }
        EXPECT_EQ(count, c.link ? 1 : 3);
        EXPECT_EQ(static_cast<int>(callbacks.size()), count);
        EXPECT_EQ(foundLink, c.link);
        EXPECT_EQ(leftovers, !c.link) << "files behind a link are not left over; a walked folder's are";
        EXPECT_EQ(removed, !c.link);
        if (c.link) {
            for (const std::string& call : calls)
                EXPECT_EQ(call.find("tagged"), std::string::npos) << "touches the link: " << call;
            std::map<std::string, std::string> kept = {{"tagged/", ""},
                                                       {"tagged/deeper/", ""},
                                                       {"tagged/deeper/more.txt", "tagged\\deeper\\more.txt"},
                                                       {"tagged/inside.txt", "tagged\\inside.txt"}};
            EXPECT_EQ(SnapshotTree(x), kept);
        } else {
            EXPECT_FALSE(PathExists(x));
        }
    }
}

// Names that plain Windows paths cannot reach: trailing dots and blanks are
// dropped from them, and device names open the device.
const std::vector<std::string> kStubbornNames = {"file.",   "both. .",  "CON",
                                                 "nul.txt", "COM1.log", "trail.dir./inside.txt"};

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
            expected.push_back(Utf8(x) + "\\" + name);
        }
        std::wstring exact = L"\\\\?\\" + x + L"\\";
        EXPECT_EQ(CountFiles(x), static_cast<int>(expected.size()));
        EXPECT_TRUE(HasLeftovers(x, x + L"\\ordinary.txt"));
        Lines callbacks;
        bool removed = false;
        {
            std::optional<FileInUse> held;
            if (c.inUse) {
                std::string name = c.inUse;
                std::replace(name.begin(), name.end(), '/', '\\');
                held.emplace(exact + std::wstring(name.begin(), name.end()));
            }
            removed = DeleteTreeInside(folder, x, Recorder(callbacks));
        }
        EXPECT_EQ(Sorted(callbacks), Sorted(expected)) << "each reported once, by its plain path";
        EXPECT_EQ(removed, c.inUse == nullptr);
        EXPECT_EQ(PathExists(x), c.inUse != nullptr);
        if (!c.inUse)
            continue;
        EXPECT_TRUE(HasLeftovers(x, L"")) << "the file in use is left over and must be seen";
        for (const std::string& name : kStubbornNames) {
            std::string windowsName = name;
            std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
            EXPECT_EQ(PathExists(exact + std::wstring(windowsName.begin(), windowsName.end())), name == c.inUse)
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
        expected.push_back(Utf8(x) + "\\" + file);
    }
    ASSERT_GT(expected.front().size(), 300u);
    EXPECT_EQ(CountFiles(x), static_cast<int>(files.size()));
    EXPECT_TRUE(HasLeftovers(x, x + L"\\top.txt")) << "files beyond the limit are seen";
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
    const auto outsideBefore = SnapshotTree(outside.path());

    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"kept.exe", L"a.txt", L"sub\\b.txt"});
    MakeFileLink(x + L"\\link.txt", outside / L"target.txt");
    MakeFileLink(x + L"\\sub\\read-only link.txt", readOnlyTarget);
    ASSERT_EQ(ReadTextFile(x + L"\\link.txt"), "target.txt") << "the link does not lead to its target";
    std::string d = Utf8(x) + "\\";

    EXPECT_TRUE(ContainsFolderLink(x)) << "a recursive removal would delete the targets";
    EXPECT_EQ(CountFiles(x), 5);
    Lines callbacks;
    Lines attributeChanges;
    bool removed = false;
    {
        FileCallLog log;
        removed = DeleteTreeInside(folder, x, Recorder(callbacks));
        attributeChanges =
            Concat({log.PathsOf("SetFileAttributesW(NORMAL)"), log.PathsOf("SetFileAttributesW(other)")});
    }
    EXPECT_EQ(Sorted(callbacks),
              Sorted({d + "kept.exe", d + "a.txt", d + "sub/b.txt", d + "link.txt", d + "sub/read-only link.txt"}));
    EXPECT_TRUE(removed) << "the links themselves went, and with them the folders";
    EXPECT_FALSE(PathExists(x));
    EXPECT_TRUE(attributeChanges.empty()) << "attributes changed through a link: " << attributeChanges.front();
    EXPECT_EQ(SnapshotTree(outside.path()), outsideBefore);
    EXPECT_EQ(GetFileAttributesW(readOnlyTarget.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
}

TEST(TreeWalk, AFileLinkLeftBehindIsNoLeftoverButALink)
{
    TempFolder outside;
    MakeTree(outside.path(), {L"target.txt"});
    TempFolder folder;
    std::wstring x = folder / L"X";
    MakeTree(x, {L"kept.exe", L"sub\\"});
    MakeFileLink(x + L"\\sub\\link.txt", outside / L"target.txt");
    EXPECT_FALSE(HasLeftovers(x, x + L"\\kept.exe"));
    EXPECT_TRUE(ContainsFolderLink(x));
    MakeTree(x, {L"sub\\real.txt"});
    EXPECT_TRUE(HasLeftovers(x, x + L"\\kept.exe"));
}

TEST(TreeWalk, ClearsAttributesOnlyWhereTheyStopADeletionAndGivesThemBackWhenItStillFails)
{
    struct Case {
        const char* what;
        DWORD attributes;
        DWORD listedAs; // what the listing shows, when it is out of date; else 0
        bool inUse;
        bool deleted;
        Lines attributeCalls;
    } cases[] = {
        {"an ordinary file", FILE_ATTRIBUTE_ARCHIVE, 0, false, true, {}},
        {"an ordinary file in use", FILE_ATTRIBUTE_ARCHIVE, 0, true, false, {}},
        {"a read-only file", FILE_ATTRIBUTE_READONLY, 0, false, true, {"NORMAL"}},
        // Once by the plain path, once more by the \\?\ one.
        {"a hidden read-only file in use",
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
         0,
         true,
         false,
         {"NORMAL", "other", "NORMAL", "other"}},
        {"read-only since it was listed", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_ARCHIVE, false, true, {"NORMAL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring x = folder / L"X";
        std::wstring file = x + L"\\f.txt";
        MakeTree(x, {L"f.txt"});
        SetFileAttributesW(file.c_str(), c.attributes);
        Lines calls;
        {
            std::optional<FileInUse> held;
            if (c.inUse)
                held.emplace(file);
            FileCallLog log;
            if (c.listedAs)
                log.Disguise(L"f.txt", c.listedAs, 0);
            DeleteTreeInside(folder, x, ProgressCallback());
            for (const std::string& line : log.lines()) {
                if (line.compare(0, 19, "SetFileAttributesW(") == 0)
                    calls.push_back(line.substr(19, line.find(')') - 19));
            }
        }
        EXPECT_EQ(calls, c.attributeCalls);
        EXPECT_EQ(PathExists(file), !c.deleted);
        if (!c.deleted) {
            EXPECT_EQ(GetFileAttributesW(file.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE,
                      c.attributes & ~FILE_ATTRIBUTE_ARCHIVE)
                << "a file that stays keeps its attributes";
        }
    }
}

} // namespace
