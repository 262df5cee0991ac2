#include "uninstall/tree_walk.h"

#include <set>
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

// How the start folder is named among what stays, when it cannot be listed at all.
constexpr wchar_t kTheFolderItself[] = L".\\";

// Iterative, so that no depth of folders can exhaust the thread's stack.
class TreeDeletion {
public:
    TreeDeletion(const EntryPolicy& policy, const ProgressCallback& callback, const FileIdentity* keptFile)
        : policy_(policy), callback_(callback ? &callback : nullptr), keptFile_(keptFile)
    {
    }

    DeletionReport Run(HANDLE start)
    {
        // The start folder may be held for long and may have been listed before.
        OwnedHandle fresh;
        if (!NT_SUCCESS(OpenFresh(start, &fresh))) {
            Leave(kTheFolderItself);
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
            else
                MeetFile(level, entry.name, policy_.openFile(level.folder, level.place, entry.name, kDeleteAccess));
        }
        return report_;
    }

private:
    void Leave(const std::wstring& relative)
    {
        if (++report_.filesLeft <= static_cast<int>(kLeftNamedAtMost))
            report_.firstLeft.push_back(relative);
    }

    // What stays in level, by its path below the start folder.
    void KeepLeftover(Level& level, const std::wstring& relative)
    {
        level.keeps = true;
        Leave(relative);
    }

    // What stays in the start folder on purpose: the kept file, links the
    // platform cannot remove, and the folders that hold only such links.
    void KeepOnPurpose(Level& level, const std::wstring& name)
    {
        level.keeps = true;
        if (levels_.size() == 1 && &level == &levels_.front())
            stayedOnPurpose_.insert(name);
    }

    void Tell(const Level& level, const std::wstring& name)
    {
        if (callback_)
            (*callback_)(level.relative, name);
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
        if (!deleted) {
            if (IsKeptFile(name))
                KeepOnPurpose(level, name);
            else
                KeepLeftover(level, level.relative + name);
        }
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

    // The running uninstaller cannot be deleted and stays on purpose.
    bool IsKeptFile(const std::wstring& name) const
    {
        const Level& level = levels_.back();
        return levels_.size() == 1 && keptFile_ &&
               OpenTheFile(policy_, level.folder, level.place, name, *keptFile_, kAskAccess, nullptr);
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
                KeepOnPurpose(level, pending.name);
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
            report_.everythingGone = !level.keeps;
            levels_.pop_back();
            if (report_.filesLeft == 0)
                LeaveWhatAppeared(start);
            return;
        }
        Level done = std::move(level);
        levels_.pop_back();
        Level& parent = levels_.back();
        // An emptied folder that cannot go is left over too: nothing else would tell.
        if (done.keeps)
            KeepOnPurpose(parent, done.relative.substr(parent.relative.size(),
                                                       done.relative.size() - parent.relative.size() - 1));
        else if (!RemoveOpenedFolder(done.folder))
            KeepLeftover(parent, done.relative);
    }

    // A file created or a folder renamed into the start folder after it was
    // listed is not in that listing: a fresh one shows it.
    void LeaveWhatAppeared(HANDLE start)
    {
        OwnedHandle fresh;
        if (!NT_SUCCESS(OpenFresh(start, &fresh))) {
            Leave(kTheFolderItself);
            report_.everythingGone = false;
            return;
        }
        FolderListing listing(fresh.get());
        ListedEntry entry;
        while (listing.Next(&entry)) {
            if (stayedOnPurpose_.count(entry.name))
                continue;
            Leave((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? entry.name + L'\\' : entry.name);
            report_.everythingGone = false;
        }
    }

    const EntryPolicy& policy_;
    const ProgressCallback* const callback_;
    const FileIdentity* const keptFile_;
    std::vector<Level> levels_;
    std::set<std::wstring> stayedOnPurpose_; // names in the start folder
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
                            const FileIdentity* keptFile)
{
    return TreeDeletion(policy, callback, keptFile).Run(folder);
}
