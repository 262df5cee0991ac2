#pragma once

#include <string>

#include "uninstall/folder_entry.h"

// Deletes one file that the uninstall entry names beside the game folder, read-only
// or not; when it is a link, the link goes and its target stays. Left alone: a
// relative or empty path, a folder, and a file at or below the Windows folder,
// whatever spelling, link or drive letter reaches it. Entries are judged by policy's rules.
void DeleteSideFile(const EntryPolicy& policy, const std::wstring& path);
