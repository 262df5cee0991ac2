#include "uninstall/folder_locator.h"

#include "uninstall/folder_identity.h"
#include "uninstall/nt_files.h"

namespace {

// "X:\..." with the \\?\ prefix taken off; empty for anything else (a
// relative path, a share, a device).
std::wstring DrivePath(const std::wstring& path)
{
    std::wstring drive = path.compare(0, 4, L"\\\\?\\") == 0 ? path.substr(4) : path;
    if (drive.size() < 3 || !IsDriveLetter(drive[0]) || drive[1] != L':' || (drive[2] != L'\\' && drive[2] != L'/'))
        return std::wstring();
    return drive;
}

std::wstring Folded(std::wstring text)
{
    for (wchar_t& c : text)
        c = FoldAsciiLetter(c);
    return text;
}

// The folder that holds an absolute path; empty for a root and for what a
// root holds, which never are the game folder nor beneath it.
std::wstring FolderAbove(const std::wstring& absolutePath)
{
    std::wstring above = FolderOfPath(absolutePath);
    return (above == absolutePath || IsRootPath(above)) ? std::wstring() : above;
}

// The part of path strictly beneath folder, both spelled alike (resolved
// paths), below a folder boundary and compared ignoring case.
bool RestBeneath(const std::wstring& folder, const std::wstring& path, std::wstring* rest)
{
    if (folder.empty() || path.size() <= folder.size() || (folder.back() != L'\\' && path[folder.size()] != L'\\') ||
        !EqualIgnoringCase(folder, std::wstring_view(path.c_str(), folder.size())))
        return false;
    *rest = path.substr(folder.size() + (folder.back() == L'\\' ? 0 : 1));
    return true;
}

LocatedFolder Located(FolderLocation location)
{
    LocatedFolder located;
    located.location = location;
    return located;
}

LocatedFolder Beneath(const FileIdentity& identity, const std::wstring& relative)
{
    return {FolderLocation::Beneath, false, relative, identity};
}

// Whether a path that cannot be asked names nothing: nothing is there, or it
// is no valid path, or its drive has no disk. Anything else cannot be told.
bool NamesNothing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_PATHNAME || error == ERROR_DIRECTORY || error == ERROR_NOT_READY;
}

} // namespace

FolderLocator::FolderLocator(const OpenedFolder& gameFolder) : policy_(*gameFolder.policy)
{
    // The game folder passed the folder check, which asks the same of it.
    identityKnown_ = FolderIdentityOf(policy_, gameFolder.handle.get(), &identity_, &finalPath_);
    // Paths others named may lie on a drive without its disk: the system
    // must not ask the user to insert one.
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldErrorMode_);
}

FolderLocator::~FolderLocator() { SetThreadErrorMode(oldErrorMode_, nullptr); }

LocatedFolder FolderLocator::Locate(const std::wstring& path)
{
    std::wstring drivePath = DrivePath(path);
    std::wstring absolute = drivePath.empty() ? std::wstring() : AbsolutePath(drivePath);
    if (absolute.empty() || !MayOpenOn(absolute[0]))
        return LocatedFolder{};
    std::wstring spelling = Folded(absolute);
    for (const Answer& answer : answers_) {
        if (answer.spelling == spelling)
            return answer.located;
    }
    LocatedFolder located = LocateAnew(absolute);
    answers_.push_back({std::move(spelling), located});
    return located;
}

LocatedFolder FolderLocator::LocateAnew(const std::wstring& absolutePath)
{
    // Asking for attributes is cheap and opens nothing; what is not there,
    // or is no valid path, holds no program. What is there but cannot be
    // asked counts as lying in the game folder.
    const std::wstring openable = OpenableForm(absolutePath);
    DWORD attributes = GetFileAttributesW(openable.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return NamesNothing(GetLastError()) ? Located(FolderLocation::Missing) : Beneath(FileIdentity{}, absolutePath);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::wstring holder = FolderAbove(absolutePath);
        LocatedFolder located = holder.empty() ? Located(FolderLocation::Elsewhere) : Locate(holder);
        located.file = true;
        return located;
    }
    OwnedHandle opened = OpenByPath(openable, kAskAccess);
    if (!opened && NamesNothing(GetLastError()))
        return Located(FolderLocation::Missing); // gone meanwhile
    FileIdentity identity;
    std::wstring resolved;
    if (!opened || !FolderIdentityOf(policy_, opened.get(), &identity, &resolved))
        return Beneath(FileIdentity{}, absolutePath);
    return LocateOpened(identity, resolved, absolutePath);
}

// The folder opened at spelling is identity and resolves to resolved (empty
// when the system does not tell).
LocatedFolder FolderLocator::LocateOpened(const FileIdentity& identity, const std::wstring& resolved,
                                          const std::wstring& spelling)
{
    if (!identityKnown_)
        return Beneath(identity, spelling);
    if (identity == identity_)
        return {FolderLocation::GameFolder, false, std::wstring(), identity};
    std::wstring rest;
    if (RestBeneath(finalPath_, resolved, &rest))
        return Beneath(identity, rest);
    // The system may resolve the two from different drive letters (one
    // mapped onto a folder above the game folder), or not tell: the folders
    // above the folder, by its resolved path and by the path that opened it,
    // tell whether one of them is the game folder.
    for (const std::wstring* chain : {&resolved, &spelling}) {
        if (chain->empty() || (chain == &spelling && EqualIgnoringCase(spelling, DrivePath(resolved))))
            continue;
        for (std::wstring above = FolderAbove(*chain); !above.empty(); above = FolderAbove(above)) {
            Above answer = IsGameFolder(above);
            if (answer == Above::GameFolder)
                return Beneath(identity, chain->substr(above.size() + 1));
            if (answer == Above::CannotTell)
                return Beneath(identity, spelling);
        }
    }
    return Located(FolderLocation::Elsewhere);
}

FolderLocator::Above FolderLocator::IsGameFolder(const std::wstring& absolutePath)
{
    std::wstring spelling = Folded(absolutePath);
    if (IsAmong(spelling, otherAbove_))
        return Above::Other;
    OwnedHandle opened = OpenByPath(OpenableForm(absolutePath), kAskAccess);
    FileIdentity identity;
    if (!opened || !FolderIdentityOf(policy_, opened.get(), &identity, nullptr))
        return Above::CannotTell;
    if (identity == identity_)
        return Above::GameFolder;
    otherAbove_.push_back(std::move(spelling));
    return Above::Other;
}

// A network drive is never opened; nor is a letter that names no drive.
bool FolderLocator::MayOpenOn(wchar_t driveLetter)
{
    wchar_t letter = FoldAsciiLetter(driveLetter);
    signed char& openable = openable_[letter - L'a'];
    if (openable == 0) {
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        UINT type = GetDriveTypeW(root);
        openable = type != DRIVE_REMOTE && type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN ? 1 : -1;
    }
    return openable > 0;
}
