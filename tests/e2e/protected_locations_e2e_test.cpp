// The real uninstaller copied into the places a new user might pick: each
// protected one is refused and left byte for byte as it was, with its entry;
// each game folder goes completely.
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/leftovers.h"
#include "support/test_places.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/ui_driver.h"
#include "support/uninstall_run.h"
#include "support/known_folders.h"

namespace {

constexpr wchar_t kLocalLow[] = L"{A520A1A4-1780-4FF6-BD18-167343C5AF16}";
constexpr wchar_t kSavedGames[] = L"{4C5C32FF-BB9D-43B0-B5B4-2D72E54EAAA4}";
constexpr wchar_t kContacts[] = L"{56784854-C6CB-462B-8169-88E350ACB882}";
constexpr wchar_t kDownloads[] = L"{374DE290-123F-4565-9164-39C4925E467B}";
constexpr wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// The test's own tree and whatever points the prefix's places into it; the
// places are put back in the opposite order, also when the test fails.
class Scene {
public:
    ~Scene()
    {
        while (!redirects_.empty())
            redirects_.pop_back();
    }

    template <typename Redirect, typename... Arguments> void Keep(Arguments&&... arguments)
    {
        redirects_.push_back(std::make_shared<Redirect>(std::forward<Arguments>(arguments)...));
    }

    // A folder of the tree, made with its parents.
    std::wstring Folder(const std::wstring& relative) const
    {
        MakeFolders(tree_ / relative);
        return tree_ / relative;
    }

    const TempFolder& tree() const { return tree_; }

private:
    TempFolder tree_;
    std::vector<std::shared_ptr<void>> redirects_;
};

std::wstring RedirectedUserFolder(Scene& scene, const wchar_t* valueName, const std::wstring& relative)
{
    std::wstring folder = scene.Folder(relative);
    scene.Keep<RedirectedShellFolder>(valueName, folder);
    return folder;
}

std::wstring RedirectedCommonFolder(Scene& scene, const wchar_t* valueName, const std::wstring& relative)
{
    std::wstring folder = scene.Folder(relative);
    scene.Keep<RedirectedShellFolder>(valueName, folder, true);
    return folder;
}

std::wstring AppDataHolder(Scene& scene)
{
    RedirectedUserFolder(scene, L"AppData", L"AppData\\Roaming");
    RedirectedUserFolder(scene, L"Local AppData", L"AppData\\Local");
    RedirectedUserFolder(scene, kLocalLow, L"AppData\\LocalLow");
    return scene.Folder(L"AppData");
}

std::wstring PublicHolder(Scene& scene)
{
    RedirectedCommonFolder(scene, L"Common Desktop", L"Public\\Desktop");
    RedirectedCommonFolder(scene, L"Common Documents", L"Public\\Documents");
    return scene.Folder(L"Public");
}

// An account whose profile holds none of its folders, so that only being a
// profile protects it.
std::wstring ProfileWithItsFoldersElsewhere(Scene& scene)
{
    std::wstring profile = scene.Folder(L"profiles\\player");
    RedirectedUserFolder(scene, L"Desktop", L"elsewhere\\Desktop");
    RedirectedUserFolder(scene, L"Personal", L"elsewhere\\Documents");
    RedirectedUserFolder(scene, kDownloads, L"elsewhere\\Downloads");
    std::wstring temp = scene.Folder(L"elsewhere\\Temp");
    scene.Keep<ScopedEnvironmentVariable>(L"TMP", temp);
    scene.Keep<ScopedEnvironmentVariable>(L"TEMP", temp);
    scene.Keep<TestProfileAccount>(profile);
    return profile;
}

std::wstring DefaultProfile(Scene& scene)
{
    std::wstring profile = scene.Folder(L"Default");
    scene.Keep<ScopedRegistryValue>(HKEY_LOCAL_MACHINE, kProfileListKey, L"Default", profile, REG_EXPAND_SZ,
                                    KEY_WOW64_64KEY);
    return profile;
}

std::wstring DocumentsThroughALink(Scene& scene)
{
    std::wstring documents = RedirectedUserFolder(scene, L"Personal", L"Documents");
    std::wstring link = scene.tree() / L"to documents";
    MakeFolderLink(link, documents);
    return link;
}

std::wstring DocumentsOnAnotherDrive(Scene& scene)
{
    RedirectedUserFolder(scene, L"Personal", L"Documents");
    scene.Keep<TestDrive>('q', scene.tree().path());
    return L"Q:\\Documents";
}

std::wstring GameBelowDocuments(Scene& scene)
{
    RedirectedUserFolder(scene, L"Personal", L"Documents");
    return scene.Folder(L"Documents\\My Game");
}

// A folder this test makes where installers put games for every user.
std::wstring GameInProgramData(Scene&)
{
    std::wstring game = KnownFolderPath(FOLDERID_ProgramData) + L"\\" + RigName(kRigPrefix) + L" Some Game";
    MakeFolders(game);
    return game;
}

enum class Outcome { Refused, Uninstalled };
// A place of the test's own tree (with the prefix's places pointed into it),
// or one of the prefix's real folders, of which only the added files are ever taken away.
enum class Where { TestTree, RealFolder };

struct Location {
    const char* name;
    Outcome outcome;
    Where where;
    // Makes the place and returns it; the exe and throwaway files go into it.
    std::function<std::wstring(Scene&)> make;
};

const std::vector<Location>& Locations()
{
    static const std::vector<Location> locations = {
        {"AppDataRoaming", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedUserFolder(s, L"AppData", L"AppData\\Roaming"); }},
        {"AppDataLocal", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedUserFolder(s, L"Local AppData", L"AppData\\Local"); }},
        {"AppDataLocalLow", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedUserFolder(s, kLocalLow, L"AppData\\LocalLow"); }},
        {"AppData", Outcome::Refused, Where::TestTree, AppDataHolder},
        {"Music", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedUserFolder(s, L"My Music", L"Music"); }},
        {"Pictures", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedUserFolder(s, L"My Pictures", L"Pictures"); }},
        {"Videos", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedUserFolder(s, L"My Videos", L"Videos"); }},
        {"SavedGames", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedUserFolder(s, kSavedGames, L"Saved Games"); }},
        {"Favorites", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedUserFolder(s, L"Favorites", L"Favorites"); }},
        {"Contacts", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedUserFolder(s, kContacts, L"Contacts"); }},
        {"Public", Outcome::Refused, Where::TestTree, PublicHolder},
        {"PublicDesktop", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedCommonFolder(s, L"Common Desktop", L"Desktop"); }},
        {"PublicDocuments", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedCommonFolder(s, L"Common Documents", L"Documents"); }},
        {"DefaultProfile", Outcome::Refused, Where::TestTree, DefaultProfile},
        {"CommonStartMenuPrograms", Outcome::Refused, Where::TestTree,
         [](Scene& s) { return RedirectedCommonFolder(s, L"Common Programs", L"Start Menu\\Programs"); }},
        {"ProfileWithItsFoldersElsewhere", Outcome::Refused, Where::TestTree, ProfileWithItsFoldersElsewhere},
        {"DocumentsThroughALink", Outcome::Refused, Where::TestTree, DocumentsThroughALink},
        {"DocumentsOnAnotherDrive", Outcome::Refused, Where::TestTree, DocumentsOnAnotherDrive},
        {"CommonFilesX86", Outcome::Refused, Where::RealFolder,
         [](Scene&) { return KnownFolderPath(FOLDERID_ProgramFilesCommonX86); }},
        {"CommonFilesNative", Outcome::Refused, Where::RealFolder,
         [](Scene&) { return KnownFolderPath(FOLDERID_Windows).substr(0, 2) + L"\\Program Files\\Common Files"; }},
        {"WindowsTemp", Outcome::Refused, Where::RealFolder,
         [](Scene&) { return KnownFolderPath(FOLDERID_Windows) + L"\\temp"; }},
        {"Fonts", Outcome::Refused, Where::RealFolder, [](Scene&) { return KnownFolderPath(FOLDERID_Fonts); }},
        {"Wbem", Outcome::Refused, Where::RealFolder,
         [](Scene&) { return KnownFolderPath(FOLDERID_SystemX86) + L"\\wbem"; }},
        {"GameFolder", Outcome::Uninstalled, Where::TestTree, [](Scene& s) { return s.Folder(L"Games\\示例 Game"); }},
        {"GameBelowDocumentsThroughALink", Outcome::Uninstalled, Where::TestTree,
         [](Scene& s) {
             std::wstring game = DocumentsThroughALink(s) + L"\\My Game";
             MakeFolders(game);
             return game;
         }},
        {"GameBelowDocuments", Outcome::Uninstalled, Where::TestTree, GameBelowDocuments},
        {"GameInProgramData", Outcome::Uninstalled, Where::TestTree, GameInProgramData},
    };
    return locations;
}

// Files this test adds to a place, so that exactly these can be taken away again.
const wchar_t* const kThrowawayFiles[] = {L"uninstaller-test save.sav", L"uninstaller-test data\\level.pak"};

void AddThrowawayFiles(const std::wstring& folder)
{
    MakeFolders(folder + L"\\uninstaller-test data");
    for (const wchar_t* file : kThrowawayFiles)
        WriteTextFile(folder + L"\\" + file, "throwaway");
}

void RemoveThrowawayFiles(const std::wstring& folder)
{
    for (const wchar_t* file : kThrowawayFiles)
        DeleteFileW((folder + L"\\" + file).c_str());
    RemoveDirectoryW((folder + L"\\uninstaller-test data").c_str());
    DeleteFileW((folder + L"\\uninstall.exe").c_str());
}

// What lay there before is still there, unchanged (others may add files meanwhile).
void ExpectStillThere(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& now)
{
    for (const auto& entry : before) {
        auto found = now.find(entry.first);
        EXPECT_TRUE(found != now.end() && found->second == entry.second) << "lost or changed: " << entry.first;
    }
}

class ProtectedLocationE2E : public testing::TestWithParam<size_t> {};

TEST_P(ProtectedLocationE2E, RefusesProtectedPlacesAndUninstallsGames)
{
    const Location& location = Locations()[GetParam()];
    Scene scene;
    std::wstring folder = location.make(scene);
    ASSERT_TRUE(PathExists(folder)) << Utf8(folder);
    std::wstring root = location.where == Where::RealFolder ? folder : scene.tree().path();
    auto untouched = SnapshotTree(root);
    if (location.where == Where::RealFolder) {
        ASSERT_FALSE(PathExists(folder + L"\\uninstall.exe")) << "the place already holds an uninstaller";
    }
    AddThrowawayFiles(folder);
    std::wstring exe = CopyProductInto(folder);
    ASSERT_FALSE(exe.empty());
    std::wstring ini = scene.Folder(L"side") + L"\\local.ini";
    WriteTextFile(ini, "ini");
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", exe);
    entry.SetString(L"local_ini_path", ini);
    auto before = SnapshotTree(root);

    if (location.outcome == Outcome::Refused)
        RunConfirmed(exe, kRefusalText, SelfRemoval::NotLaunched);
    else
        RunConfirmed(exe, kDoneText, SelfRemoval::Launched);

    if (location.outcome == Outcome::Refused) {
        EXPECT_TRUE(entry.Exists());
        EXPECT_TRUE(PathExists(ini));
        if (location.where == Where::RealFolder) {
            ExpectStillThere(before, SnapshotTree(root));
            RemoveThrowawayFiles(folder);
            ExpectStillThere(untouched, SnapshotTree(root));
        } else {
            EXPECT_TRUE(SnapshotTree(root) == before) << "now: " << testing::PrintToString(SnapshotTree(root));
        }
    } else {
        EXPECT_FALSE(PathExists(folder)) << "still there: " << testing::PrintToString(SnapshotTree(folder));
        EXPECT_FALSE(entry.Exists());
        EXPECT_FALSE(PathExists(ini));
        if (PathExists(folder) && folder.find(kRigPrefix) != std::wstring::npos)
            RemoveTreeOnDriveC(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ProtectedLocationE2E, testing::Range<size_t>(0, Locations().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return std::string(Locations()[info.param].name);
                         });

} // namespace
