#pragma once

#include <string>

// Under Wine: whether something is mounted on a folder. A file system
// mounted on a folder shows to Wine as a reparse point, but a folder bound
// onto another from the same file system shows only in the Unix mount
// table: Wine numbers it and lists it as its source, a plain folder.

enum class Mounted { No, Yes, Unknown };

// Whether the mount table, read now, has something mounted on the folder
// Wine names place (\??\X:\...\ or \??\unix\...\, ending in a backslash);
// Unknown when the table cannot be read or place has neither form.
Mounted MountedAt(const std::wstring& place);
