#include "support/by_path.h"

#include "uninstall/folder_identity.h"
#include "uninstall/folder_safety.h"
#include "uninstall/nt_files.h"
#include "uninstall/protected_folders.h"

namespace {

ProgressCallback TellingFullPaths(const std::wstring& folder, const FilePathCallback& told)
{
    if (!told)
        return ProgressCallback();
    return [folder, told](const std::wstring& relative, const std::wstring& name) {
        told(folder + L"\\" + relative + name);
    };
}

} // namespace

int CountFiles(const std::wstring& folder, const EntryPolicy& policy)
{
    OwnedHandle start = OpenByPath(folder, kListAccess);
    return start ? CountFilesIn(policy, start.get()) : 0;
}

DeletionReport DeleteBeneath(const std::wstring& folder, const FilePathCallback& told, const EntryPolicy& policy,
                             const KeptFile* keptFile)
{
    OwnedHandle start = OpenByPath(folder, kListAccess);
    if (!start)
        return DeletionReport{1, {L".\\"}, false};
    return DeleteTreeIn(policy, start.get(), TellingFullPaths(folder, told), keptFile);
}

bool DeleteTree(const std::wstring& folder, const FilePathCallback& told, const EntryPolicy& policy)
{
    OwnedHandle start = OpenByPath(folder, kListAccess | DELETE);
    if (!start)
        return false;
    return DeleteTreeIn(policy, start.get(), TellingFullPaths(folder, told), nullptr).everythingGone &&
           RemoveOpenedFolder(start.get());
}

bool IsSafeUninstallFolder(const std::wstring& folder)
{
    std::wstring absolute = AbsolutePath(folder);
    OwnedHandle opened = OpenByPath(absolute.empty() ? absolute : OpenableForm(absolute), 0);
    return opened && IsSafeUninstallFolder(opened.get(), folder, ProtectedFolders());
}
