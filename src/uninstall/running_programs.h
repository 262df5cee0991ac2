#pragma once

#include <string>
#include <vector>

struct InstallFolder;

// The programs now running whose executable lies in the held folder or
// beneath it, as the system lists the processes; this one is not among them,
// nor are processes that cannot be asked where they run from. Each by the
// executable's path relative to the held folder.
std::vector<std::wstring> FindProgramsRunningFrom(const InstallFolder& folder);
