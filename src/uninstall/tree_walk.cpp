#include "uninstall/tree_walk.h"

#include <vector>

#include "uninstall/nt_files.h"

namespace {

// A link met in a folder, removed once the folder's listing has ended: under
// Wine removing one adds an entry to the folder meanwhile.
struct PendingLink {
    std::wstring name;
    OpenedEntry link;
};

// One folder of a walk, from its opening until its listing has ended.
struct Level {
    Level(OwnedHandle ownedFolder, std::wstring relativePath, std::wstring placeOfFolder)
        : owned(std::move(ownedFolder)), folder(owned.get()), listing(folder), relative(std::move(relativePath)),
          place(std::move(placeOfFolder))
    {
    }

    OwnedHandle owned;
    HANDLE folder;
    FolderListing listing;
    std::wstring relative; // its path below the start folder, ending in a backslash; empty for the start folder
    std::wstring place;    // where the platform's rules say it lies
    bool keeps = false;    // something stays in it, so it stays too
    std::vector<PendingLink> links;
};

void Leave(DeletionReport& report, const std::wstring& relative)
{
    if (++report.filesLeft <= static_cast<int>(kLeftNamedAtMost))
        report.firstLeft.push_back(relative);
}

// Whether something still answers to name in the folder behind folder. Where
// the platform hides an entry from listings (Wine: a link whose target is
// gone), a folder whose removal was reported can stay.
bool StillThere(HANDLE folder, const std::wstring& name)
{
    OwnedHandle opened;
    return !IsGone(OpenInFolder(folder, name, kAskAccess, &opened));
}

// The running uninstaller, met in the start folder under its own name.
bool IsKept(const EntryPolicy& policy, const KeptFile* keptFile, const Level& level, bool atStart,
            const std::wstring& name)
{
    return atStart && keptFile && name == keptFile->name &&
           OpenTheFile(policy, level.folder, level.place, name, keptFile->identity, kAskAccess, nullptr);
}

// Iterative, so that no depth of folders can exhaust the thread's stack.
class TreeDeletion {
public:
    TreeDeletion(const EntryPolicy& policy, const ProgressCallback& callback, const KeptFile* keptFile)
        : policy_(policy), callback_(callback ? &callback : nullptr), keptFile_(keptFile)
    {
    }

    DeletionReport Run(HANDLE start)
    {
        // The start folder may be held for long and may have been listed before.
        OwnedHandle fresh;
        if (!NT_SUCCESS(OpenFresh(start, &fresh))) {
            Leave(report_, kTheFolderItself);
            return report_;
        }
        // Asked of the handle that has held it from the start: a handle
        // opened now would be named after what its path leads to now.
        levels_.emplace_back(std::move(fresh), std::wstring(), policy_.placeOf(start));
        while (!levels_.empty()) {
            Level& level = levels_.back();
            ListedEntry entry;
            if (!level.listing.Next(&entry))
                FinishLevel(start);
            else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)
                MeetFolder(level, entry);
            else if (IsKept(policy_, keptFile_, level, levels_.size() == 1, entry.name))
                KeepTheFile(level, entry.name);
            else
                MeetFile(level, entry.name, policy_.openFile(level.folder, level.place, entry.name, kDeleteAccess));
        }
        return report_;
    }

private:
    // What stays in level, by its path below the start folder.
    void KeepLeftover(Level& level, const std::wstring& relative)
    {
        level.keeps = true;
        Leave(report_, relative);
    }

    void Tell(const Level& level, const std::wstring& name)
    {
        if (callback_)
            (*callback_)(level.relative, name);
    }

    // The running uninstaller stays, and its folder with it, without counting as left.
    void KeepTheFile(Level& level, const std::wstring& name)
    {
        level.keeps = true;
        Tell(level, name);
    }

    void MeetFile(Level& level, const std::wstring& name, OpenedEntry opened)
    {
        bool deleted = true;
        switch (opened.kind) {
        case EntryKind::File:
            deleted = NT_SUCCESS(DeleteOnClose(opened.handle.get()));
            opened.handle.Close();
            break;
        case EntryKind::FileLink:
        case EntryKind::FolderLink:
            level.links.push_back({name, std::move(opened)});
            break;
        case EntryKind::Gone:
            break;
        default:
            deleted = false;
            break;
        }
        if (!deleted)
            KeepLeftover(level, level.relative + name);
        Tell(level, name);
    }

    void MeetFolder(Level& level, const ListedEntry& listed)
    {
        OpenedEntry opened = policy_.openFolder(level.folder, level.place, listed, true);
        switch (opened.kind) {
        case EntryKind::Folder: {
            std::wstring relative = level.relative + listed.name + L'\\';
            std::wstring place = std::move(opened.place);
            levels_.emplace_back(std::move(opened.handle), std::move(relative), std::move(place));
            return;
        }
        case EntryKind::File:
        case EntryKind::FileLink:
            MeetFile(level, listed.name, std::move(opened));
            return;
        case EntryKind::FolderLink:
            level.links.push_back({listed.name, std::move(opened)});
            return;
        case EntryKind::Unreachable:
            KeepLeftover(level, level.relative + listed.name + L'\\');
            return;
        default:
            return;
        }
    }

    void RemoveLinks(Level& level)
    {
        bool moved = false;
        for (PendingLink& pending : level.links) {
            LinkRemoval removal = moved ? LinkRemoval::FolderMoved
                                        : policy_.removeLink(level.folder, level.place, pending.name, pending.link);
            std::wstring relative = level.relative + pending.name;
            if (pending.link.kind == EntryKind::FolderLink)
                relative += L'\\';
            switch (removal) {
            case LinkRemoval::Removed:
                break;
            case LinkRemoval::KeptOnPurpose:
                level.keeps = true;
                break;
            case LinkRemoval::FolderMoved:
                moved = true; // nothing more is made or deleted in it: what is left in it stays
                KeepLeftover(level, relative);
                break;
            default:
                KeepLeftover(level, relative);
                break;
            }
        }
        level.links.clear();
    }

    void FinishLevel(HANDLE start)
    {
        Level& level = levels_.back();
        if (level.listing.failed())
            KeepLeftover(level, level.relative.empty() ? kTheFolderItself : level.relative);
        RemoveLinks(level);
        if (levels_.size() == 1) {
            levels_.pop_back();
            // A file created, a folder moved in, or one kept as a link and
            // swapped back is not what the listings showed: what stays now tells.
            if (report_.filesLeft == 0)
                report_ = WhatStaysIn(policy_, start, keptFile_);
            return;
        }
        Level done = std::move(level);
        levels_.pop_back();
        Level& parent = levels_.back();
        if (done.keeps) {
            parent.keeps = true;
            return;
        }
        // An emptied folder that cannot go is left over too: nothing else would tell.
        bool removed = RemoveOpenedFolder(done.folder);
        done.owned.Close(); // the removal is carried out once its last handle closes
        std::wstring name =
            done.relative.substr(parent.relative.size(), done.relative.size() - parent.relative.size() - 1);
        if (!removed || StillThere(parent.folder, name))
            KeepLeftover(parent, done.relative);
    }

    const EntryPolicy& policy_;
    const ProgressCallback* const callback_;
    const KeptFile* const keptFile_;
    std::vector<Level> levels_;
    DeletionReport report_;
};

} // namespace

int CountFilesIn(const EntryPolicy& policy, HANDLE folder)
{
    OwnedHandle fresh;
    if (!NT_SUCCESS(OpenFresh(folder, &fresh)))
        return 0;
    std::vector<Level> levels;
    levels.emplace_back(std::move(fresh), std::wstring(), policy.placeOf(folder));
    int files = 0;
    while (!levels.empty()) {
        Level& level = levels.back();
        ListedEntry entry;
        if (!level.listing.Next(&entry)) {
            levels.pop_back();
        } else if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ++files;
        } else {
            OpenedEntry opened = policy.openFolder(level.folder, level.place, entry, false);
            if (opened.kind == EntryKind::Folder)
                levels.emplace_back(std::move(opened.handle), std::wstring(), std::move(opened.place));
            else if (opened.kind == EntryKind::File || opened.kind == EntryKind::FileLink)
                ++files;
        }
    }
    return files;
}

DeletionReport DeleteTreeIn(const EntryPolicy& policy, HANDLE folder, const ProgressCallback& callback,
                            const KeptFile* keptFile)
{
    return TreeDeletion(policy, callback, keptFile).Run(folder);
}

DeletionReport WhatStaysIn(const EntryPolicy& policy, HANDLE folder, const KeptFile* keptFile)
{
    DeletionReport report;
    OwnedHandle fresh;
    if (!NT_SUCCESS(OpenFresh(folder, &fresh))) {
        Leave(report, kTheFolderItself);
        return report;
    }
    bool anything = false;
    std::vector<Level> levels;
    levels.emplace_back(std::move(fresh), std::wstring(), policy.placeOf(folder));
    while (!levels.empty()) {
        Level& level = levels.back();
        ListedEntry entry;
        if (!level.listing.Next(&entry)) {
            if (level.listing.failed())
                Leave(report, level.relative.empty() ? kTheFolderItself : level.relative);
            levels.pop_back();
            continue;
        }
        anything = true;
        const std::wstring relative = level.relative + entry.name;
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            OwnedHandle file;
            if (!IsKept(policy, keptFile, level, levels.size() == 1, entry.name) &&
                !IsGone(OpenInFolder(level.folder, entry.name, kAskAccess, &file)))
                Leave(report, relative);
            continue;
        }
        OpenedEntry opened = policy.openFolder(level.folder, level.place, entry, false);
        switch (opened.kind) {
        case EntryKind::Folder: {
            std::wstring place = std::move(opened.place);
            levels.emplace_back(std::move(opened.handle), relative + L'\\', std::move(place));
            break;
        }
        case EntryKind::FolderLink:
            if (!policy.keepsFolderLinks)
                Leave(report, relative + L'\\');
            break;
        case EntryKind::File:
        case EntryKind::FileLink:
            Leave(report, relative);
            break;
        case EntryKind::Gone:
            break;
        default:
            Leave(report, relative + L'\\');
            break;
        }
    }
    report.everythingGone = !anything && report.filesLeft == 0;
    return report;
}
