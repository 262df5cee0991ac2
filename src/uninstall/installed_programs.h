#pragma once

#include <string>
#include <vector>

struct InstallFolder;

// The other programs the system lists as installed (the subkeys of the
// uninstall key under HKLM, in both registry views, and under HKCU) that
// name the held folder or a folder beneath it: by any absolute path in
// quotation marks, or at the start, of their install location, uninstall,
// quiet uninstall and modify commands and icon, environment references
// filled in. Every entry there all through the examination is read, whatever others
// add or remove meanwhile. This game's own entries are not among them: those
// whose uninstall command starts its executable, by what the program named
// is. Each program once (one listed in several lists names the same folder
// under the same name), by its display name, else by its folder beneath the
// held one (its entry's name when that is the held folder itself), in the
// order the lists hold them.
std::vector<std::wstring> FindOtherInstalledPrograms(const InstallFolder& folder);
