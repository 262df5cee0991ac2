#pragma once

#include <string>
#include <vector>

#include "uninstall/deletion_report.h"

// The texts of the boxes that name what they are about: a fixed first line,
// then a heading and at most three of them, then how many there were in all
// when there were more. A path shortened in the middle keeps its first 20 and
// its last 37 characters with "..." between them when it is longer than 60,
// never splitting a character that takes two UTF-16 units.

// The incomplete box: so that the user can tell which program to close, the
// files that stayed, long paths shortened in the middle.
std::wstring IncompleteBoxText(const DeletionReport& report);

// The box that refuses a game folder holding other installed programs, which
// it names.
std::wstring OtherProgramsBoxText(const std::vector<std::wstring>& programs);

// The box while programs run from the game folder, by their paths in the
// folder, long ones shortened in the middle.
std::wstring RunningProgramsBoxText(const std::vector<std::wstring>& paths);
