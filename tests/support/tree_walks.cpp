/*
 * Lets tests start the product's handle-based tree walks from a path: each function opens the
 * folder, passes its handle to the walk and turns the relative paths told on the way into full
 * ones.
 */
#include "support/tree_walks.h"

#include "uninstall/nt_files.h"

namespace {

ProgressCallback TellingFullPaths(const std::wstring& folder, const FilePathCallback& told)
{
    if (!told)
        return ProgressCallback();
    // Both are captured by copy, so the callback does not depend on the caller's arguments staying
    // alive.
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
                             const FileIdentity* keptFile)
{
    OwnedHandle start = OpenByPath(folder, kListAccess);
    if (!start)
        return DeletionReport{1, {L".\\"}, false};
    return DeleteTreeIn(policy, start.get(), TellingFullPaths(folder, told), keptFile);
}

bool DeleteTree(const std::wstring& folder, const FilePathCallback& told, const EntryPolicy& policy)
{
    // The DELETE right is asked for here because this same handle later removes the folder itself,
    // which is tried only once everything beneath it has gone.
    OwnedHandle start = OpenByPath(folder, kListAccess | DELETE);
    if (!start)
        return false;
    return DeleteTreeIn(policy, start.get(), TellingFullPaths(folder, told), nullptr).everythingGone &&
           RemoveOpenedFolder(start.get());
}
