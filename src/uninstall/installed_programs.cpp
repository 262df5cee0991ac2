#include "uninstall/installed_programs.h"

#include <windows.h>

#include <atomic>

#include "win/module_path.h"
#include "win/path_buffer.h"
#include "uninstall/folder_identity.h"
#include "uninstall/folder_placement.h"
#include "uninstall/install_folder.h"
#include "uninstall/uninstall_key.h"

namespace {

// The lists, the finalisation's own first: it removes the first entry of the
// machine's 32-bit view that names the executable.
struct UninstallList {
    HKEY root;
    REGSAM view;
};
const UninstallList kLists[] = {
    {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_CURRENT_USER, 0}};
constexpr size_t kListCount = sizeof(kLists) / sizeof(kLists[0]);

// Threads that look at entries besides the calling one: under Wine every
// registry read and every open waits for the server, and 500 entries one
// after the other take far too long.
constexpr int kHelperThreads = 3;

// One entry of a list, and what the look saw in it.
struct SeenEntry {
    size_t list;
    DWORD index;            // its place in the list
    bool own = false;       // its uninstall command is the executable
    bool beneath = false;   // it names a folder beneath the game folder
    std::wstring publisher; // of an own entry, and of one beneath
    std::wstring shownAs;   // of one beneath: its display name, else its folder beneath the game folder
};

// What the threads share: each takes the next entry until none is left.
struct Look {
    const InstallFolder& folder;
    std::vector<SeenEntry>& entries;
    std::atomic<size_t> next;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Without blanks around it and without the quotation marks around all of it.
std::wstring Unquoted(const std::wstring& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    if (end - begin >= 2 && text[begin] == L'"' && text[end - 1] == L'"') {
        ++begin;
        --end;
    }
    return text.substr(begin, end - begin);
}

bool EndsWithExe(const std::wstring& text, size_t end)
{
    return end >= 4 && CompareStringOrdinal(text.c_str() + end - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL;
}

// The program an uninstall command starts: the quoted path at its start, or
// the longest unquoted start that ends in ".exe" before a blank or the end.
std::wstring ProgramOfCommand(const std::wstring& command)
{
    size_t begin = 0;
    while (begin < command.size() && IsBlank(command[begin]))
        ++begin;
    if (begin < command.size() && command[begin] == L'"') {
        size_t close = command.find(L'"', begin + 1);
        return close == std::wstring::npos ? std::wstring() : command.substr(begin + 1, close - begin - 1);
    }
    for (size_t end = command.size(); end > begin; --end) {
        if ((end == command.size() || IsBlank(command[end])) && EndsWithExe(command, end))
            return command.substr(begin, end - begin);
    }
    return std::wstring();
}

// The file an icon reference names: the part before ",<index>".
std::wstring FileOfIcon(const std::wstring& icon)
{
    std::wstring text = Unquoted(icon);
    size_t comma = text.rfind(L',');
    if (comma != std::wstring::npos) {
        size_t digit = comma + 1;
        while (digit < text.size() && IsBlank(text[digit]))
            ++digit;
        if (digit < text.size() && text[digit] == L'-')
            ++digit;
        bool index = digit < text.size();
        for (size_t i = digit; i < text.size(); ++i)
            index = index && text[i] >= L'0' && text[i] <= L'9';
        if (index)
            text = Unquoted(text.substr(0, comma));
    }
    return text;
}

// A string value read as the installer meant it: empty when missing or of another type.
std::wstring StringValue(HKEY entry, const wchar_t* name)
{
    std::wstring text;
    return ReadStringValue(entry, name, text) ? text : std::wstring();
}

void LookAtEntry(HKEY entry, const std::wstring& executable, FolderPlacement& placement, SeenEntry& seen)
{
    std::wstring command;
    DWORD type = REG_NONE;
    bool hasCommand = ReadTextValue(entry, L"UninstallString", command, &type);
    // The finalisation's own comparison, so that both take the same entries for the game's.
    if (hasCommand && EqualIgnoringAsciiCase(command, executable)) {
        seen.own = true;
        seen.publisher = StringValue(entry, L"Publisher");
        return;
    }
    if (hasCommand && !ExpandStringValue(type, command))
        command.clear();
    std::wstring named[] = {Unquoted(StringValue(entry, L"InstallLocation")), FolderOfPath(ProgramOfCommand(command)),
                            FolderOfPath(FileOfIcon(StringValue(entry, L"DisplayIcon")))};
    for (const std::wstring& folder : named) {
        std::wstring relative;
        if (!folder.empty() && placement.Of(folder, &relative) == Placement::Beneath) {
            std::wstring name = StringValue(entry, L"DisplayName");
            seen.beneath = true;
            seen.shownAs = name.empty() ? relative : name;
            seen.publisher = StringValue(entry, L"Publisher");
            return;
        }
    }
}

// Takes entries of look until none is left; on any thread.
void LookAtEntries(Look& look)
{
    // Of this thread's own: answers are kept for it alone, and so is the error mode.
    FolderPlacement placement(look.folder.handle.get(), look.folder.path);
    OwnedKey lists[kListCount];
    for (size_t at; (at = look.next++) < look.entries.size();) {
        SeenEntry& seen = look.entries[at];
        const UninstallList& list = kLists[seen.list];
        if (!lists[seen.list].get())
            lists[seen.list] = OwnedKey(list.root, kUninstallKey, KEY_READ | list.view);
        wchar_t name[kPathBufferLength] = {};
        DWORD length = kPathBufferLength;
        // A name too long for the buffer: no installer writes one, nor does the finalisation remove one.
        if (RegEnumKeyExW(lists[seen.list].get(), seen.index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            continue;
        OwnedKey entry(lists[seen.list].get(), name, KEY_QUERY_VALUE | list.view);
        if (entry.get())
            LookAtEntry(entry.get(), look.folder.executable, placement, seen);
    }
}

DWORD WINAPI LookerMain(LPVOID look)
{
    LookAtEntries(*static_cast<Look*>(look));
    return 0;
}

// Only a 64-bit system has a second view; on a 32-bit one both flags open the same key.
bool HasTwoRegistryViews()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Every entry of every list, by its place, in the order the lists hold them.
std::vector<SeenEntry> EntriesToLookAt()
{
    std::vector<SeenEntry> entries;
    for (size_t list = 0; list < kListCount; ++list) {
        if (kLists[list].view == KEY_WOW64_64KEY && !HasTwoRegistryViews())
            continue;
        OwnedKey key(kLists[list].root, kUninstallKey, KEY_READ | kLists[list].view);
        DWORD subkeys = 0;
        if (!key.get() || RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        for (DWORD index = 0; index < subkeys; ++index)
            entries.push_back({list, index, false, false, std::wstring(), std::wstring()});
    }
    return entries;
}

// This thread and the helpers that could be started look at every entry.
void LookAtAll(Look& look)
{
    HANDLE helpers[kHelperThreads] = {};
    DWORD started = 0;
    for (int i = 0; i < kHelperThreads; ++i) {
        helpers[started] = CreateThread(nullptr, 0, LookerMain, &look, 0, nullptr);
        if (helpers[started])
            ++started;
    }
    LookAtEntries(look);
    if (started > 0)
        WaitForMultipleObjects(started, helpers, TRUE, INFINITE);
    for (DWORD i = 0; i < started; ++i)
        CloseHandle(helpers[i]);
}

// The publisher of the game's entry that the finalisation removes; empty when it names none.
std::wstring OwnPublisher(const std::vector<SeenEntry>& entries)
{
    for (const SeenEntry& seen : entries) {
        if (seen.own && seen.list == 0)
            return seen.publisher;
    }
    return std::wstring();
}

} // namespace

std::vector<std::wstring> FindOtherInstalledPrograms(const InstallFolder& folder)
{
    std::vector<std::wstring> programs;
    if (!folder.handle)
        return programs;
    std::vector<SeenEntry> entries = EntriesToLookAt();
    Look look{folder, entries, {0}};
    LookAtAll(look);
    const std::wstring publisher = OwnPublisher(entries);
    for (const SeenEntry& seen : entries) {
        if (seen.beneath && (publisher.empty() || !EqualIgnoringCase(seen.publisher, publisher)))
            programs.push_back(seen.shownAs);
    }
    return programs;
}
