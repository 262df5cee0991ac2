#include "uninstall/tree_walk.h"

#include <memory>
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
    Level(OpenedFolder opened, std::wstring relativePath)
        : folder(std::move(opened)), listing(folder.handle.get()), relative(std::move(relativePath))
    {
    }

    // Its entries could not be listed, or it could not be opened at all.
    bool Unlisted() const { return !folder.handle || listing.failed(); }

    OpenedFolder folder;
    FolderListing listing;
    std::wstring relative; // its path below the start folder, ending in a backslash; empty for the start folder
    bool keeps = false;    // the deletion's: something in it stays, so it stays too
    std::vector<PendingLink> links; // the deletion's: links met in it, removed once its listing has ended
    std::unique_ptr<Level> above;   // the folder that holds it; none for the start folder
};

// What a walk met, one thing at a time.
struct Met {
    enum What {
        File,   // an entry the folder lists as a file, not opened: listed
        Folder, // an entry listed as a folder that opened as one: the walk is in it now
        Other,  // an entry listed as a folder that opened as something else: listed, entry
        End,    // the current folder's listing has ended; the walk leaves it next
    } what;
    ListedEntry listed;
    OpenedEntry entry{EntryKind::Gone, {}, {}};
};

// Walks every folder beneath a start folder, depth first, each listed through
// its own handle, and yields what it meets there. Iterative, so that no depth
// of folders can exhaust the thread's stack.
class TreeWalker {
public:
    // Folders are opened to be removed too when toDelete. The start folder
    // may be held for long and may have been listed before: it is listed
    // through a handle of its own, with the place it had when it was opened.
    TreeWalker(const OpenedFolder& start, bool toDelete) : toDelete_(toDelete)
    {
        OwnedHandle fresh;
        OpenFresh(start.handle.get(), &fresh); // empty when it cannot be opened again: nothing is listed
        current_ = std::make_unique<Level>(OpenedFolder(*start.policy, std::move(fresh), start.place), std::wstring());
    }
    // A walk left halfway leaves its folders one by one, however deep it is.
    ~TreeWalker()
    {
        while (current_)
            current_ = std::move(current_->above);
    }

    // The next thing met; false once the start folder's listing has ended.
    bool Next(Met* met)
    {
        if (leaving_)
            current_ = std::move(current_->above);
        leaving_ = false;
        if (!current_)
            return false;
        Level& level = *current_;
        if (!level.folder.handle || !level.listing.Next(&met->listed)) {
            leaving_ = true;
            met->what = Met::End;
        } else if (!(met->listed.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            met->what = Met::File;
        } else {
            met->entry = level.folder.OpenFolder(met->listed, toDelete_);
            met->what = met->entry.kind == EntryKind::Folder ? Met::Folder : Met::Other;
            if (met->what == Met::Folder)
                Enter(level, met);
        }
        return true;
    }

    // The folder of what was met last (for Folder, the one entered).
    Level& Current() { return *current_; }
    // The folder that holds it; null for the start folder.
    Level* Above() { return current_->above.get(); }

private:
    void Enter(const Level& level, Met* met)
    {
        OpenedFolder entered(*level.folder.policy, std::move(met->entry.handle), std::move(met->entry.place));
        std::wstring relative = level.relative + met->listed.name + L'\\';
        auto inner = std::make_unique<Level>(std::move(entered), std::move(relative));
        inner->above = std::move(current_);
        current_ = std::move(inner);
    }

    const bool toDelete_;
    std::unique_ptr<Level> current_; // the folder the walk is in; each holds the one above it
    bool leaving_ = false;           // the last thing met was the end of the current folder
};

void CountAsLeft(DeletionReport& report, const std::wstring& relative)
{
    if (++report.filesLeft <= static_cast<int>(kLeftNamedAtMost))
        report.firstLeft.push_back(relative);
}

// How a folder that cannot be listed is named among what stays.
std::wstring NameOfUnlisted(const Level& level) { return level.relative.empty() ? kTheFolderItself : level.relative; }

// Whether something still answers to name in the folder behind folder. Where
// the platform hides an entry from listings (Wine: a link whose target is
// gone), a folder whose removal was reported can stay.
bool StillThere(HANDLE folder, const std::wstring& name)
{
    OwnedHandle opened;
    return !IsGone(OpenInFolder(folder, name, kAskAccess, &opened));
}

bool IsFileOrFileLink(EntryKind kind) { return kind == EntryKind::File || kind == EntryKind::FileLink; }

// The running uninstaller, met in the start folder under its own name.
bool IsKept(const KeptFile* keptFile, TreeWalker& walk, const std::wstring& name)
{
    return keptFile && !walk.Above() && name == keptFile->name &&
           walk.Current().folder.OpenTheFile(name, keptFile->identity, kAskAccess, nullptr);
}

class TreeDeletion {
public:
    TreeDeletion(const OpenedFolder& start, const ProgressCallback& progress, const KeptFile* keptFile)
        : start_(start), walk_(start, true), progress_(progress), keptFile_(keptFile)
    {
    }

    DeletionReport Run()
    {
        for (Met met; walk_.Next(&met);) {
            if (met.what == Met::File)
                DeleteListedFile(met.listed.name);
            else if (met.what == Met::Other)
                DeleteOpenedFolderEntry(met.listed.name, std::move(met.entry));
            else if (met.what == Met::End)
                EndFolder();
        }
        // A file created, a folder moved in, or one kept as a link and
        // swapped back is not what the listings showed: what stays now tells.
        return report_.filesLeft == 0 ? WhatStaysIn(start_, keptFile_) : report_;
    }

private:
    // What stays in the current folder, by its path below the start folder.
    void KeepAsLeft(Level& level, const std::wstring& relative)
    {
        level.keeps = true;
        CountAsLeft(report_, relative);
    }

    void ReportProgress(const std::wstring& name)
    {
        if (progress_.told)
            progress_.told(progress_.context, walk_.Current().relative + name);
    }

    void DeleteListedFile(const std::wstring& name)
    {
        Level& level = walk_.Current();
        if (IsKept(keptFile_, walk_, name)) {
            // It stays, and its folder with it, without counting as left.
            level.keeps = true;
            ReportProgress(name);
        } else {
            DeleteOpened(name, level.folder.OpenFile(name, kDeleteAccess));
        }
    }

    // The entry name, opened as a file would be to be deleted.
    void DeleteOpened(const std::wstring& name, OpenedEntry opened)
    {
        bool deleted = true;
        if (opened.kind == EntryKind::File) {
            deleted = NT_SUCCESS(DeleteOnClose(opened.handle.get()));
            opened.handle.Close();
        } else if (opened.kind == EntryKind::FileLink || opened.kind == EntryKind::FolderLink) {
            walk_.Current().links.push_back({name, std::move(opened)});
        } else {
            deleted = opened.kind == EntryKind::Gone;
        }
        if (!deleted)
            KeepAsLeft(walk_.Current(), walk_.Current().relative + name);
        ReportProgress(name);
    }

    // The entry name, listed as a folder, opened as something else.
    void DeleteOpenedFolderEntry(const std::wstring& name, OpenedEntry opened)
    {
        if (IsFileOrFileLink(opened.kind))
            DeleteOpened(name, std::move(opened));
        else if (opened.kind == EntryKind::FolderLink)
            walk_.Current().links.push_back({name, std::move(opened)});
        else if (opened.kind == EntryKind::Unreachable)
            KeepAsLeft(walk_.Current(), walk_.Current().relative + name + L'\\');
    }

    void RemoveLinks(Level& level)
    {
        bool moved = false;
        for (PendingLink& pending : level.links) {
            LinkRemoval removal =
                moved ? LinkRemoval::FolderMoved : level.folder.RemoveLink(pending.name, pending.link);
            if (removal == LinkRemoval::KeptOnPurpose)
                level.keeps = true;
            else if (removal != LinkRemoval::Removed)
                KeepAsLeft(level,
                           level.relative + pending.name + (pending.link.kind == EntryKind::FolderLink ? L"\\" : L""));
            // Once the folder has moved, nothing more is made or deleted in it: what is left in it stays.
            moved = moved || removal == LinkRemoval::FolderMoved;
        }
        level.links.clear();
    }

    // The current folder's listing has ended: its links go, then the folder
    // itself unless something in it stays.
    void EndFolder()
    {
        Level& level = walk_.Current();
        if (level.Unlisted())
            KeepAsLeft(level, NameOfUnlisted(level));
        RemoveLinks(level);
        Level* above = walk_.Above();
        if (!above)
            return;
        if (level.keeps) {
            above->keeps = true;
            return;
        }
        // An emptied folder that cannot go is left over too: nothing else would tell.
        bool removed = RemoveOpenedFolder(level.folder.handle.get());
        level.folder.handle.Close(); // the removal is carried out once its last handle closes
        std::wstring name =
            level.relative.substr(above->relative.size(), level.relative.size() - above->relative.size() - 1);
        if (!removed || StillThere(above->folder.handle.get(), name))
            KeepAsLeft(*above, level.relative);
    }

    const OpenedFolder& start_;
    TreeWalker walk_;
    const ProgressCallback progress_;
    const KeptFile* const keptFile_;
    DeletionReport report_;
};

} // namespace

int CountFilesIn(const OpenedFolder& folder)
{
    int files = 0;
    TreeWalker walk(folder, false);
    for (Met met; walk.Next(&met);) {
        if (met.what == Met::File || (met.what == Met::Other && IsFileOrFileLink(met.entry.kind)))
            ++files;
    }
    return files;
}

DeletionReport DeleteTreeIn(const OpenedFolder& folder, const ProgressCallback& progress, const KeptFile* keptFile)
{
    return TreeDeletion(folder, progress, keptFile).Run();
}

DeletionReport WhatStaysIn(const OpenedFolder& folder, const KeptFile* keptFile)
{
    DeletionReport report;
    bool anything = false;
    TreeWalker walk(folder, false);
    for (Met met; walk.Next(&met);) {
        Level& level = walk.Current();
        anything = anything || met.what != Met::End;
        switch (met.what) {
        case Met::File:
            if (!IsKept(keptFile, walk, met.listed.name) && StillThere(level.folder.handle.get(), met.listed.name))
                CountAsLeft(report, level.relative + met.listed.name);
            break;
        case Met::Other:
            if (IsFileOrFileLink(met.entry.kind))
                CountAsLeft(report, level.relative + met.listed.name);
            else if (met.entry.kind == EntryKind::Unreachable ||
                     (met.entry.kind == EntryKind::FolderLink && !folder.policy->keepsFolderLinks))
                CountAsLeft(report, level.relative + met.listed.name + L'\\');
            break;
        case Met::End:
            if (level.Unlisted())
                CountAsLeft(report, NameOfUnlisted(level));
            break;
        default:
            break;
        }
    }
    report.everythingGone = !anything && report.filesLeft == 0;
    return report;
}
