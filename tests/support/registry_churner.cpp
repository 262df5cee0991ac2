// Adds and removes entries in the current user's list of installed programs
// over and over, as installers and updaters do, until told to stop.
// Arguments: the stem of the entries' names (each is the stem, a blank and
// its number), how many it adds before it removes them again, the name of an
// event it sets once it has added and removed them the first time, and the
// name of an event that tells it to stop. It stops with all of them removed.
#include <windows.h>

#include <cstdlib>
#include <string>

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
        return 2;
    const std::wstring stem = argv[1];
    const int count = _wtoi(argv[2]);
    HANDLE churning = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
    HKEY list = nullptr;
    if (!churning || !stop || count <= 0 ||
        RegCreateKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &list, nullptr) !=
            ERROR_SUCCESS)
        return 2;
    const std::wstring displayName = L"Churned program";
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        for (int i = 0; i < count; ++i) {
            HKEY entry = nullptr;
            if (RegCreateKeyExW(list, (stem + L" " + std::to_wstring(i)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &entry, nullptr) == ERROR_SUCCESS) {
                RegSetValueExW(entry, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(displayName.c_str()),
                               static_cast<DWORD>((displayName.size() + 1) * sizeof(wchar_t)));
                RegCloseKey(entry);
            }
        }
        for (int i = 0; i < count; ++i)
            RegDeleteKeyW(list, (stem + L" " + std::to_wstring(i)).c_str());
        SetEvent(churning);
    }
    RegCloseKey(list);
    return 0;
}
