#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "uninstall/folder_entry.h"

// Where a folder lies against the game folder.
enum class FolderLocation {
    Unknown,    // not looked at: no absolute drive path, or on a network drive
    Missing,    // nothing is there, or it cannot be opened: it names nothing
    Elsewhere,  // neither the game folder nor beneath it
    GameFolder, // the game folder, whatever spelling reached it
    Beneath,    // strictly beneath the game folder
};

// What a path that others name leads to.
struct LocatedFolder {
    FolderLocation location = FolderLocation::Unknown;
    bool file = false;       // the path names a file, and this is the folder holding it
    std::wstring relative;   // when Beneath: its path beneath the game folder, else its full path
    FileIdentity identity{}; // when GameFolder or Beneath: what the folder is
};

// Tells where folders that others name (installers, running programs) lie
// against the held game folder, by what the system says the folder there is:
// only a folder that exists counts, opened by its path and judged on that
// handle, by its identity (by the game folder's rules) and the path it
// resolves to, and by those of the folders above that resolved path; never by
// how its path is spelled, and a path that leads nowhere names nothing (the
// folders above its spelling are not looked at). Only absolute drive paths on
// drives that are not remote are looked at: a share or a network drive is
// never opened, so no answer waits for the network. An answer, once found, is
// kept for the same spelling. One thread's own.
class FolderLocator {
public:
    explicit FolderLocator(const OpenedFolder& gameFolder);
    ~FolderLocator();
    FolderLocator(const FolderLocator&) = delete;
    FolderLocator& operator=(const FolderLocator&) = delete;

    // Where the folder at path lies; a file counts as the folder holding it.
    LocatedFolder Locate(const std::wstring& path);

private:
    enum class Above { GameFolder, Other, CannotTell };

    struct Answer {
        std::wstring spelling; // A-Z folded
        LocatedFolder located;
    };

    LocatedFolder LocateAnew(const std::wstring& absolutePath);
    LocatedFolder LocateOpened(const FileIdentity& identity, const std::wstring& resolved,
                               const std::wstring& spelling);
    Above IsGameFolder(const std::wstring& absolutePath);
    bool MayOpenOn(wchar_t driveLetter);

    const EntryPolicy& policy_;
    std::wstring finalPath_; // the game folder's resolved path; empty when the system does not tell
    FileIdentity identity_{};
    bool identityKnown_ = false;
    DWORD oldErrorMode_ = 0;
    std::vector<Answer> answers_;
    std::vector<std::wstring> otherAbove_; // folders above those located that are others, by spelling, A-Z folded
    signed char openable_[26] = {};        // by drive letter: 1 may be opened, -1 not, 0 not asked yet
};
