#pragma once

#include <windows.h>

#include <string>

// What the rig makes that outlives a test when the test is killed (folders,
// files in the system's places, registry keys) carries the marks of the
// process that made it: its id and the moment it started. A later run tells
// the leftovers of a process that has ended from what a test running in
// parallel still uses, and removes only the former.

// The start of such names where they lie among others.
constexpr wchar_t kRigPrefix[] = L"uninstaller-rig-";

// The rig's own key of the current user, for keys that mean nothing to the system.
constexpr wchar_t kRigKeyPath[] = L"Software\\uninstaller-tests";

// prefix, then "<id>-<start, high part>-<start, low part>-<n>" of process
// (this one unless given), n counting up within this program.
std::wstring RigName(const std::wstring& prefix, HANDLE process = GetCurrentProcess());

// True when name is prefix and the marks RigName puts after it (followed by
// nothing, or by text from a blank or a dot on) of a process that has ended.
bool IsLeftover(const std::wstring& name, const std::wstring& prefix);

// Removes the leftovers named prefix... directly inside folder, files and
// folders alike, through rm -rf (a link is removed, never followed).
void RemoveLeftoversIn(const std::wstring& folder, const std::wstring& prefix);

// Removes the subkey name of parent with everything in it through the
// native calls, which reach subkeys of any name (a NUL in it too) and remove
// a registry link itself, never the key it links to.
void RemoveKeyTreeOfTest(HKEY parent, const std::wstring& name);

// Removes the leftover subkeys named prefix... of key, with everything in them.
void RemoveLeftoverSubkeys(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& prefix);

// Removes the leftover files and folders from every place the rig puts its
// own (the test root, the system's shared folders) and the leftover keys of
// the rig's own key. Every test program calls it before its tests; the keys
// of lists the product walks go where tests take turns (test_registry.h).
void RemoveLeftoversOfEndedPrograms();
