#include "uninstall/tree_walk.h"

#include <vector>

#include "uninstall/folder_entry.h"
#include "uninstall/nt_files.h"

namespace {

// One folder of the walk, from its opening until its listing has ended.
struct Level {
    Level(OwnedHandle ownedFolder, std::wstring plainPrefix, std::wstring relativePath, std::wstring realPlace)
        : owned(std::move(ownedFolder)), folder(owned.get()), listing(folder), plain(std::move(plainPrefix)),
          relative(std::move(relativePath)), real(std::move(realPlace))
    {
    }

    OwnedHandle owned;
    HANDLE folder;
    FolderListing listing;
    std::wstring plain;    // the path its files are told by, ending in its separator; empty without a callback
    std::wstring relative; // its path below the start folder, ending in a backslash; empty for the start folder
    std::wstring real;     // under Wine: where it really lies
    bool keeps = false;    // something stays in it, so it stays too
    // Under Wine; removed once the listing has ended, since removing one adds an entry meanwhile.
    std::vector<std::wstring> fileLinks;
};

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// How the start folder is named among what stays, when it cannot be listed at all.
constexpr wchar_t kTheFolderItself[] = L".\\";

// One walker for counting and deleting, iterative so that no depth of
// folders can exhaust the thread's stack.
class Walk {
public:
    Walk(bool deleting, const ProgressCallback* callback, const FileIdentity* keptFile)
        : deleting_(deleting), callback_(callback && *callback ? callback : nullptr), keptFile_(keptFile)
    {
    }

    void Run(HANDLE start, const std::wstring& path)
    {
        std::wstring prefix;
        if (callback_) {
            prefix = path;
            if (!prefix.empty() && !IsSeparator(prefix.back()))
                prefix += L'\\';
            // "/" is no separator in a \\?\ path.
            separator_ = path.compare(0, 4, L"\\\\?\\") == 0 ? L'\\' : L'/';
        }
        // The start folder may be held for long and may have been listed before.
        // Where it lies is asked of the handle that has held it from the
        // start: a handle opened now would be named after what its path
        // leads to now.
        OwnedHandle fresh;
        if (!NT_SUCCESS(OpenFresh(start, &fresh))) {
            report_.filesLeft = 1;
            report_.firstLeft.push_back(kTheFolderItself);
            return;
        }
        levels_.emplace_back(std::move(fresh), std::move(prefix), std::wstring(), RealPlaceOf(start));
        while (!levels_.empty()) {
            ListedEntry entry;
            if (!levels_.back().listing.Next(&entry))
                FinishLevel();
            else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)
                MeetFolder(entry);
            else if (deleting_)
                DeleteFile(entry.name, OpenFileEntry(levels_.back().folder, levels_.back().real, entry.name));
            else
                ++files_;
        }
    }

    int files() const { return files_; }
    const DeletionReport& report() const { return report_; }

private:
    // What stays in level, by its path below the start folder.
    void KeepLeftover(Level& level, const std::wstring& relative)
    {
        level.keeps = true;
        if (++report_.filesLeft <= static_cast<int>(kLeftNamedAtMost))
            report_.firstLeft.push_back(relative);
    }

    void Tell(const Level& level, const std::wstring& name)
    {
        if (callback_)
            (*callback_)(level.plain + name);
    }

    void MeetFolder(const ListedEntry& listed)
    {
        const std::wstring& name = listed.name;
        Level& level = levels_.back();
        OpenedEntry opened = OpenFolderEntry(level.folder, level.real, listed, deleting_);
        switch (opened.kind) {
        case EntryKind::Folder: {
            std::wstring plain = callback_ ? level.plain + name + separator_ : std::wstring();
            std::wstring relative = deleting_ ? level.relative + name + L'\\' : std::wstring();
            levels_.emplace_back(std::move(opened.handle), std::move(plain), std::move(relative),
                                 std::move(opened.real));
            return;
        }
        case EntryKind::File:
            if (deleting_)
                DeleteFile(name, std::move(opened));
            else
                ++files_;
            return;
        case EntryKind::FolderLink:
            if (!deleting_)
                return;
            // Under Wine it stays on purpose; on Windows its handle is the link itself, which goes.
            if (!opened.handle)
                level.keeps = true;
            else if (!RemoveOpenedFolder(opened.handle.get()))
                KeepLeftover(level, level.relative + name + L'\\');
            return;
        case EntryKind::Unreachable:
            if (deleting_)
                KeepLeftover(level, level.relative + name + L'\\');
            return;
        default:
            return;
        }
    }

    // The running uninstaller cannot be deleted and stays on purpose.
    bool IsKeptFile(const std::wstring& name) const
    {
        if (levels_.size() != 1 || !keptFile_)
            return false;
        OwnedHandle file;
        FileIdentity identity;
        return NT_SUCCESS(OpenInFolder(levels_.back().folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &file)) &&
               IdentityOf(file.get(), &identity) && identity == *keptFile_;
    }

    void DeleteFile(const std::wstring& name, OpenedEntry opened)
    {
        Level& level = levels_.back();
        bool deleted = true;
        switch (opened.kind) {
        case EntryKind::File:
            deleted = NT_SUCCESS(DeleteOnClose(opened.handle.get()));
            opened.handle.Close();
            break;
        case EntryKind::FileLink:
            level.fileLinks.push_back(name);
            return;
        case EntryKind::Gone:
            break;
        default:
            deleted = false;
            break;
        }
        if (!deleted) {
            if (IsKeptFile(name))
                level.keeps = true;
            else
                KeepLeftover(level, level.relative + name);
        }
        Tell(level, name);
    }

    void FinishLevel()
    {
        Level done = std::move(levels_.back());
        levels_.pop_back();
        if (deleting_) {
            if (done.listing.failed())
                KeepLeftover(done, done.relative.empty() ? kTheFolderItself : done.relative);
            for (const std::wstring& link : done.fileLinks) {
                if (!RemoveFileLink(done.folder, done.real, link))
                    KeepLeftover(done, done.relative + link);
                Tell(done, link);
            }
        }
        if (levels_.empty()) {
            report_.everythingGone = !done.keeps; // the start folder: its caller decides
            return;
        }
        // An emptied folder that cannot go is left over too: nothing else would tell.
        if (deleting_ && !done.keeps && !RemoveOpenedFolder(done.folder))
            KeepLeftover(levels_.back(), done.relative);
        else if (done.keeps)
            levels_.back().keeps = true;
    }

    const bool deleting_;
    const ProgressCallback* const callback_;
    const FileIdentity* const keptFile_;
    wchar_t separator_ = L'/';
    std::vector<Level> levels_;
    int files_ = 0;
    DeletionReport report_;
};

} // namespace

int CountFilesIn(HANDLE folder)
{
    Walk walk(false, nullptr, nullptr);
    walk.Run(folder, std::wstring());
    return walk.files();
}

DeletionReport DeleteTreeIn(HANDLE folder, const std::wstring& path, const ProgressCallback& callback,
                            const FileIdentity* keptFile)
{
    Walk walk(true, &callback, keptFile);
    walk.Run(folder, path);
    return walk.report();
}

int CountFiles(const std::wstring& folder)
{
    OwnedHandle start = OpenByPath(folder, kListAccess);
    return start ? CountFilesIn(start.get()) : 0;
}

bool DeleteTree(const std::wstring& folder, const ProgressCallback& callback)
{
    OwnedHandle start = OpenByPath(folder, kListAccess | DELETE);
    if (!start)
        return false;
    return DeleteTreeIn(start.get(), folder, callback, nullptr).everythingGone && RemoveOpenedFolder(start.get());
}
