// Answers a real uninstaller's boxes when nobody sits at the screen, for the
// demo: OK to the question, OK to the box that follows, printing what each
// box said. Usage: drive_uninstaller.exe <full path of an uninstaller copy>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"
#include "support/ui_driver.h"

namespace {

std::wstring FolderOf(const std::wstring& path)
{
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    std::wstring folder = full;
    size_t separator = folder.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : folder.substr(0, separator);
}

bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Reads a box, says what it read, and presses OK on it.
void AnswerOk(int number, HWND box)
{
    std::printf("box %d: \"%s\" (caption \"%s\") -> OK\n", number, Utf8(MessageBoxText(box)).c_str(),
                Utf8(WindowCaption(box)).c_str());
    std::fflush(stdout);
    PressButton(box, IDOK);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // UTF-8 bytes as they are: no CR before every line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) {
        std::printf("usage: drive_uninstaller.exe <full path of an uninstaller copy>\n");
        return 2;
    }
    std::wstring exe = argv[1];
    // The build's own uninstall.exe lies beside this program: started there,
    // it would delete the build tree.
    if (SameFolder(FolderOf(exe), ExecutableFolder())) {
        std::printf("refusing to start the uninstaller inside the build tree: %s\n", Utf8(exe).c_str());
        return 2;
    }

    UninstallerProcess process(exe);
    if (!process.started()) {
        std::printf("cannot start %s\n", Utf8(exe).c_str());
        return 1;
    }
    std::printf("started %s\n", Utf8(exe).c_str());
    if (!process.WaitForMainWindow(30000)) {
        std::printf("no window appeared\n");
        return 1;
    }
    HWND question = process.WaitForMessageBox(30000);
    if (!question) {
        std::printf("no question appeared\n");
        return 1;
    }
    AnswerOk(1, question);
    // The deletion of a large tree takes a while.
    HWND answer = process.WaitForMessageBox(600000, question);
    if (!answer) {
        std::printf("no box after the question\n");
        return 1;
    }
    AnswerOk(2, answer);
    DWORD exitCode = 1;
    if (!process.WaitForExit(30000, &exitCode)) {
        std::printf("the uninstaller did not end\n");
        return 1;
    }
    std::printf("the uninstaller ended with exit code %lu\n", exitCode);
    // This program's end would end the uninstaller's job, the self-removal with it.
    testing::AssertionResult ended = process.WaitForEveryProcessItStarted(30000);
    if (!ended) {
        std::printf("what the uninstaller started did not end: %s\n", ended.message());
        return 1;
    }
    return 0;
}
