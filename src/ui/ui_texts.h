#pragma once

// Every text the user reads, in one place so that the full-width punctuation
// (，？。) can be reviewed together.

// Boxes (always with an empty caption).
constexpr wchar_t kConfirmText[] = L"开始卸载前请确认登陆器和游戏已关闭，是否立即卸载？";
constexpr wchar_t kDoneText[] = L"卸载完成";
constexpr wchar_t kIncompleteText[] = L"部分文件正在使用或无法删除，卸载未完成。请关闭登陆器和游戏后重新运行卸载程序。";
// Below the incomplete box's first line: the files that stayed, and "等 N 个文件" when there were more.
constexpr wchar_t kLeftFilesHeading[] = L"未能删除的文件：";
constexpr wchar_t kLeftFilesCountBefore[] = L"等 ";
constexpr wchar_t kLeftFilesCountAfter[] = L" 个文件";
constexpr wchar_t kRefusalText[] = L"卸载程序不在游戏文件夹中，未删除任何文件。";
constexpr wchar_t kWorkerFailedText[] = L"无法开始卸载，未删除任何文件。";

// Status line.
constexpr wchar_t kStatusUninstalling[] = L"正在卸载，请稍后...";
constexpr wchar_t kStatusFinalising[] = L"正在最终处理...";
constexpr wchar_t kStatusDone[] = L"卸载完成";
constexpr wchar_t kStatusIncomplete[] = L"卸载未完成";
