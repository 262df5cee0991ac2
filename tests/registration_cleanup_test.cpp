#include "uninstall/registration_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/self_removal.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "ui/messages.h"
#include "ui/view_state.h"

namespace {

// The path FinalizeUninstall compares with: this test exe's, as the system reports it.
std::wstring OwnPath()
{
    wchar_t path[1024] = {};
    GetModuleFileNameW(nullptr, path, 1024);
    return path;
}

std::wstring FlipAsciiCase(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// The characters' bytes, without a terminator unless text holds one.
std::vector<BYTE> BytesOf(const std::wstring& text)
{
    const BYTE* begin = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(begin, begin + text.size() * sizeof(wchar_t));
}

// text, then a NUL, then filler up to exactly byteCount bytes.
std::vector<BYTE> TerminatedAndPadded(const std::wstring& text, size_t byteCount)
{
    std::wstring padded = text + L'\0';
    padded.append(byteCount / sizeof(wchar_t) - padded.size(), L'y');
    return BytesOf(padded);
}

// The entries in the order the registry enumerates them, which is the order
// in which the cleanup meets them.
std::vector<TestUninstallEntry*> InEnumerationOrder(std::vector<TestUninstallEntry*> entries)
{
    std::vector<std::wstring> order = UninstallSubkeysInOrder();
    auto position = [&order](const TestUninstallEntry* entry) {
        return std::find(order.begin(), order.end(), entry->name()) - order.begin();
    };
    std::sort(entries.begin(), entries.end(),
              [&](const TestUninstallEntry* a, const TestUninstallEntry* b) { return position(a) < position(b); });
    return entries;
}

// A subkey that names this exe before the test made any: it would be met first.
std::wstring StaleEntryNamingThisExe()
{
    std::wstring path = OwnPath();
    for (const std::wstring& name : UninstallSubkeysInOrder()) {
        wchar_t value[1024] = {};
        DWORD size = sizeof(value) - sizeof(wchar_t);
        std::wstring entryPath = std::wstring(kUninstallKeyPath) + L"\\" + name;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, entryPath.c_str(), L"UninstallString", RRF_RT_ANY | RRF_NOEXPAND, nullptr,
                         value, &size) == ERROR_SUCCESS &&
            CompareStringOrdinal(value, -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
            return name;
    }
    return std::wstring();
}

// g_view pointed at a window of the test, whose queue receives the completion message.
class RegistrationCleanupTest : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        g_view.hwnd = window_;
        ASSERT_EQ(Utf8(StaleEntryNamingThisExe()), "") << "an earlier run that was killed left it behind";
    }
    void TearDown() override
    {
        g_view.hwnd = nullptr;
        DestroyWindow(window_);
    }

    // Every run ends the same way, entry found or not.
    void Finalize()
    {
        g_selfRemovalArmed = false;
        {
            std::lock_guard<std::mutex> guard(g_view.statusTextLock);
            g_view.statusText.clear();
        }
        FinalizeUninstall();
        EXPECT_TRUE(g_selfRemovalArmed);
        {
            std::lock_guard<std::mutex> guard(g_view.statusTextLock);
            EXPECT_EQ(Utf8(g_view.statusText), "卸载完成");
        }
        MSG message = {};
        ASSERT_TRUE(PeekMessageW(&message, window_, WM_UNINSTALL_DONE, WM_UNINSTALL_DONE, PM_REMOVE));
        EXPECT_EQ(message.wParam, 0u);
        EXPECT_EQ(message.lParam, 0);
        EXPECT_FALSE(PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) << "one message, message " << message.message;
    }

    // Side files named by the entry, made in the test's folder.
    void GiveSideFiles(TestUninstallEntry& entry, const std::wstring& stem)
    {
        WriteTextFile(IniOf(stem), "ini");
        WriteTextFile(ShortcutOf(stem), "lnk");
        entry.SetString(L"local_ini_path", IniOf(stem));
        entry.SetString(L"shortcut_path", ShortcutOf(stem));
    }
    std::wstring IniOf(const std::wstring& stem) const { return temp_ / (stem + L".ini"); }
    std::wstring ShortcutOf(const std::wstring& stem) const { return temp_ / (stem + L".lnk"); }

    TempFolder temp_;
    HWND window_ = nullptr;
};

TEST_F(RegistrationCleanupTest, NoMatchingEntryLeavesRegistryAndSideFilesAlone)
{
    const std::wstring path = OwnPath();
    std::wstring slashed = path;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    wchar_t shortForm[1024] = {};
    GetShortPathNameW(path.c_str(), shortForm, 1024);
    ASSERT_NE(Utf8(shortForm), Utf8(path)) << "the exe's name has a short form of its own";
    SetEnvironmentVariableW(L"UNINSTALLER_TEST_EXE", path.c_str());

    struct Case {
        const char* what;
        std::wstring value;
        DWORD type;
    } cases[] = {
        {"quoted", L"\"" + path + L"\"", REG_SZ},
        {"with arguments", path + L" /S", REG_SZ},
        {"forward slashes", slashed, REG_SZ},
        {"short form", shortForm, REG_SZ},
        {"one character short", path.substr(0, path.size() - 1), REG_SZ},
        {"one character more", path + L" ", REG_SZ},
        {"another exe in the folder", ExecutableFolder() + L"\\other_program.exe", REG_SZ},
        {"environment reference", L"%UNINSTALLER_TEST_EXE%", REG_SZ},
        {"expandable environment reference", L"%UNINSTALLER_TEST_EXE%", REG_EXPAND_SZ},
    };
    std::vector<TestUninstallEntry> entries(sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].SetBytes(L"UninstallString", BytesOf(cases[i].value + L'\0'), cases[i].type);
        GiveSideFiles(entries[i], entries[i].name());
    }

    Finalize();

    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(entries[i].Exists());
        EXPECT_EQ(ReadTextFile(IniOf(entries[i].name())), "ini");
        EXPECT_EQ(ReadTextFile(ShortcutOf(entries[i].name())), "lnk");
    }
}

TEST_F(RegistrationCleanupTest, EntryDifferingOnlyInAsciiCaseGoesWithItsTwoSideFiles)
{
    TestUninstallEntry own;
    own.SetString(L"UninstallString", FlipAsciiCase(OwnPath()));
    GiveSideFiles(own, L"own");
    TestUninstallEntry other;
    other.SetString(L"UninstallString", ExecutableFolder() + L"\\other_program.exe");
    GiveSideFiles(other, L"other");
    WriteTextFile(temp_ / L"beside.txt", "beside");

    Finalize();

    EXPECT_FALSE(own.Exists());
    EXPECT_TRUE(other.Exists());
    std::map<std::string, std::string> expected = {
        {"beside.txt", "beside"}, {"other.ini", "ini"}, {"other.lnk", "lnk"}};
    EXPECT_EQ(SnapshotTree(temp_.path()), expected);
}

TEST_F(RegistrationCleanupTest, OnlyTheFirstOfTwoMatchingEntriesGoes)
{
    TestUninstallEntry entries[2];
    for (TestUninstallEntry& entry : entries) {
        entry.SetString(L"UninstallString", OwnPath());
        GiveSideFiles(entry, entry.name());
    }
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1]});

    Finalize();

    EXPECT_FALSE(ordered[0]->Exists());
    EXPECT_FALSE(PathExists(IniOf(ordered[0]->name())));
    EXPECT_FALSE(PathExists(ShortcutOf(ordered[0]->name())));
    EXPECT_TRUE(ordered[1]->Exists());
    EXPECT_EQ(ReadTextFile(IniOf(ordered[1]->name())), "ini");
    EXPECT_EQ(ReadTextFile(ShortcutOf(ordered[1]->name())), "lnk");
}

TEST_F(RegistrationCleanupTest, MissingSideValuesStillLetTheEntryGo)
{
    struct Case {
        bool iniNamed;
        bool shortcutNamed;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ini named ") + (c.iniNamed ? "yes" : "no") + ", shortcut named " +
                     (c.shortcutNamed ? "yes" : "no"));
        TestUninstallEntry entry;
        entry.SetString(L"UninstallString", OwnPath());
        WriteTextFile(IniOf(entry.name()), "ini");
        WriteTextFile(ShortcutOf(entry.name()), "lnk");
        if (c.iniNamed)
            entry.SetString(L"local_ini_path", IniOf(entry.name()));
        if (c.shortcutNamed)
            entry.SetString(L"shortcut_path", ShortcutOf(entry.name()));

        Finalize();

        EXPECT_FALSE(entry.Exists());
        EXPECT_EQ(PathExists(IniOf(entry.name())), !c.iniNamed);
        EXPECT_EQ(PathExists(ShortcutOf(entry.name())), !c.shortcutNamed);
    }
}

TEST_F(RegistrationCleanupTest, MatchingEntryWithASubkeyStaysAndStillEndsTheSearch)
{
    TestUninstallEntry entries[2];
    for (TestUninstallEntry& entry : entries) {
        entry.SetString(L"UninstallString", OwnPath());
        GiveSideFiles(entry, entry.name());
    }
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1]});
    ordered[0]->AddSubkey(L"Details");

    Finalize();

    // The side files go before the key is tried; a key with subkeys is not deleted.
    EXPECT_TRUE(ordered[0]->Exists());
    EXPECT_FALSE(PathExists(IniOf(ordered[0]->name())));
    EXPECT_FALSE(PathExists(ShortcutOf(ordered[0]->name())));
    EXPECT_TRUE(ordered[1]->Exists());
    EXPECT_EQ(ReadTextFile(IniOf(ordered[1]->name())), "ini");
    EXPECT_EQ(ReadTextFile(ShortcutOf(ordered[1]->name())), "lnk");
}

TEST_F(RegistrationCleanupTest, ValueCountsOnlyAsFarAsTheDataReadAndItsFirstNul)
{
    const std::wstring path = OwnPath();
    std::wstring filled = path;
    filled.append(512 - path.size(), L'x');
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> bytes;
        bool matches;
    } cases[] = {
        {"path without a terminator", REG_SZ, BytesOf(path), true},
        {"untyped path without a terminator", REG_BINARY, BytesOf(path), true},
        {"path, NUL and filler up to 1,024 bytes", REG_SZ, TerminatedAndPadded(path, 1024), true},
        {"path and filler filling 1,024 bytes without a terminator", REG_SZ, BytesOf(filled), false},
        {"path, NUL and filler up to 1,026 bytes: too long to read", REG_SZ, TerminatedAndPadded(path, 1026), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestUninstallEntry entry;
        entry.SetBytes(L"UninstallString", c.bytes, c.type);
        GiveSideFiles(entry, entry.name());

        Finalize();

        EXPECT_EQ(entry.Exists(), !c.matches);
        EXPECT_EQ(PathExists(IniOf(entry.name())), !c.matches);
    }
}

TEST_F(RegistrationCleanupTest, LeftoverOfAnEarlierLongerValueDoesNotCount)
{
    const std::wstring path = OwnPath();
    TestUninstallEntry entries[2];
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1]});
    std::vector<std::wstring> order = UninstallSubkeysInOrder();
    auto earlier = std::find(order.begin(), order.end(), ordered[0]->name());
    ASSERT_TRUE(earlier != order.end() && earlier + 1 != order.end() && earlier[1] == ordered[1]->name())
        << "the two entries are read one right after the other";
    // Read one after the other into one buffer, the later value would complete the earlier one to the path.
    ordered[0]->SetString(L"UninstallString", (path[0] == L'Q' ? L"R" : L"Q") + path.substr(1));
    ordered[1]->SetBytes(L"UninstallString", BytesOf(path.substr(0, 1)), REG_BINARY);
    for (TestUninstallEntry* entry : ordered)
        GiveSideFiles(*entry, entry->name());

    Finalize();

    for (TestUninstallEntry* entry : ordered) {
        EXPECT_TRUE(entry->Exists());
        EXPECT_TRUE(PathExists(IniOf(entry->name())));
    }
}

// The cleanup runs in a copy of the probe: the only way to give the running
// exe a path of our choosing.
TEST_F(RegistrationCleanupTest, LettersBeyondAsciiAreComparedExactly)
{
    std::wstring folder = temp_ / L"Émile Ωmega Жук";
    MakeFolders(folder);
    std::wstring probe = CopyProgramInto(folder, L"self_removal_probe.exe");
    ASSERT_FALSE(probe.empty());
    auto replaced = [&probe](const std::wstring& from, const std::wstring& to) {
        std::wstring value = probe;
        return value.replace(value.find(from), from.size(), to);
    };
    const std::wstring values[] = {
        replaced(L"É", L"é"), replaced(L"Ω", L"ω"), replaced(L"Ж", L"ж"),
        FlipAsciiCase(probe), // last, so that all others are compared before it matches
    };
    TestUninstallEntry entries[4];
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1], &entries[2], &entries[3]});
    for (size_t i = 0; i < ordered.size(); ++i) {
        ordered[i]->SetString(L"UninstallString", values[i]);
        GiveSideFiles(*ordered[i], ordered[i]->name());
    }

    ASSERT_EQ(RunProgram(probe, L"finalize", temp_.path()), 0u);

    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(Utf8(values[i]));
        EXPECT_TRUE(ordered[i]->Exists());
        EXPECT_EQ(ReadTextFile(IniOf(ordered[i]->name())), "ini");
    }
    EXPECT_FALSE(ordered[3]->Exists()) << "the probe's own path, A-Z case flipped";
    EXPECT_FALSE(PathExists(IniOf(ordered[3]->name())));
}

// The longest path the cleanup can know (511 characters) and a value of 1,024
// bytes that holds it and one more character: a cut at 511 would make them equal.
TEST_F(RegistrationCleanupTest, ValueFillingAllItsBytesIsComparedInFull)
{
    std::wstring probe = CopyToPathOfLength(temp_.path(), L"self_removal_probe.exe", 511);
    ASSERT_FALSE(probe.empty());
    TestUninstallEntry entries[2];
    std::vector<TestUninstallEntry*> ordered = InEnumerationOrder({&entries[0], &entries[1]});
    ordered[0]->SetBytes(L"UninstallString", BytesOf(probe + L"x"));
    ordered[1]->SetBytes(L"UninstallString", TerminatedAndPadded(probe, 1024));

    ASSERT_EQ(RunThroughUnixWine(probe, "finalize"), 0);

    EXPECT_TRUE(ordered[0]->Exists()) << "512 characters are not the 511 of the path";
    EXPECT_FALSE(ordered[1]->Exists()) << "the path itself, followed by a NUL and filler";
}

} // namespace
