#include "support/known_folders.h"

#include <atomic>

#include "support/import_slots.h"
#include "uninstall/protected_folders.h"
#include "win/owners.h"

namespace {

std::atomic<void*> g_nextCreateInstance{nullptr};

HRESULT WINAPI NoKnownFolderManager(REFCLSID type, LPUNKNOWN outer, DWORD context, REFIID wanted, LPVOID* object)
{
    if (IsEqualCLSID(type, CLSID_KnownFolderManager)) {
        *object = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    using Call = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
    return reinterpret_cast<Call>(g_nextCreateInstance.load())(type, outer, context, wanted, object);
}

} // namespace

std::wstring KnownFolderPath(REFKNOWNFOLDERID id)
{
    TaskMemory<wchar_t> path;
    return SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, path.out())) ? std::wstring(path.get()) : std::wstring();
}

std::vector<std::wstring> ProtectedFoldersWithoutTheSystemsList()
{
    ImportSlotHook refused("ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(NoKnownFolderManager),
                           &g_nextCreateInstance);
    if (!refused.active())
        return {};
    return ProtectedFolders();
}
