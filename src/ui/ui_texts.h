#pragma once

// Every text the user reads, in one place so that the full-width punctuation
// (，？。) can be reviewed together.

// Boxes (always with an empty caption).
constexpr wchar_t kConfirmText[] = L"开始卸载前请确认登陆器和游戏已关闭，是否立即卸载？";
constexpr wchar_t kDoneText[] = L"卸载完成";
constexpr wchar_t kIncompleteText[] = L"部分文件正在使用或无法删除，卸载未完成。请关闭登陆器和游戏后重新运行卸载程序。";
// When every file went but the entry stayed.
constexpr wchar_t kEntryStayedText[] = L"未能删除卸载信息，卸载未完成。请重新运行卸载程序。";
// Below a box's first line, a heading, at most three of what it names, and
// "等 N 个文件" or "等 N 个程序" when there were more.
constexpr wchar_t kCountBefore[] = L"等 ";
// The incomplete box: the files that stayed.
constexpr wchar_t kLeftFilesHeading[] = L"未能删除的文件：";
constexpr wchar_t kFilesCountAfter[] = L" 个文件";
// The box when the game folder holds other installed programs (OK only), and
// the one while programs run from it (Cancel, Try Again, Continue).
constexpr wchar_t kOtherProgramsText[] = L"卸载程序所在的文件夹中还安装有其他程序，为避免误删，未删除任何文件。";
constexpr wchar_t kOtherProgramsHeading[] = L"其他程序：";
constexpr wchar_t kRunningProgramsText[] =
    L"游戏文件夹中的程序正在运行，请关闭后点击“重试”；点击“继续”将删除其余文件，点击“取消”退出卸载。";
constexpr wchar_t kRunningProgramsHeading[] = L"正在运行的程序：";
constexpr wchar_t kProgramsCountAfter[] = L" 个程序";
constexpr wchar_t kRefusalText[] = L"卸载程序不在游戏文件夹中，未删除任何文件。";
constexpr wchar_t kWorkerFailedText[] = L"无法开始卸载，未删除任何文件。";

// Status line.
constexpr wchar_t kStatusUninstalling[] = L"正在卸载，请稍后...";
constexpr wchar_t kStatusFinalising[] = L"正在最终处理...";
constexpr wchar_t kStatusDone[] = L"卸载完成";
constexpr wchar_t kStatusIncomplete[] = L"卸载未完成";
