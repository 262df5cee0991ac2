// How long the folder check takes before the worker starts: the whole check
// on a game folder, beside the listing of the protected folders alone and a
// bare open of one folder, alternating within each round; prints medians and
// their ratios. The first check of a process (shell and COM loading) is
// reported on its own.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "uninstall/folder_identity.h"
#include "uninstall/folder_safety.h"
#include "uninstall/nt_files.h"
#include "uninstall/protected_folders.h"

namespace {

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

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: folder_check_bench GAME_FOLDER\n");
        return 2;
    }
    const std::wstring game = argv[1];
    OwnedHandle held = OpenByPath(game, kListAccess);
    bool safe = false;
    double first = TimeMs([&] { safe = held && IsSafeUninstallFolder(held.get(), game); });
    if (!safe) {
        std::fprintf(stderr, "the game folder is refused\n");
        return 1;
    }
    std::vector<double> check, listing, open;
    size_t folders = 0;
    for (int round = 0; round < 21; ++round) {
        check.push_back(TimeMs([&] { IsSafeUninstallFolder(held.get(), game); }));
        listing.push_back(TimeMs([&] { folders = ProtectedFolders().size(); }));
        open.push_back(TimeMs([&] {
            FileIdentity identity;
            GetFolderIdentity(AbsolutePath(game), &identity, nullptr);
        }));
    }
    double a = Median(check), b = Median(listing), c = Median(open);
    std::printf("first check in the process: %.1f ms\n", first);
    std::printf("A whole check:             %8.2f ms (median of %zu)\n", a, check.size());
    std::printf("B listing %3zu folders:     %8.2f ms   A/B %.2f\n", folders, b, a / b);
    std::printf("C one folder's identity:   %8.3f ms   A/C %.0f\n", c, a / c);
    return 0;
}
