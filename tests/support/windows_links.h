#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>

// Links as Windows has them, for the tests. On Windows a link (a junction, a
// directory or file symbolic link) is opened itself with
// FILE_OPEN_REPARSE_POINT, known by its reparse tag and removed through its own
// handle; OBJ_DONT_REPARSE makes an open that would pass through one fail.
// Wine 8 has no reparse points: it follows Unix links whatever the flags. While
// a WindowsLinks lives, this program's own calls of the native file functions
// (through its import table: the product's code and the tests', not the
// system's among themselves) meet the links made by MakeLink as Windows
// documents them, so that the engine's Windows rules run here and a fault in
// them fails a test. On Windows itself MakeLink makes real links and the layer
// stays off. Its parts, by what they play: played_opening, played_listing,
// played_queries, played_changes and played_volumes; what they share is
// link_layer.

enum class LinkKind { Junction, DirectorySymbolicLink, FileSymbolicLink };

// Makes link (a full path in a test's own folder, whose folder exists) point at
// target, a test's own throwaway file or folder, which may be missing (a
// dangling link). Under Wine a Unix link (ln -s), registered with the layer
// with its kind while one is installed; on Windows a junction (mount-point
// data) or a symbolic link. Fails the test when it cannot.
void MakeLink(LinkKind kind, const std::wstring& link, const std::wstring& target);

// A kind of volume the layer plays for a test's folder and everything
// beneath it (WindowsLinks::PlayVolume); other folders are NTFS as Wine
// answers for it.
enum class VolumeKind {
    Ntfs,     // only the volume's own serial number differs
    FatLike,  // FAT32 and exFAT, as on USB drives and SD cards
    RefsLike, // ReFS, as on a Dev Drive
};

struct PlayedVolume {
    VolumeKind kind;
    ULONGLONG serial; // the volume's serial number (FAT's have 32 bits)
    // FatLike: the answer to FileDispositionInformationEx, which FAT drivers
    // do not know: STATUS_INVALID_PARAMETER (the FAT sample's),
    // STATUS_INVALID_DEVICE_REQUEST or STATUS_NOT_SUPPORTED.
    NTSTATUS dispositionExAnswer;
};

// The system the layer plays. The product drops OBJ_DONT_REPARSE and
// FileDispositionInformationEx for the whole process once either is refused,
// so one test program plays one of them.
enum class WindowsVersion {
    Windows10OrLater, // OBJ_DONT_REPARSE and FileDispositionInformationEx known
    BeforeWindows10,  // OBJ_DONT_REPARSE refused with STATUS_INVALID_PARAMETER,
                      // FileDispositionInformationEx with STATUS_INVALID_INFO_CLASS
};

// Installs the layer on this program's import slots; it goes, and forgets
// every link and mark, with this object. One at a time, made before the
// function that calls starts (a test's fixture: see import_slots.h); any
// thread may make the calls it answers while it lives, but none may be under
// way when it goes. For the links MakeLink makes meanwhile:
// - A folder's listing (NtQueryDirectoryFile, and the directory classes of
//   GetFileInformationByHandleEx) shows a folder link as
//   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, a file link as
//   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, with the tag
//   (IO_REPARSE_TAG_MOUNT_POINT for a junction, else IO_REPARSE_TAG_SYMLINK)
//   in EaSize and the link's own FileId; dangling links come after the
//   folder's own entries.
// - An open whose last name is a link, with FILE_OPEN_REPARSE_POINT
//   (FILE_FLAG_OPEN_REPARSE_POINT), gives the link itself: its handle answers
//   with the reparse attribute, the tag, the link's own stable id and its own
//   name, lists nothing, refuses FILE_NON_DIRECTORY_FILE on a folder link and
//   FILE_DIRECTORY_FILE on a file link, and a delete disposition on it
//   removes the link, never its target, once its last handle closes (with
//   POSIX semantics, once this one does). Without the flag the link is
//   followed, as Wine does anyway.
// - With OBJ_DONT_REPARSE an open whose name passes through a link fails with
//   STATUS_REPARSE_POINT_ENCOUNTERED.
// - FileDispositionInformationEx is carried out with Wine's plain
//   disposition; one that ignores read-only deletes a read-only file and
//   leaves the attribute as it was (its other hard links keep it).
// For every file and folder, links or not:
// - Folders keep the read-only attribute, which Wine drops: SetFileAttributesW
//   and FileBasicInformation set it, every query and listing shows it, and a
//   delete disposition on such a folder is refused with STATUS_CANNOT_DELETE
//   unless it ignores read-only (the FAT sample's FatSetDispositionInfo;
//   FILE_DISPOSITION_INFORMATION_EX, FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE).
// - An open that asks for synchronous I/O without SYNCHRONIZE access fails
//   with STATUS_INVALID_PARAMETER (ZwCreateFile, CreateOptions).
// - CreateFileW refuses a path that is not in the \\?\ form and whose full
//   form is MAX_PATH characters or longer with ERROR_PATH_NOT_FOUND, as
//   Windows does for a program that does not declare itself aware of long
//   paths (CreateFileW; Naming Files, Paths, and Namespaces: Maximum Path
//   Length Limitation).
// On a played volume (PlayVolume), what each kind changes:
// - Every kind answers FILE_ID_INFORMATION (FileIdInformation,
//   GetFileInformationByHandleEx's FileIdInfo) with its own serial number, as
//   GetFileInformationByHandle does (its low 32 bits).
// - FatLike, as the FAT file-system driver sample (Windows-driver-samples,
//   filesys/fastfat, fileinfo.c) answers: FileAttributeTagInformation and
//   FileIdInformation are refused with STATUS_INVALID_PARAMETER, the classes
//   FatCommonQueryInformation does not know; FileDispositionInformationEx is
//   refused with the volume's dispositionExAnswer (FatCommonSetInformation
//   knows only the plain disposition); a file's or folder's id (listings,
//   FileInternalInformation, GetFileInformationByHandle) comes from where
//   its directory entry lies (FatQueryInternalInfo), so a renamed entry has
//   another id and entries at the same place on two volumes have the same;
//   every file has one name (FatQueryStandardInfo); and there are no reparse
//   points (File System Functionality Comparison): MakeLink fails the test
//   and MarkWithTag declines.
// - RefsLike: the 64-bit ids repeat across the volume's files, while the
//   128-bit ids of FILE_ID_INFORMATION are each file's own
//   (BY_HANDLE_FILE_INFORMATION: "the 64-bit identifier in this structure is
//   not guaranteed to be unique on ReFS"; FILE_ID_INFO).
class WindowsLinks {
public:
    explicit WindowsLinks(WindowsVersion version = WindowsVersion::Windows10OrLater);
    ~WindowsLinks();
    WindowsLinks(const WindowsLinks&) = delete;
    WindowsLinks& operator=(const WindowsLinks&) = delete;

    // False on Windows itself, where links are real.
    bool active() const { return active_; }

    // Gives the existing file or folder at path a reparse tag that stands for
    // no other name (cloud files 0x9000601A, IO_REPARSE_TAG_DEDUP, ...): it
    // lists and answers queries with FILE_ATTRIBUTE_REPARSE_POINT and tag, and
    // opens, lists and goes as the ordinary file or folder it is. False when
    // the layer is off or path cannot be opened.
    bool MarkWithTag(const std::wstring& path, DWORD tag);

    // Plays volume for the existing folder root and everything beneath it,
    // root standing for the volume's root folder; false when the layer is
    // off or root cannot be opened.
    bool PlayVolume(const std::wstring& root, const PlayedVolume& volume);

private:
    bool active_ = false;
};

// Native calls that fail, for entries named by their full Windows path
// (compared ignoring case; a link's own path names the link). Installed like
// the layer, with it or without it, and gone with this object; one at a time.
// Without the layer Wine's own answers stand otherwise (it has no
// FileDispositionInformationEx to refuse).
class FailingCalls {
public:
    FailingCalls();
    ~FailingCalls();
    FailingCalls(const FailingCalls&) = delete;
    FailingCalls& operator=(const FailingCalls&) = delete;

    // The next `times` opens of path (NtCreateFile, CreateFileW) meet
    // STATUS_SHARING_VIOLATION (ERROR_SHARING_VIOLATION), as while a scanner
    // holds it; later ones go through.
    void ShareViolations(const std::wstring& path, int times);
    // On handles opened on path from now on, where the entry lies cannot be
    // told: NtQueryObject(ObjectNameInformation), FileNameInformation and
    // GetFinalPathNameByHandleW fail with STATUS_INVALID_DEVICE_REQUEST.
    void HideName(const std::wstring& path);
    // On handles opened on path from now on, a delete disposition
    // (FileDispositionInformation, FileDispositionInformationEx, and their
    // SetFileInformationByHandle forms) is refused with status.
    void RefuseDeletion(const std::wstring& path, NTSTATUS status);
    // From now on path's access list grants only rights, and its folder
    // lists it, which grants reading its attributes too (a file's attributes
    // can be read by whoever can list its folder): an open of path
    // (NtCreateFile, CreateFileW, which always asks SYNCHRONIZE and
    // FILE_READ_ATTRIBUTES) that asks for any other right fails with
    // STATUS_ACCESS_DENIED (ERROR_ACCESS_DENIED).
    void GrantOnly(const std::wstring& path, ACCESS_MASK rights);
};
