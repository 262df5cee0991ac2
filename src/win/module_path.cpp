#include "win/module_path.h"

#include <windows.h>

#include "win/path_buffer.h"

std::wstring GetModulePath()
{
    wchar_t buffer[kPathBufferLength] = {};
    return PathInBuffer(buffer, GetModuleFileNameW(nullptr, buffer, kPathBufferLength));
}
