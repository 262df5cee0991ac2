#pragma once

#include <string>
#include <vector>

// How many of what a deletion left it names: as many as a user is shown.
constexpr size_t kLeftNamedAtMost = 3;

// How the start folder itself is named among what stays, when it cannot be
// listed or will not go.
constexpr wchar_t kTheFolderItself[] = L".\\";

// What a deletion left behind.
struct DeletionReport {
    // Files that stayed, and folders that could not be opened, listed or
    // removed; the kept file and the links left on purpose are not among them.
    int filesLeft = 0;
    // The first of them as the walk met them, by their paths relative to the
    // folder, with backslashes; a folder's path ends in one.
    std::vector<std::wstring> firstLeft;
    // Nothing at all stays beneath the folder, so it can go itself.
    bool everythingGone = false;
};
