#include "support/by_path.h"

#include "uninstall/folder_identity.h"
#include "uninstall/folder_safety.h"
#include "uninstall/nt_files.h"
#include "uninstall/protected_folders.h"

namespace {

void CallTold(void* context, const std::wstring& path) { (*static_cast<const PathCallback*>(context))(path); }

DeletionReport DeleteTellingFullPaths(const std::wstring& folder, const OpenedFolder& start,
                                      const FilePathCallback& told, const KeptFile* keptFile)
{
    const PathCallback full =
        told ? PathCallback([&](const std::wstring& path) { told(folder + L"\\" + path); }) : PathCallback();
    return DeleteTreeIn(start, Telling(full), keptFile);
}

} // namespace

OpenedFolder OpenFolderAt(const std::wstring& path, const EntryPolicy& policy, ACCESS_MASK more)
{
    return OpenedFolder(policy, OpenByPath(path, kListAccess | more));
}

ProgressCallback Telling(const PathCallback& told)
{
    return told ? ProgressCallback{CallTold, const_cast<PathCallback*>(&told)} : ProgressCallback{};
}

int CountFiles(const std::wstring& folder, const EntryPolicy& policy)
{
    OpenedFolder start = OpenFolderAt(folder, policy);
    return start.handle ? CountFilesIn(start) : 0;
}

DeletionReport DeleteBeneath(const std::wstring& folder, const FilePathCallback& told, const EntryPolicy& policy,
                             const KeptFile* keptFile)
{
    OpenedFolder start = OpenFolderAt(folder, policy);
    if (!start.handle)
        return DeletionReport{1, {L".\\"}, false};
    return DeleteTellingFullPaths(folder, start, told, keptFile);
}

bool DeleteTree(const std::wstring& folder, const FilePathCallback& told, const EntryPolicy& policy)
{
    OpenedFolder start = OpenFolderAt(folder, policy, DELETE);
    if (!start.handle)
        return false;
    return DeleteTellingFullPaths(folder, start, told, nullptr).everythingGone &&
           RemoveOpenedFolder(start.handle.get());
}

bool IsSafeUninstallFolder(const std::wstring& folder)
{
    std::wstring absolute = AbsolutePath(folder);
    OpenedFolder opened(PlatformEntryPolicy(), OpenByPath(absolute.empty() ? absolute : OpenableForm(absolute), 0));
    return opened.handle && IsSafeUninstallFolder(opened, folder, ProtectedFolderChains(*opened.policy));
}
