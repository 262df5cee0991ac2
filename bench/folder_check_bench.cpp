// How long the checks after OK take before the worker starts: the folder
// check on a game folder (A), beside the listing of the protected folders
// alone (B) and a bare open of one folder (C); then the look for other
// programs installed beneath the game folder (D) with the bench's own 500
// entries of programs elsewhere in the lists, beside its parts, reading the
// entries' values alone (E) and resolving one named folder per entry alone
// (F); and the look for programs running from the game folder (R). Each
// round runs them in turn; prints medians and their ratios. The first folder
// check of a process (shell and COM loading) is reported on its own.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "uninstall/folder_identity.h"
#include "uninstall/folder_safety.h"
#include "uninstall/install_folder.h"
#include "uninstall/installed_programs.h"
#include "uninstall/nt_files.h"
#include "uninstall/protected_folders.h"
#include "uninstall/running_programs.h"
#include "uninstall/uninstall_key.h"

namespace {

constexpr int kEntries = 500;
constexpr wchar_t kEntryPrefix[] = L"uninstaller-bench-";

double NowMs()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename Action> double TimeMs(Action action)
{
    double start = NowMs();
    action();
    return NowMs() - start;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Where the bench's entries go, spread as a machine with many programs has them.
struct List {
    HKEY root;
    REGSAM view;
    int entries;
};
const List kLists[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, 250},
                       {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, 150},
                       {HKEY_CURRENT_USER, 0, 100}};

void SetText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The bench's entries, each an installer's usual values naming a folder of
// its own under others, which holds the programs they name.
void AddEntries(const std::wstring& others)
{
    int n = 0;
    for (const List& list : kLists) {
        for (int i = 0; i < list.entries; ++i, ++n) {
            std::wstring folder = others + L"\\Program " + std::to_wstring(n);
            CreateDirectoryW(folder.c_str(), nullptr);
            for (const wchar_t* program : {L"\\unins000.exe", L"\\program.exe"})
                CloseHandle(
                    CreateFileW((folder + program).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            std::wstring name = std::wstring(kUninstallKey) + L"\\" + kEntryPrefix + std::to_wstring(n);
            HKEY entry = nullptr;
            if (RegCreateKeyExW(list.root, name.c_str(), 0, nullptr, 0, KEY_SET_VALUE | list.view, nullptr, &entry,
                                nullptr) != ERROR_SUCCESS)
                continue;
            SetText(entry, L"DisplayName", L"Program " + std::to_wstring(n));
            SetText(entry, L"DisplayVersion", L"1.0." + std::to_wstring(n));
            SetText(entry, L"Publisher", L"Publisher " + std::to_wstring(n % 40));
            SetText(entry, L"InstallLocation", folder);
            SetText(entry, L"UninstallString", L"\"" + folder + L"\\unins000.exe\" /SILENT");
            SetText(entry, L"DisplayIcon", folder + L"\\program.exe,0");
            RegCloseKey(entry);
        }
    }
}

void RemoveEntries()
{
    for (const List& list : kLists) {
        HKEY uninstall = nullptr;
        if (RegOpenKeyExW(list.root, kUninstallKey, 0, KEY_ALL_ACCESS | list.view, &uninstall) != ERROR_SUCCESS)
            continue;
        for (int n = 0; n < kEntries; ++n)
            RegDeleteTreeW(uninstall, (kEntryPrefix + std::to_wstring(n)).c_str());
        RegCloseKey(uninstall);
    }
}

// E: the values the look reads, of the bench's entries only.
void ReadEntries()
{
    int n = 0;
    for (const List& list : kLists) {
        OwnedKey uninstall(list.root, kUninstallKey, KEY_READ | list.view);
        for (int i = 0; i < list.entries; ++i, ++n) {
            OwnedKey entry(uninstall.get(), (kEntryPrefix + std::to_wstring(n)).c_str(), KEY_QUERY_VALUE | list.view);
            std::wstring text;
            for (const wchar_t* value :
                 {L"InstallLocation", L"UninstallString", L"QuietUninstallString", L"ModifyPath", L"DisplayIcon"})
                ReadStringValue(entry.get(), value, text);
        }
    }
}

// F: each entry's folder opened and resolved.
void ResolveFolders(const std::wstring& others)
{
    for (int n = 0; n < kEntries; ++n) {
        std::wstring folder = others + L"\\Program " + std::to_wstring(n);
        GetFileAttributesW(OpenableForm(folder).c_str());
        OwnedHandle opened = OpenByPath(OpenableForm(folder), 0);
        ResolvedPathOf(opened.get());
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: folder_check_bench GAME_FOLDER OTHERS_FOLDER\n");
        return 2;
    }
    const std::wstring game = argv[1];
    const std::wstring others = argv[2];
    const std::wstring executable = game + L"\\uninstall.exe";
    HANDLE file = CreateFileW(executable.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    InstallFolder held;
    bool safe = false;
    double first = TimeMs([&] {
        safe = OpenInstallFolder(executable, PlatformEntryPolicy(), &held) &&
               IsSafeUninstallFolder(held, held.path, ProtectedFolderChains(*held.policy));
    });
    if (!safe) {
        std::fprintf(stderr, "the game folder is refused\n");
        return 1;
    }
    RemoveEntries(); // of a bench that was stopped
    AddEntries(others);
    std::vector<double> check, listing, open, installed, values, folders, running;
    size_t protectedFolders = 0;
    size_t found = 0;
    for (int round = 0; round < 21; ++round) {
        check.push_back(TimeMs([&] { IsSafeUninstallFolder(held, held.path, ProtectedFolderChains(*held.policy)); }));
        listing.push_back(TimeMs([&] { protectedFolders = ProtectedFolders().size(); }));
        open.push_back(TimeMs([&] {
            FileIdentity identity;
            GetFolderIdentity(PlatformEntryPolicy(), AbsolutePath(game), &identity, nullptr);
        }));
        installed.push_back(TimeMs([&] { found = FindOtherInstalledPrograms(held).size(); }));
        values.push_back(TimeMs(ReadEntries));
        folders.push_back(TimeMs([&] { ResolveFolders(others); }));
        running.push_back(TimeMs([&] { FindProgramsRunningFrom(held); }));
    }
    RemoveEntries();
    if (found != 0) {
        std::fprintf(stderr, "%zu programs found beneath the game folder\n", found);
        return 1;
    }
    double a = Median(check), b = Median(listing), c = Median(open);
    double d = Median(installed), e = Median(values), f = Median(folders), r = Median(running);
    std::printf("first check in the process: %.1f ms\n", first);
    std::printf("A folder check:               %8.2f ms (median of %zu)\n", a, check.size());
    std::printf("B listing %3zu folders:        %8.2f ms   A/B %.2f\n", protectedFolders, b, a / b);
    std::printf("C one folder's identity:      %8.3f ms   A/C %.0f\n", c, a / c);
    std::printf("D other programs, %d entries: %8.2f ms   D/A %.2f   %.3f ms per entry (goal: D <= 200 ms)\n", kEntries,
                d, d / a, d / kEntries);
    std::printf("E their values alone:         %8.2f ms   D/E %.2f\n", e, d / e);
    std::printf("F their folders alone:        %8.2f ms   D/F %.2f   D/(E+F) %.2f\n", f, d / f, d / (e + f));
    std::printf("R running programs:           %8.2f ms   R/A %.2f\n", r, r / a);
    return 0;
}
