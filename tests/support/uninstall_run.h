#pragma once

#include <string>

// The two boxes that can follow the confirmation, as the user reads them.
constexpr wchar_t kDoneText[] = L"卸载完成";
constexpr wchar_t kRefusalText[] = L"卸载程序不在游戏文件夹中，未删除任何文件。";

// Starts the copy at exe, confirms, and answers the one box that follows,
// which must say expectedText; the program must then end with exit code 0.
void RunConfirmed(const std::wstring& exe, const wchar_t* expectedText);

// A game folder as installers leave them: nested folders, Chinese names,
// blanks, read-only and hidden files.
void BuildSampleGame(const std::wstring& folder);
