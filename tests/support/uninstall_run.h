#pragma once

#include <string>

// Starts the uninstaller copy at exe, confirms, and answers the one box that
// follows, which must say expectedText with an empty caption; the program
// must then end with exit code 0. A close request meanwhile changes nothing.
void RunConfirmed(const std::wstring& exe, const std::wstring& expectedText);
