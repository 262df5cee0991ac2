#include "uninstall/folder_placement.h"

#include <set>

#include "win/module_path.h"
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

// The part of path strictly beneath folder, both spelled alike (final paths,
// or spellings), below a folder boundary and compared ignoring case.
bool RestBeneath(const std::wstring& folder, const std::wstring& path, std::wstring* rest)
{
    if (folder.empty() || path.size() <= folder.size() || (folder.back() != L'\\' && path[folder.size()] != L'\\') ||
        !EqualIgnoringCase(folder, path.substr(0, folder.size())))
        return false;
    *rest = path.substr(folder.size() + (folder.back() == L'\\' ? 0 : 1));
    return true;
}

} // namespace

FolderPlacement::FolderPlacement(HANDLE folder, const std::wstring& spelling)
    : folder_(folder), spelling_(AbsolutePath(spelling)), finalPath_(ResolvedPathOf(folder))
{
    // Paths others named may lie on a drive without its disk: the system
    // must not ask the user to insert one.
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldErrorMode_);
}

FolderPlacement::~FolderPlacement() { SetThreadErrorMode(oldErrorMode_, nullptr); }

Placement FolderPlacement::Of(const std::wstring& path, std::wstring* relative)
{
    std::wstring drivePath = DrivePath(path);
    std::wstring absolute = drivePath.empty() ? std::wstring() : AbsolutePath(drivePath);
    if (absolute.empty() || !MayOpenOn(absolute[0]))
        return Placement::Unknown;
    std::wstring key = Folded(absolute);
    auto known = answers_.find(key);
    if (known == answers_.end())
        known = answers_.emplace(key, Judge(absolute)).first;
    if (relative && known->second.placement == Placement::Beneath)
        *relative = known->second.relative;
    return known->second.placement;
}

FolderPlacement::Answer FolderPlacement::Judge(const std::wstring& absolutePath)
{
    // Asking for attributes is cheap and opens nothing; most named folders
    // exist, and what is gone cannot hold another program.
    DWORD attributes = GetFileAttributesW(OpenableForm(absolutePath).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {Placement::Missing, std::wstring()};
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::wstring holder = FolderOfPath(absolutePath);
        if (holder == absolutePath || IsRootPath(holder))
            return {Placement::Elsewhere, std::wstring()};
        return Judge(holder);
    }
    OwnedHandle opened = OpenByPath(OpenableForm(absolutePath), 0);
    std::wstring finalPath = opened ? ResolvedPathOf(opened.get()) : std::wstring();
    if (finalPath.empty() || finalPath_.empty())
        return JudgeByIdentity(absolutePath);
    std::wstring rest;
    if (EqualIgnoringCase(finalPath, finalPath_))
        return {Placement::Itself, std::wstring()};
    if (RestBeneath(finalPath_, finalPath, &rest))
        return {Placement::Beneath, rest};
    return {Placement::Elsewhere, std::wstring()};
}

// Where the system cannot say where a folder really lies (it cannot be
// opened, or its path does not fit), its identity and those above it tell.
FolderPlacement::Answer FolderPlacement::JudgeByIdentity(const std::wstring& absolutePath)
{
    // The game folder passed the folder check, which asks for its identity too.
    if (!identityKnown_ && !FolderIdentityOf(folder_, &identity_, nullptr))
        return {Placement::Elsewhere, std::wstring()};
    identityKnown_ = true;
    FileIdentity identity;
    std::set<std::wstring> visited;
    if (GetFolderIdentity(absolutePath, &identity, nullptr) && identity == identity_)
        return {Placement::Itself, std::wstring()};
    if (!IsAtOrBelow(absolutePath, identity_, visited))
        return {Placement::Elsewhere, std::wstring()};
    std::wstring rest;
    return {Placement::Beneath, RestBeneath(spelling_, absolutePath, &rest) ? rest : absolutePath};
}

// A network drive is never opened; nor is a letter that names no drive.
bool FolderPlacement::MayOpenOn(wchar_t driveLetter)
{
    wchar_t letter = FoldAsciiLetter(driveLetter);
    auto known = openableDrives_.find(letter);
    if (known != openableDrives_.end())
        return known->second;
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    UINT type = GetDriveTypeW(root);
    bool openable = type != DRIVE_REMOTE && type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
    openableDrives_.emplace(letter, openable);
    return openable;
}
