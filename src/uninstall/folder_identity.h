#pragma once

#include <windows.h>

#include <set>
#include <string>

// A folder as the file system knows it, whatever link, drive letter or
// spelling reaches it: the volume's serial number and the folder's file id.
struct FolderIdentity {
    DWORD volumeSerial;
    DWORD indexHigh;
    DWORD indexLow;
};

// The same folder; under Wine the file id alone decides (see the definition).
bool operator==(const FolderIdentity& a, const FolderIdentity& b);

// Absolute form with backslashes and no trailing separator (a root keeps its
// own); empty when the path cannot be made absolute within the path buffer.
std::wstring AbsolutePath(const std::wstring& path);

// Whether an absolute path names a drive, share or volume root.
bool IsRootPath(const std::wstring& absolutePath);

// What the folder at absolutePath really is, and the path the system resolves
// it to; false when it cannot be opened.
bool GetFolderIdentity(const std::wstring& absolutePath, FolderIdentity* identity, std::wstring* finalPath);

// Whether the folder at absolutePath is folder or lies beneath it, looking up
// both its spelling and its resolved path. Spellings already in visited were
// looked at for the same folder before and are skipped; new ones are added.
bool IsAtOrBelow(const std::wstring& absolutePath, const FolderIdentity& folder, std::set<std::wstring>& visited);
