#include "uninstall/running_programs.h"

#include <windows.h>
#include <tlhelp32.h>

#include "uninstall/folder_locator.h"
#include "uninstall/install_folder.h"
#include "uninstall/nt_files.h"
#include "win/path_buffer.h"
#include "win/paths.h"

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
    OwnedHandle snapshot(folder.handle ? CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0) : nullptr);
    if (!snapshot)
        return running;
    FolderLocator locator(folder);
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
        LocatedFolder located = locator.Locate(holder);
        if (located.location == FolderLocation::GameFolder)
            running.push_back(NameOfPath(image));
        else if (located.location == FolderLocation::Beneath)
            running.push_back(located.relative + image.substr(holder.size())); // its backslash and name
    }
    return running;
}
