#include "uninstall/installed_programs.h"

#include <windows.h>

#include <atomic>

#include "uninstall/folder_identity.h"
#include "uninstall/folder_locator.h"
#include "uninstall/install_folder.h"
#include "uninstall/nt_files.h"
#include "uninstall/uninstall_key.h"

namespace {

// The lists, the machine's 32-bit view first: its entries are named first.
struct UninstallList {
    HKEY root;
    REGSAM view;
};
const UninstallList kLists[] = {
    {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_CURRENT_USER, 0}};
constexpr size_t kListCount = sizeof(kLists) / sizeof(kLists[0]);

// The values in which an entry names where its program lies.
const wchar_t* const kNamingValues[] = {L"InstallLocation", L"UninstallString", L"QuietUninstallString", L"ModifyPath",
                                        L"DisplayIcon"};

// Threads that examine entries besides the calling one: under Wine every
// registry read and every open waits for the server, and 500 entries one
// after the other take far too long.
constexpr int kHelperThreads = 3;

// One entry of a list, and what its examination found.
struct SeenEntry {
    size_t list = 0;
    std::wstring name;        // its key's name in the list
    bool counted = false;     // another program's, naming the game folder or a folder beneath it
    std::wstring displayName; // of one counted
    std::wstring shownAs;     // of one counted: as the box names it
    FileIdentity folder{};    // of one counted: the first such folder it names
};

// What the threads share: each takes the next entry until none is left.
struct EntryScan {
    const InstallFolder& folder;
    std::vector<SeenEntry>& entries;
    std::atomic<size_t> next;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Without the blanks around it.
std::wstring Trimmed(const std::wstring& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The texts a value can stand for: as stored, and with its environment
// references filled in, which installers write in plain strings too. None
// for values that are no strings.
std::vector<std::wstring> SpellingsOf(HKEY entry, const wchar_t* valueName)
{
    std::vector<std::wstring> spellings;
    std::wstring text;
    DWORD type = REG_NONE;
    if (!ReadTextValue(entry, valueName, text, &type) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return spellings;
    if (type == REG_SZ)
        spellings.push_back(text);
    if (ExpandStringValue(REG_EXPAND_SZ, text) && (spellings.empty() || text != spellings[0]))
        spellings.push_back(text);
    return spellings;
}

// The path a value starts with: the quoted one at its start; else the whole
// value when something is there, else its longest start before a blank or a
// comma that is a file (a program and its arguments, an icon and its index).
// Empty when it starts with none.
std::wstring FirstPathIn(const std::wstring& value, FolderLocator& locator)
{
    std::wstring text = Trimmed(value);
    if (!text.empty() && text[0] == L'"') {
        size_t close = text.find(L'"', 1);
        return close == std::wstring::npos ? std::wstring() : text.substr(1, close - 1);
    }
    FolderLocation whole = locator.Locate(text).location;
    if (whole != FolderLocation::Unknown && whole != FolderLocation::Missing)
        return text;
    for (size_t end = text.size(); end-- > 1;) {
        if ((IsBlank(text[end]) || text[end] == L',') && !IsBlank(text[end - 1])) {
            std::wstring start = text.substr(0, end);
            LocatedFolder located = locator.Locate(start);
            if (located.file && located.location != FolderLocation::Missing)
                return start;
        }
    }
    return std::wstring();
}

// Every path a value names: each in quotation marks, and the one it starts with.
std::vector<std::wstring> PathsNamedIn(const std::wstring& value, FolderLocator& locator)
{
    std::vector<std::wstring> paths;
    for (size_t open = value.find(L'"'); open != std::wstring::npos;) {
        size_t close = value.find(L'"', open + 1);
        if (close == std::wstring::npos)
            break;
        paths.push_back(value.substr(open + 1, close - open - 1));
        open = value.find(L'"', close + 1);
    }
    std::wstring first = Trimmed(value);
    if (!first.empty() && first[0] != L'"') {
        first = FirstPathIn(first, locator);
        if (!first.empty())
            paths.push_back(first);
    }
    return paths;
}

// The first folder the entry names that is the game folder or lies beneath it.
LocatedFolder FolderNamedInGame(HKEY entry, FolderLocator& locator)
{
    for (const wchar_t* valueName : kNamingValues) {
        for (const std::wstring& text : SpellingsOf(entry, valueName)) {
            for (const std::wstring& path : PathsNamedIn(text, locator)) {
                LocatedFolder located = locator.Locate(path);
                if (located.location == FolderLocation::GameFolder || located.location == FolderLocation::Beneath)
                    return located;
            }
        }
    }
    return LocatedFolder{};
}

// Whether the program the entry's uninstall command starts is the running
// executable, whatever the spelling or arguments.
bool UninstallsWithTheExecutable(HKEY entry, const InstallFolder& folder, FolderLocator& locator)
{
    for (const std::wstring& command : SpellingsOf(entry, L"UninstallString")) {
        std::wstring program = FirstPathIn(command, locator);
        if (program.empty() || !locator.Locate(program).file)
            continue;
        OwnedHandle opened = OpenByPath(OpenableForm(AbsolutePath(program)), kAskAccess);
        FileIdentity identity;
        if (opened && folder.policy->identityOf(opened.get(), &identity) && identity == folder.executableIdentity)
            return true;
    }
    return false;
}

// A string value as the installer meant it: empty when missing or of another type.
std::wstring StringValue(HKEY entry, const wchar_t* name)
{
    std::wstring text;
    return ReadStringValue(entry, name, text) ? text : std::wstring();
}

void ExamineEntry(HKEY entry, const InstallFolder& folder, FolderLocator& locator, SeenEntry& seen)
{
    LocatedFolder named = FolderNamedInGame(entry, locator);
    if (named.location == FolderLocation::Unknown || UninstallsWithTheExecutable(entry, folder, locator))
        return;
    seen.counted = true;
    seen.displayName = StringValue(entry, L"DisplayName");
    seen.shownAs = !seen.displayName.empty()                   ? seen.displayName
                   : named.location == FolderLocation::Beneath ? named.relative
                                                               : seen.name;
    seen.folder = named.identity;
}

// Takes entries of scan until none is left; on any thread.
void ExamineEntries(EntryScan& scan)
{
    // Of this thread's own: answers are kept for it alone, and so is the error mode.
    FolderLocator locator(scan.folder);
    OwnedKey lists[kListCount];
    for (size_t at; (at = scan.next++) < scan.entries.size();) {
        SeenEntry& seen = scan.entries[at];
        const UninstallList& list = kLists[seen.list];
        if (!lists[seen.list].get())
            lists[seen.list] = OwnedKey(list.root, kUninstallKey, KEY_READ | list.view);
        OwnedKey entry(lists[seen.list].get(), seen.name.c_str(), KEY_QUERY_VALUE | list.view);
        if (entry.get())
            ExamineEntry(entry.get(), scan.folder, locator, seen);
    }
}

DWORD WINAPI ExamineEntriesThread(LPVOID scan)
{
    ExamineEntries(*static_cast<EntryScan*>(scan));
    return 0;
}

// Only a 64-bit system has a second view; on a 32-bit one both flags open the same key.
bool HasTwoRegistryViews()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Every entry of every list, by its name, in the order the lists hold them.
std::vector<SeenEntry> EntriesToExamine()
{
    std::vector<SeenEntry> entries;
    for (size_t list = 0; list < kListCount; ++list) {
        if (kLists[list].view == KEY_WOW64_64KEY && !HasTwoRegistryViews())
            continue;
        OwnedKey key(kLists[list].root, kUninstallKey, KEY_READ | kLists[list].view);
        if (!key.get())
            continue;
        for (std::wstring& name : SubkeyNames(key.get())) {
            entries.emplace_back();
            entries.back().list = list;
            entries.back().name = std::move(name);
        }
    }
    return entries;
}

// This thread and the helpers that could be started examine every entry.
void ExamineAll(EntryScan& scan)
{
    OwnedHandle helpers[kHelperThreads];
    HANDLE started[kHelperThreads] = {};
    DWORD count = 0;
    for (OwnedHandle& helper : helpers) {
        helper = OwnedHandle(CreateThread(nullptr, 0, ExamineEntriesThread, &scan, 0, nullptr));
        if (helper)
            started[count++] = helper.get();
    }
    ExamineEntries(scan);
    if (count > 0)
        WaitForMultipleObjects(count, started, TRUE, INFINITE);
}

// One program listed in several lists (both views, and the user's)
// names the same folder under the same name.
bool SameProgram(const SeenEntry& a, const SeenEntry& b)
{
    return a.displayName == b.displayName && a.folder == b.folder;
}

} // namespace

std::vector<std::wstring> FindOtherInstalledPrograms(const InstallFolder& folder)
{
    std::vector<std::wstring> programs;
    if (!folder.handle)
        return programs;
    std::vector<SeenEntry> entries = EntriesToExamine();
    EntryScan scan{folder, entries, {0}};
    ExamineAll(scan);
    for (size_t at = 0; at < entries.size(); ++at) {
        SeenEntry& seen = entries[at];
        for (size_t earlier = 0; seen.counted && earlier < at; ++earlier)
            seen.counted = !(entries[earlier].counted && SameProgram(entries[earlier], seen));
        if (seen.counted)
            programs.push_back(seen.shownAs);
    }
    return programs;
}
