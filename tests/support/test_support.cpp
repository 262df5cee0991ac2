#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/leftovers.h"
#include "support/program_in_job.h"
#include "support/windows_links.h"

namespace {

std::wstring Widen(const std::string& text)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// Quoted so that the program's argument parsing gives back argument itself:
// a quotation mark is escaped, and so are the backslashes right before one.
std::string QuoteForCommandLine(const std::string& argument)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"')
                quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, '\\');
    return quoted + "\"";
}

void SnapshotInto(const std::wstring& folder, const std::string& relative, std::map<std::string, std::string>& tree)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::string path = relative + Utf8(name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[path + "/"] = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "<link>" : "";
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                SnapshotInto(folder + L"\\" + name, path + "/", tree);
        } else {
            tree[path] = ReadTextFile(folder + L"\\" + name);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

} // namespace

std::wstring TestRoot()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"uninstaller-tests";
}

std::string Utf8(const std::wstring& text)
{
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length, nullptr, nullptr);
    return bytes;
}

bool OnWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\'));
}

TempFolder::TempFolder()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "test";
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    // A later run removes it by its name if this program is killed before it goes. No
    // blanks: a test may point the temp folder into it, where RunUnixProgram's status files go.
    path_ = TestRoot() + L"\\" + RigName(kRigPrefix) + L"." + Widen(name);
    MakeFolders(path_);
}

TempFolder::~TempFolder()
{
    if (path_.find(L"\\uninstaller-tests\\") == std::wstring::npos || !RemoveTreeOnDriveC(path_))
        ADD_FAILURE() << "refusing to remove " << Utf8(path_);
}

bool RemoveTreeOnDriveC(const std::wstring& path)
{
    // rm -rf removes links without following them, which the Win32 calls here do not.
    std::string unixPath = UnixPath(path);
    std::string prefix = WinePrefix();
    auto startsWith = [&unixPath](const std::string& start) { return unixPath.compare(0, start.size(), start) == 0; };
    if (prefix.empty() || !(startsWith(prefix + "/dosdevices/c:/") || startsWith(prefix + "/drive_c/")))
        return false;
    RunUnixProgram({"/bin/rm", "-rf", unixPath});
    return true;
}

bool IsInside(const TempFolder& owner, const std::wstring& given)
{
    const std::wstring& root = owner.path();
    const std::wstring path = given.compare(0, 4, L"\\\\?\\") == 0 ? given.substr(4) : given;
    bool inside = path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
                  (path[root.size()] == L'\\' || path[root.size()] == L'/') && path.find(L"..") == std::wstring::npos;
    if (!inside)
        ADD_FAILURE() << "refusing to delete outside the test's own folder: " << Utf8(path);
    return inside;
}

void MakeFolders(const std::wstring& path)
{
    for (size_t separator = path.find_first_of(L"\\/", 3); separator != std::wstring::npos;
         separator = path.find_first_of(L"\\/", separator + 1))
        CreateDirectoryW(path.substr(0, separator).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

void WriteTextFile(const std::wstring& path, const std::string& content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create " << Utf8(path);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadTextFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        content.append(buffer, read);
    CloseHandle(file);
    return content;
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::map<std::string, std::string> SnapshotTree(const std::wstring& root)
{
    std::map<std::string, std::string> tree;
    SnapshotInto(root, "", tree);
    return tree;
}

std::vector<std::string> NamesIn(const std::wstring& root)
{
    std::vector<std::string> names;
    for (const auto& entry : SnapshotTree(root))
        names.push_back(entry.first);
    return names;
}

std::wstring CopyProgramInto(const std::wstring& folder, const std::wstring& exeName)
{
    std::wstring copy = folder + L"\\" + exeName;
    // Only the \\?\ form reaches beyond the usual path limit.
    std::wstring target = copy.size() < MAX_PATH ? copy : L"\\\\?\\" + copy;
    if (!CopyFileW((ExecutableFolder() + L"\\" + exeName).c_str(), target.c_str(), FALSE))
        return std::wstring();
    return copy;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const wchar_t* name, const std::wstring& value) : name_(name)
{
    std::vector<wchar_t> old(32767);
    DWORD length = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
    if (length > 0 && length < old.size())
        old_ = std::wstring(old.data(), length);
    SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr);
}

DWORD RunProgram(const std::wstring& exe, const std::wstring& arguments, const std::wstring& currentFolder,
                 const std::wstring* environment)
{
    ProgramInJob program(exe, arguments, currentFolder, environment);
    if (!program.started()) {
        ADD_FAILURE() << "cannot start " << Utf8(exe) << ", error " << GetLastError();
        return static_cast<DWORD>(-1);
    }
    DWORD exitCode = static_cast<DWORD>(-1);
    program.WaitForExit(kProgramEndsWithinMs, &exitCode);
    return exitCode;
}

HWND CreateTestWindow(const wchar_t* className, WNDPROC procedure, DWORD style, int width, int height, UINT classStyle,
                      HWND parent)
{
    WNDCLASSW windowClass = {};
    windowClass.style = classStyle;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, L"", style, 0, 0, width, height, parent, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

void DispatchWaitingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

std::string UnixPath(const std::wstring& windowsPath)
{
    using ToUnix = char*(CDECL*)(const wchar_t*);
    static ToUnix toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        return std::string();
    char* unixPath = toUnix(windowsPath.c_str());
    if (!unixPath)
        return std::string();
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

int RunUnixProgram(const std::vector<std::string>& argv)
{
    // Wine gives no waitable handle for a Unix process: it leaves its exit
    // status in a marker file, which is polled for.
    std::wstring marker = TestRoot() + L"\\" + RigName(kRigPrefix) + L".status";
    MakeFolders(TestRoot());
    // The marker lies in the test root, whose path holds no blanks.
    std::string unixMarker = UnixPath(marker);
    std::string script = "\"$@\"; echo $? > " + unixMarker + ".tmp; mv " + unixMarker + ".tmp " + unixMarker;
    std::string commandLine = "\\\\?\\unix\\bin\\sh -c " + QuoteForCommandLine(script) + " sh";
    for (const std::string& argument : argv)
        commandLine += " " + QuoteForCommandLine(argument);
    std::wstring wide = Widen(commandLine);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start " << commandLine;
        return -1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; waited < 60000; waited += 10) {
        if (PathExists(marker)) {
            int status = std::atoi(ReadTextFile(marker).c_str());
            DeleteFileW(marker.c_str());
            return status;
        }
        Sleep(10);
    }
    ADD_FAILURE() << "no answer from " << commandLine;
    return -1;
}

std::string WinePrefix()
{
    std::string driveC = UnixPath(L"C:\\");
    size_t devices = driveC.rfind("/dosdevices/");
    return devices == std::string::npos ? std::string() : driveC.substr(0, devices);
}

int RunThroughUnixWine(const std::wstring& exe, const std::string& argument, const std::wstring& outputFile)
{
    std::string prefix = WinePrefix();
    if (prefix.empty()) {
        ADD_FAILURE() << "no Wine prefix behind C:";
        return -1;
    }
    const std::string script = "export WINEPREFIX=\"$1\"; output=\"$2\"; shift 2; wine \"$@\" > \"$output\"";
    std::string output = outputFile.empty() ? std::string("/dev/null") : UnixPath(outputFile);
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh", prefix, output, UnixPath(exe)};
    if (!argument.empty())
        argv.push_back(argument);
    return RunUnixProgram(argv);
}

std::wstring CopyToPathOfLength(const std::wstring& folder, const std::wstring& exeName, size_t length)
{
    std::wstring holder = folder;
    const size_t nameLength = exeName.size() + 1;
    while (holder.size() + nameLength < length) {
        size_t missing = length - holder.size() - nameLength;
        // each step adds a backslash and a name of at most 150 characters
        holder += L"\\" + std::wstring(missing > 151 ? 150 : (missing < 2 ? 1 : missing - 1), L'd');
        CreateDirectoryW((L"\\\\?\\" + holder).c_str(), nullptr);
    }
    if (holder.size() + nameLength != length)
        return std::wstring();
    return CopyProgramInto(holder, exeName);
}

void MakeFolderLink(const std::wstring& link, const std::wstring& target)
{
    MakeLink(LinkKind::DirectorySymbolicLink, link, target);
}

void MakeFileWithUnixTools(const std::wstring& folder, const std::string& relative, const std::string& content)
{
    const std::string script = "mkdir -p \"$(dirname \"$1\")\" && printf %s \"$2\" > \"$1\"";
    std::string path = UnixPath(folder) + "/" + relative;
    ASSERT_EQ(RunUnixProgram({"/bin/sh", "-c", script, "sh", path, content}), 0) << "cannot make " << path;
}

void MakeFileLink(const std::wstring& link, const std::wstring& target)
{
    MakeLink(LinkKind::FileSymbolicLink, link, target);
}
