#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "uninstall/folder_identity.h"

// Where a folder lies against the game folder.
enum class Placement {
    Unknown,   // not looked at: no drive path, or on a network drive
    Missing,   // nothing is there
    Elsewhere, // neither the game folder nor beneath it
    Itself,    // the game folder, whatever spelling reached it
    Beneath,   // strictly beneath the game folder
};

// Tells where folders that others name (installers, running programs) lie
// against the held game folder, by what the system says they are: the path
// it resolves each to through a handle, else their identity and that of the
// folders above them; never by how their paths are spelled. Only absolute
// drive paths on drives that are not remote are looked at: a share or a
// network drive is never opened, so no answer waits for the network. An
// answer, once found, is kept for the same spelling.
class FolderPlacement {
public:
    // folder: the game folder's open handle; spelling: its path.
    FolderPlacement(HANDLE folder, const std::wstring& spelling);
    ~FolderPlacement();
    FolderPlacement(const FolderPlacement&) = delete;
    FolderPlacement& operator=(const FolderPlacement&) = delete;

    // Where the folder at path lies (a file counts as the folder holding it).
    // When it lies Beneath, relative receives its path beneath the game
    // folder, or its full path when only the folders above it tell.
    Placement Of(const std::wstring& path, std::wstring* relative = nullptr);

private:
    struct Answer {
        Placement placement;
        std::wstring relative;
    };

    Answer Judge(const std::wstring& absolutePath);
    Answer JudgeByIdentity(const std::wstring& absolutePath);
    bool MayOpenOn(wchar_t driveLetter);

    HANDLE folder_;
    std::wstring spelling_;
    std::wstring finalPath_; // the game folder's resolved path; empty when the system does not tell
    FileIdentity identity_;  // the game folder's, once identityKnown_
    bool identityKnown_ = false;
    DWORD oldErrorMode_ = 0;
    std::map<std::wstring, Answer> answers_; // by spelling, A-Z folded
    std::map<wchar_t, bool> openableDrives_; // by drive letter, A-Z folded
};
