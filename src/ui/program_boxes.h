#pragma once

#include <string>
#include <vector>

// The box that refuses a game folder holding other installed programs: its
// first line, then the programs by name.
std::wstring OtherProgramsBoxText(const std::vector<std::wstring>& programs);

// The box while programs run from the game folder: its first line, then their
// paths in the folder, long ones shortened in the middle as the incomplete box does.
std::wstring RunningProgramsBoxText(const std::vector<std::wstring>& paths);
