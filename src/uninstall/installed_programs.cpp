#include "uninstall/installed_programs.h"

#include <windows.h>

#include "app/module_path.h"
#include "app/path_buffer.h"
#include "uninstall/folder_identity.h"
#include "uninstall/folder_placement.h"
#include "uninstall/install_folder.h"
#include "uninstall/uninstall_key.h"

namespace {

// What the look through the lists has found so far.
struct Search {
    const std::wstring& executable;
    FolderPlacement& placement;
    bool ownEntryFound = false; // the entry the finalisation removes
    std::wstring ownPublisher;  // its publisher
    // Entries that name a folder beneath the game folder: their names and publishers.
    std::vector<std::pair<std::wstring, std::wstring>> found;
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

// Looks at one entry of a list; inFinalisationsList when the finalisation
// looks for its own entry there.
void LookAtEntry(HKEY entry, bool inFinalisationsList, Search& search)
{
    std::wstring command;
    DWORD type = REG_NONE;
    bool hasCommand = ReadTextValue(entry, L"UninstallString", command, &type);
    // The finalisation's own comparison, so that both take the same entries for the game's.
    if (hasCommand && EqualIgnoringAsciiCase(command, search.executable)) {
        if (inFinalisationsList && !search.ownEntryFound) {
            search.ownEntryFound = true;
            search.ownPublisher = StringValue(entry, L"Publisher");
        }
        return;
    }
    if (hasCommand && !ExpandStringValue(type, command))
        command.clear();
    std::wstring named[] = {Unquoted(StringValue(entry, L"InstallLocation")), FolderOfPath(ProgramOfCommand(command)),
                            FolderOfPath(FileOfIcon(StringValue(entry, L"DisplayIcon")))};
    for (const std::wstring& folder : named) {
        std::wstring relative;
        if (!folder.empty() && search.placement.Of(folder, &relative) == Placement::Beneath) {
            std::wstring name = StringValue(entry, L"DisplayName");
            search.found.emplace_back(name.empty() ? relative : name, StringValue(entry, L"Publisher"));
            return;
        }
    }
}

void LookAtList(HKEY root, REGSAM view, Search& search)
{
    OwnedKey list(root, kUninstallKey, KEY_READ | view);
    if (!list.get())
        return;
    bool finalisationsList = root == HKEY_LOCAL_MACHINE && view == KEY_WOW64_32KEY;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kPathBufferLength] = {};
        DWORD length = kPathBufferLength;
        LONG listed = RegEnumKeyExW(list.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (listed == ERROR_MORE_DATA)
            continue; // no installer writes such a name; nor does the finalisation remove one
        if (listed != ERROR_SUCCESS)
            return;
        OwnedKey entry(list.get(), name, KEY_QUERY_VALUE | view);
        if (entry.get())
            LookAtEntry(entry.get(), finalisationsList, search);
    }
}

// Only a 64-bit system has a second view; on a 32-bit one both flags open the same key.
bool HasTwoRegistryViews()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

} // namespace

std::vector<std::wstring> FindOtherInstalledPrograms(const InstallFolder& folder)
{
    std::vector<std::wstring> programs;
    if (!folder.handle)
        return programs;
    FolderPlacement placement(folder.handle.get(), folder.path);
    Search search{folder.executable, placement, false, std::wstring(), {}};
    // The finalisation's list first: the other lists may hold programs of the game's publisher too.
    LookAtList(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, search);
    if (HasTwoRegistryViews())
        LookAtList(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, search);
    LookAtList(HKEY_CURRENT_USER, 0, search);
    for (const auto& [name, publisher] : search.found) {
        if (search.ownPublisher.empty() || !EqualIgnoringCase(publisher, search.ownPublisher))
            programs.push_back(name);
    }
    return programs;
}
