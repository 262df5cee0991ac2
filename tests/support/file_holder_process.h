#pragma once

#include <windows.h>

#include <string>

// An event of this test that another process opens by name.
class NamedEvent {
public:
    explicit NamedEvent(const std::wstring& name);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    const std::wstring& name() const { return name_; }
    HANDLE get() const { return event_; }

private:
    std::wstring name_;
    HANDLE event_;
};

// Another process holding path open without share-delete, as a running game
// holds its data, until Release() or the end of the scope: file_holder.exe
// from beside the tests, or the copy of it at exe (which then runs from
// where the copy lies).
class FileHolder {
public:
    explicit FileHolder(const std::wstring& path, const std::wstring& exe = L"");
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    bool holding() const { return holding_; }
    DWORD id() const { return id_; }

    // Tells the holder to close the file and waits until it has ended.
    void Release();

private:
    NamedEvent ready_;
    NamedEvent stop_;
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    bool holding_ = false;
};
