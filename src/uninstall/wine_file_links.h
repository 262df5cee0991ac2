#pragma once

#include <string>

// Under Wine a link to a file lists as a plain file, and deleting it, or
// changing its attributes, reaches its target: these tell such links apart.

// Where the file that a spelling reaches really lies, against where a file
// listed at that place would lie.
enum class FilePlace { AtItsPlace, Elsewhere, Unreachable };

// The folder's real location as Wine's object manager names it, ending in a
// backslash; empty when the folder cannot be opened.
std::wstring RealFolderPath(const std::wstring& folder);

// How Wine names the real location of an entry called name: without the
// trailing dots and blanks.
std::wstring RealEntryName(const wchar_t* name);

// Opens the file by spelling and compares its real location with expected.
FilePlace WhereFileIs(const std::wstring& spelling, const std::wstring& expected);

// Removes the link itself, never its target: an empty file of our own is
// renamed over the link and then deleted. exactLink is the link's full path
// in the \\?\ form, expected its place as RealFolderPath and RealEntryName
// give it.
bool RemoveFileLink(const std::wstring& exactLink, const std::wstring& expected);
