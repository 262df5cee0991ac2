#pragma once

#include <windows.h>

#include <set>
#include <string>

// A file or folder as the file system knows it, whatever link, drive letter
// or spelling reaches it: the volume's serial number (0 where the platform
// does not tell volumes by it) and its file id, 128 bits where the volume
// numbers files so (ReFS), else its 64-bit index in the low half.
struct FileIdentity {
    ULONGLONG volumeSerial;
    ULONGLONG fileIdLow;
    ULONGLONG fileIdHigh;
};

// The same file or folder, as the platform numbers them.
bool operator==(const FileIdentity& a, const FileIdentity& b);

// Whether two paths or names are the same text, case ignored as the file system ignores it.
bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b);

// A-Z as a-z, every other character as it is.
wchar_t FoldAsciiLetter(wchar_t c);

// A letter that can name a drive: A-Z, either case.
bool IsDriveLetter(wchar_t c);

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

// What the file or folder behind handle is, as this platform tells files
// apart (see EntryPolicy::identityOf); false when the system does not say.
bool IdentityOf(HANDLE handle, FileIdentity* identity);

// The path the system resolves the file or folder behind handle to, links,
// mapped drive letters, short and other-case spellings resolved; empty when
// it cannot tell.
std::wstring ResolvedPathOf(HANDLE handle);

// What the folder behind handle is, and the path the system resolves it to
// (empty when it cannot tell); false when it is no folder.
bool FolderIdentityOf(HANDLE handle, FileIdentity* identity, std::wstring* finalPath);

// The same for the folder at absolutePath; false when it cannot be opened.
bool GetFolderIdentity(const std::wstring& absolutePath, FileIdentity* identity, std::wstring* finalPath);

// Whether the folder at absolutePath is folder or lies beneath it, looking up
// both its spelling and its resolved path, each to its root. What cannot be
// told counts as beneath: a folder on either chain that cannot be opened or
// asked, a root that is not there, a resolved path the system cannot tell or
// that leads elsewhere. Only a folder that is not there at all may lie where
// its spelling says, below the first folder above it that is. Spellings
// already in visited were followed for the same folder before and are
// skipped; new ones are added.
bool IsAtOrBelow(const std::wstring& absolutePath, const FileIdentity& folder, std::set<std::wstring>& visited);

// The same for a folder already known to be identity and to resolve to finalPath.
bool IsAtOrBelow(const std::wstring& absolutePath, const FileIdentity& identity, const std::wstring& finalPath,
                 const FileIdentity& folder, std::set<std::wstring>& visited);
