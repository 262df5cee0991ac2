#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "uninstall/folder_identity.h"

// Told the full path of every file the deletion dealt with, deleted or not.
using ProgressCallback = std::function<void(const std::wstring&)>;

// How the walks go: each folder is listed through its own handle, and each
// entry is opened through its folder's handle by the name listed and judged
// on that handle, so a folder or file swapped for a link after it was listed
// leads nowhere outside. No link is ever entered and no link's target is
// touched: on Windows a link, to a file or a folder, is removed itself; under
// Wine a file link is removed itself and a folder link stays (no call there
// removes one without reaching its target).

// How many of what a deletion left it names: as many as a user is shown.
constexpr size_t kLeftNamedAtMost = 3;

// What a deletion left behind.
struct DeletionReport {
    // Files that stayed, and folders that could not be opened, listed or
    // removed; the kept file and folder links left on purpose are not among them.
    int filesLeft = 0;
    // The first of them as the walk met them, by their paths relative to the
    // folder, with backslashes; a folder's path ends in one.
    std::vector<std::wstring> firstLeft;
    // Nothing at all stays beneath the folder, so it can go itself.
    bool everythingGone = false;
};

// Number of files anywhere beneath the folder behind folder, as a deletion
// meets them; what cannot be listed counts 0.
int CountFilesIn(HANDLE folder);

// Deletes everything beneath the folder behind folder, not the folder itself.
// Each file dealt with is told to callback by its path: path, a separator,
// then the names leading to it ("/" after each folder's name, "\" beneath a
// \\?\ path). keptFile, when given, is a file in the folder itself that stays
// without counting as left: the running uninstaller.
DeletionReport DeleteTreeIn(HANDLE folder, const std::wstring& path, const ProgressCallback& callback,
                            const FileIdentity* keptFile);

// The same for a folder named by its path, links to it followed.
int CountFiles(const std::wstring& folder);

// Deletes everything beneath folder and then folder itself; true when folder
// itself is gone.
bool DeleteTree(const std::wstring& folder, const ProgressCallback& callback);
