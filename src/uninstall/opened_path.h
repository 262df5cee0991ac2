#pragma once

#include <windows.h>

#include <string>

// A file or folder opened by its path, links followed, by default only to ask
// the system about it (what it is, where it really lies); closed when its
// scope ends.
class OpenedPath {
public:
    explicit OpenedPath(const std::wstring& path, DWORD access = 0)
        : handle_(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
    {
    }
    ~OpenedPath()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    OpenedPath(const OpenedPath&) = delete;
    OpenedPath& operator=(const OpenedPath&) = delete;

    bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};
