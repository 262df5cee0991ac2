#pragma once

#include <string>
#include <string_view>
#include <vector>

// Paths as text: how they are made absolute, split and compared. Nothing
// here opens a file; what a path leads to is asked of a handle.

// Whether two paths or names are the same text, case ignored as the file system ignores it.
bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b);

// Whether texts holds text, spelled exactly so.
bool IsAmong(const std::wstring& text, const std::vector<std::wstring>& texts);

// A-Z as a-z, every other character as it is.
wchar_t FoldAsciiLetter(wchar_t c);

// A letter that can name a drive: A-Z, either case.
bool IsDriveLetter(wchar_t c);

// A drive letter and its colon alone ("E:"), which names the drive's current
// folder, not its root.
bool IsBareDrive(const std::wstring& path);

// Absolute form with backslashes and no trailing separator (a root keeps its
// own); empty when the path cannot be made absolute within the path buffer.
std::wstring AbsolutePath(const std::wstring& path);

// The \\?\ form of an absolute path, which opens paths beyond the usual
// limit and is taken as it stands.
std::wstring OpenableForm(const std::wstring& absolutePath);

// Whether an absolute path names a drive, share or volume root.
bool IsRootPath(const std::wstring& absolutePath);

// The folder above an absolute path (a root keeps its separator); empty at a root.
std::wstring ParentPath(const std::wstring& absolutePath);

// The folder part of a path: everything before its last backslash, or the
// whole path when it holds none.
std::wstring FolderOfPath(const std::wstring& path);

// The name part: everything after its last backslash, or the whole path when it holds none.
std::wstring NameOfPath(const std::wstring& path);
