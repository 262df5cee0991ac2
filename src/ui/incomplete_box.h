#pragma once

#include <string>

#include "uninstall/deletion_report.h"

// The incomplete box's text: its fixed first line, then, so that the user
// can tell which program to close, the files that stayed (at most three,
// long paths shortened in the middle) and how many there were in all.
std::wstring IncompleteBoxText(const DeletionReport& report);

// A path of at most 60 characters as it is; a longer one as its first 20 and
// its last 37 characters with "..." between them, never splitting a
// character that takes two UTF-16 units.
std::wstring ShortenedPath(const std::wstring& path);
