#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>

#include "uninstall/folder_identity.h"

// Where a folder lies against the game folder.
enum class Placement {
    Unknown,   // not looked at: no absolute drive path, or on a network drive
    Missing,   // nothing is there, or it cannot be opened: it names nothing
    Elsewhere, // neither the game folder nor beneath it
    Itself,    // the game folder, whatever spelling reached it
    Beneath,   // strictly beneath the game folder
};

// What a path that others name leads to.
struct FolderPlace {
    Placement placement = Placement::Unknown;
    bool file = false;       // the path names a file, and this is the folder holding it
    std::wstring relative;   // when Beneath: its path beneath the game folder, else its full path
    FileIdentity identity{}; // when Itself or Beneath: what the folder is
};

// Tells where folders that others name (installers, running programs) lie
// against the held game folder, by what the system says the folder there is:
// only a folder that exists counts, opened by its path and judged on that
// handle, by its identity and the path it resolves to, and by those of the
// folders above that resolved path; never by how its path is spelled, and a
// path that leads nowhere names nothing (the folders above its spelling are
// not looked at). Only absolute drive paths on drives that are not remote are
// looked at: a share or a network drive is never opened, so no answer waits
// for the network. An answer, once found, is kept for the same spelling.
class FolderPlacement {
public:
    // folder: the game folder's open handle.
    explicit FolderPlacement(HANDLE folder);
    ~FolderPlacement();
    FolderPlacement(const FolderPlacement&) = delete;
    FolderPlacement& operator=(const FolderPlacement&) = delete;

    // Where the folder at path lies; a file counts as the folder holding it.
    FolderPlace Of(const std::wstring& path);

private:
    enum class Above { GameFolder, Other, CannotTell };

    FolderPlace Judge(const std::wstring& absolutePath);
    FolderPlace Place(const FileIdentity& identity, const std::wstring& resolved, const std::wstring& spelling);
    Above IsGameFolder(const std::wstring& absolutePath);
    bool MayOpenOn(wchar_t driveLetter);

    std::wstring finalPath_; // the game folder's resolved path; empty when the system does not tell
    FileIdentity identity_{};
    bool identityKnown_ = false;
    DWORD oldErrorMode_ = 0;
    std::map<std::wstring, FolderPlace> answers_; // by spelling, A-Z folded
    std::set<std::wstring> otherAbove_;           // folders above those judged that are others, by spelling, A-Z folded
    std::map<wchar_t, bool> openableDrives_;      // by drive letter, A-Z folded
};
