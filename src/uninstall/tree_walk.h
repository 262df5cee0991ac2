#pragma once

#include <functional>
#include <string>

// Told the full path of every file the deletion dealt with, deleted or not.
using ProgressCallback = std::function<void(const std::wstring&)>;

// What the walks share: a folder whose plain path cannot be listed, or a file
// or folder that cannot be removed by it (names ending in a dot or a blank,
// device names, long paths), is tried once more by its \\?\ full path with
// backslashes only; the paths handed on stay the plain ones. Beneath a folder
// given in the \\?\ form, the walks use backslashes. Links are never entered,
// and no link's target is ever deleted: a folder link (junction, directory
// symlink, mount point) stays; under Wine, where a file link lists as a plain
// file, such a link is removed itself, or stays when that cannot be done.

// Number of files anywhere beneath folder; what cannot be listed counts 0.
int CountFiles(const std::wstring& folder);

// Deletes everything beneath folder and then folder itself; true when folder
// itself is gone.
bool DeleteTree(const std::wstring& folder, const ProgressCallback& callback);

// Whether a link that a recursive removal could follow out of folder lies
// anywhere beneath it: a folder link, or under Wine a file link.
bool ContainsFolderLink(const std::wstring& folder);

// Whether a file the deletion could have removed is still beneath folder: any
// file other than keptFile (the running executable). Links left on purpose do
// not count.
bool HasLeftovers(const std::wstring& folder, const std::wstring& keptFile);
