#pragma once

#include <windows.h>

#include <string>

#include "support/windows_links.h"

// The volumes the Windows link layer plays for test folders (see
// WindowsLinks::PlayVolume): which one a path lies on, and the numbers each
// kind gives its files. Paths are in the \\?\ form, as the system resolves
// them. The layer calls these with its own lock held.

// Where a path lies on a played volume.
struct PlacedOnVolume {
    const PlayedVolume* volume = nullptr; // null: on no played volume (Wine's own answers)
    std::wstring place;                   // below the volume's root, backslash separated; empty for the root
};

void AddPlayedVolume(const std::wstring& root, const PlayedVolume& volume);
void ForgetPlayedVolumes();
bool AnyPlayedVolume();

PlacedOnVolume PlaceOnVolume(const std::wstring& path);

// The 64-bit index (FILE_INTERNAL_INFORMATION, BY_HANDLE_FILE_INFORMATION, the
// listings) of the file Wine numbers wineId, lying at at: FAT's comes from
// the entry's place, ReFS's repeats across files.
LONGLONG PlayedIndex(const PlacedOnVolume& at, LONGLONG wineId);

// FILE_ID_INFORMATION's 128-bit id of the same file (never asked of FAT).
void PlayedWideId(const PlacedOnVolume& at, LONGLONG wineId, BYTE id[16]);
