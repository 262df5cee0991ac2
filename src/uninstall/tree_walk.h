#pragma once

#include <functional>
#include <string>

// Told the full path of every file the deletion dealt with, deleted or not.
using ProgressCallback = std::function<void(const std::wstring&)>;

// Number of files anywhere beneath folder; what cannot be listed counts 0.
int CountFiles(const std::wstring& folder);

// Deletes everything beneath folder and then folder itself; true when folder
// itself is gone. Folder links are never entered or removed.
bool DeleteTree(const std::wstring& folder, const ProgressCallback& callback);

// Whether a folder link (junction, directory symlink, mount point) lies
// anywhere beneath folder.
bool ContainsFolderLink(const std::wstring& folder);

// Whether a file the deletion could have removed is still beneath folder: any
// file other than keptFile (the running executable). Links left on purpose do
// not count.
bool HasLeftovers(const std::wstring& folder, const std::wstring& keptFile);
