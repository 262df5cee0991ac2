#include "uninstall/running_programs.h"

#include <windows.h>
#include <tlhelp32.h>

#include "win/module_path.h"
#include "win/path_buffer.h"
#include "uninstall/folder_placement.h"
#include "uninstall/install_folder.h"
#include "uninstall/nt_files.h"

namespace {

// Where the executable of a running process lies; empty when it cannot be asked.
std::wstring ImageOf(DWORD processId)
{
    OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    DWORD exitCode = 0;
    if (!process || !GetExitCodeProcess(process.get(), &exitCode) || exitCode != STILL_ACTIVE)
        return std::wstring();
    wchar_t image[kPathBufferLength] = {};
    DWORD length = kPathBufferLength;
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &length))
        return std::wstring();
    return image;
}

} // namespace

std::vector<std::wstring> FindProgramsRunningFrom(const InstallFolder& folder)
{
    std::vector<std::wstring> running;
    HANDLE listing = folder.handle ? CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0) : INVALID_HANDLE_VALUE;
    if (listing == INVALID_HANDLE_VALUE)
        return running;
    OwnedHandle snapshot(listing);
    FolderPlacement placement(folder.handle.get());
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL listed = Process32FirstW(snapshot.get(), &entry); listed;
         listed = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId())
            continue;
        std::wstring image = ImageOf(entry.th32ProcessID);
        std::wstring holder = FolderOfPath(image);
        if (image.empty() || holder == image)
            continue;
        std::wstring name = image.substr(holder.size() + 1);
        FolderPlace place = placement.Of(holder);
        if (place.placement == Placement::Itself)
            running.push_back(name);
        else if (place.placement == Placement::Beneath)
            running.push_back(place.relative + L"\\" + name);
    }
    return running;
}
