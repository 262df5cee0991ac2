#pragma once

#include <string>
#include <vector>

struct InstallFolder;

// The other programs the system lists as installed (the subkeys of the
// uninstall key under HKLM, in both registry views, and under HKCU) that
// name a folder strictly beneath the held folder: their install location,
// the folder of the program their uninstall command starts, or the folder of
// their icon. This game's own entries are not among them: those whose
// uninstall command is its executable, and, when the entry the finalisation
// removes names a publisher, those of that publisher (its launcher). Each by
// its display name, else by its folder beneath the held one, in the order
// the lists hold them.
std::vector<std::wstring> FindOtherInstalledPrograms(const InstallFolder& folder);
