#pragma once

#include <string>

#include "uninstall/folder_entry.h"

// What became of this program's entry in the system's list of installed programs.
enum class EntryRemoval {
    NoneFound, // no entry names executable: nothing to remove
    Removed,   // the entry is gone, with everything in it
    Stayed,    // the entry could not be removed: a later run can finish
};

// Removes the first entry of the machine's uninstall list (32-bit view) whose
// UninstallString is executable, after deleting the two files its values
// local_ini_path and shortcut_path name (their folders judged by policy's
// rules); the entry goes whole, with any subkeys it has, a registry link
// among them (or the entry itself a link) removed as a link, never the key it
// leads to.
EntryRemoval RemoveOwnEntry(const std::wstring& executable, const EntryPolicy& policy);
