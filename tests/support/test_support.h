#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// gtest prints wide strings escaped, and msvcrt's wide output stops at the
// first non-ASCII character: compare and print UTF-8 instead.
std::string Utf8(const std::wstring& text);

// Whether this program runs under Wine, which names itself through ntdll.
bool OnWine();

// The folder the running test executable lies in (the product is built beside it).
std::wstring ExecutableFolder();

// The rig's own folder under the temp folder, which holds every TempFolder.
std::wstring TestRoot();

// Removes path with everything beneath it through rm -rf, which removes links
// without following them; only on drive C: of this prefix, else false.
bool RemoveTreeOnDriveC(const std::wstring& path);

// A fresh folder of the current test in the test root, named after the test
// and this program (see leftovers.h), removed with everything in it (links
// are removed, never followed) when it goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

private:
    std::wstring path_;
};

// Whether path, in either form (also \\?\) and with either separator, lies
// beneath owner's folder and climbs out of it nowhere ("..": no test needs
// one): what a test deletes may lie nowhere else. Fails the test when not.
bool IsInside(const TempFolder& owner, const std::wstring& path);

void MakeFolders(const std::wstring& path);
void WriteTextFile(const std::wstring& path, const std::string& content);
std::string ReadTextFile(const std::wstring& path);
bool PathExists(const std::wstring& path);

// Relative path of every file and folder beneath root ("/" separated, folders
// ending in "/") mapped to the file's content; never enters folder links.
std::map<std::string, std::string> SnapshotTree(const std::wstring& root);

// The same relative paths without contents, in their order.
std::vector<std::string> NamesIn(const std::wstring& root);

// Copies the program exeName from beside the test exe into folder (which must
// exist); the copy's path, or empty when it cannot be copied.
std::wstring CopyProgramInto(const std::wstring& folder, const std::wstring& exeName);

// A variable of this process, and so of the programs it starts, set for a
// while and then restored (or removed, when it was not set before).
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const wchar_t* name, const std::wstring& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// Starts exe from currentFolder with arguments and waits for it; environment is
// a CREATE_UNICODE_ENVIRONMENT block, null to inherit this process's. Its exit
// code, or -1 when it did not start or end in time. Whatever it started and
// left running is ended with it (ProgramInJob waits for such processes).
DWORD RunProgram(const std::wstring& exe, const std::wstring& arguments, const std::wstring& currentFolder,
                 const std::wstring* environment = nullptr);

// A window of this test program with a class of its own at 0, 0; parent
// HWND_MESSAGE gives a message-only one. Null when it cannot be made.
HWND CreateTestWindow(const wchar_t* className, WNDPROC procedure, DWORD style, int width, int height,
                      UINT classStyle = 0, HWND parent = nullptr);

// Dispatches whatever is waiting in this thread's queue.
void DispatchWaitingMessages();

// The Unix path behind a Windows path of this Wine prefix.
std::string UnixPath(const std::wstring& windowsPath);

// Runs a Unix program (Wine starts those too), waits for it and returns its
// exit status.
int RunUnixProgram(const std::vector<std::string>& argv);

// The root of this Wine prefix as a Unix path, empty when it cannot be found.
std::string WinePrefix();

// Starts exe through the Unix "wine" of this prefix with one argument (none when
// empty), standard output into outputFile (discarded when none is given), and
// waits for it.
// Wine's CreateProcessW refuses exe paths beyond the usual limit; this does not.
int RunThroughUnixWine(const std::wstring& exe, const std::string& argument, const std::wstring& outputFile = L"");

// Copies the program exeName from beside the test exe into new folders under
// folder so that its full path is exactly length characters long (the folders
// beyond the usual path limit are made through the \\?\ form). Empty on failure.
std::wstring CopyToPathOfLength(const std::wstring& folder, const std::wstring& exeName, size_t length);

// Wine cannot make links itself; ln -s can. Only ever point them at test
// folders. A directory symbolic link made by MakeLink (windows_links.h).
void MakeFolderLink(const std::wstring& link, const std::wstring& target);

// Makes the file folder/relative ("/" separated, its folders too) holding
// content with the Unix tools, which take names that Windows paths cannot
// reach (trailing dots and blanks, device names, any length).
void MakeFileWithUnixTools(const std::wstring& folder, const std::string& relative, const std::string& content);

// A file link made with ln -s, which under Wine lists as a plain file. Only
// ever point it at a test's own file. A file symbolic link made by MakeLink.
void MakeFileLink(const std::wstring& link, const std::wstring& target);
