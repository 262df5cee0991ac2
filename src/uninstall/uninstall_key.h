#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win/owners.h"

// The system's list of installed programs: one subkey per program, under
// HKLM (in each registry view) and under HKCU.
inline constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The names of key's subkeys, whatever others add or remove meanwhile. A
// pass reads them one after the other until the system says there are no
// more; a subkey removed meanwhile shifts the later ones past the index read,
// so passes are made until one ends with no subkey added or removed while it
// ran (where key was opened to be watched) or two agree, a few at most, and
// every name seen in any pass is given, in the order first seen. A name with
// a NUL in it, which no call can open by name, is left out.
std::vector<std::wstring> SubkeyNames(HKEY key);

// Reads a value as text, as far as the data read: at most 1,024 bytes, ending
// at its first NUL or right after the data. False when it is missing or longer.
bool ReadTextValue(HKEY key, const wchar_t* name, std::wstring& text, DWORD* type = nullptr);

// text, read as a value of type, as the installer meant it: REG_SZ as stored,
// REG_EXPAND_SZ with its environment references filled in. False for values
// of any other type.
bool ExpandStringValue(DWORD type, std::wstring& text);

// The same for the value name of key; false when it is missing.
bool ReadStringValue(HKEY key, const wchar_t* name, std::wstring& text);

// Only A-Z are folded, as the installer writes the path in the system's spelling.
bool EqualIgnoringAsciiCase(const std::wstring& a, const std::wstring& b);
