#include "support/uninstall_run.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/ui_driver.h"

void RunConfirmed(const std::wstring& exe, const std::wstring& expectedText, SelfRemoval selfRemoval)
{
    UninstallerProcess process(exe);
    ASSERT_TRUE(process.started());
    HWND window = process.WaitForMainWindow(20000);
    ASSERT_NE(window, nullptr);
    HWND confirmation = process.WaitForMessageBox(20000);
    ASSERT_NE(confirmation, nullptr);
    PressButton(confirmation, IDOK);

    // Once confirmed the sequence runs to its end: a close request changes nothing.
    LRESULT answer = -1;
    EXPECT_TRUE(SendFromOutside(window, WM_CLOSE, 0, 0, &answer));
    EXPECT_EQ(answer, 0);

    HWND box = process.WaitForMessageBox(60000, confirmation);
    ASSERT_NE(box, nullptr) << "no box after the confirmation";
    EXPECT_EQ(Utf8(MessageBoxText(box)), Utf8(expectedText));
    EXPECT_EQ(Utf8(WindowCaption(box)), "");
    EXPECT_EQ(GetWindow(box, GW_OWNER), window);
    EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr) << "its only button is OK";
    ASSERT_TRUE(process.EndsOnOk(box, 10000));
    if (selfRemoval == SelfRemoval::Launched)
        EXPECT_TRUE(process.WaitForEveryProcessItStarted(30000));
    else
        EXPECT_TRUE(process.StartedNoProcess()) << "no removal may follow";
    for (const std::wstring& waiting : process.WaitingExecutables())
        ADD_FAILURE() << "the uninstaller still waits at " << Utf8(waiting);
}

std::wstring IncompleteTextNaming(const std::vector<std::wstring>& paths, int total)
{
    std::wstring text = std::wstring(kIncompleteText) + L"\n\n未能删除的文件：";
    for (const std::wstring& path : paths)
        text += L"\n" + path;
    if (total > static_cast<int>(paths.size()))
        text += L"\n等 " + std::to_wstring(total) + L" 个文件";
    return text;
}

void BuildSampleGame(const std::wstring& folder)
{
    MakeFolders(folder + L"\\data\\关卡 1\\地图");
    MakeFolders(folder + L"\\launcher\\logs");
    MakeFolders(folder + L"\\save games\\存档 & 备份");
    WriteTextFile(folder + L"\\game.exe", "game");
    WriteTextFile(folder + L"\\data\\关卡 1\\地图\\world.map", "world");
    WriteTextFile(folder + L"\\data\\关卡 1\\说明.txt", "readme");
    WriteTextFile(folder + L"\\launcher\\登陆器.exe", "launcher");
    WriteTextFile(folder + L"\\launcher\\logs\\today.log", "log");
    WriteTextFile(folder + L"\\save games\\存档 & 备份\\slot 1.sav", "slot");
    WriteTextFile(folder + L"\\.hidden settings", "dot files are hidden here");
    WriteTextFile(folder + L"\\data\\readonly.pak", "pak");
    SetFileAttributesW((folder + L"\\data\\readonly.pak").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteTextFile(folder + L"\\launcher\\config.sys.ini", "config");
    SetFileAttributesW((folder + L"\\launcher\\config.sys.ini").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
}
