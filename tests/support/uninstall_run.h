#pragma once

#include <string>
#include <vector>

// The boxes that can follow the confirmation, written out here rather than
// taken from the product, so that a changed text fails the tests.
constexpr wchar_t kDoneText[] = L"卸载完成";
constexpr wchar_t kRefusalText[] = L"卸载程序不在游戏文件夹中，未删除任何文件。";
constexpr wchar_t kIncompleteText[] = L"部分文件正在使用或无法删除，卸载未完成。请关闭登陆器和游戏后重新运行卸载程序。";
constexpr wchar_t kEntryStayedText[] = L"未能删除卸载信息，卸载未完成。请重新运行卸载程序。";

// The incomplete box naming what stayed: its first line, an empty line, the
// heading and one line for each path given, then "等 N 个文件" when total is
// more than the paths named.
std::wstring IncompleteTextNaming(const std::vector<std::wstring>& paths, int total);

// What an uninstaller leaves behind as it ends: the command interpreter that
// removes its folder, or nothing at all.
enum class SelfRemoval { Launched, NotLaunched };

// Starts the uninstaller copy at exe, confirms, and answers the one box that
// follows, which must say expectedText with an empty caption; the program
// must then end with exit code 0. A close request meanwhile changes nothing.
// Launched: returns once every process it started has ended, so the folder's
// removal is over. NotLaunched: it must have started no process at all.
void RunConfirmed(const std::wstring& exe, const std::wstring& expectedText, SelfRemoval selfRemoval);

// A game folder as installers leave them: nested folders, Chinese names,
// blanks, read-only and hidden files.
void BuildSampleGame(const std::wstring& folder);
