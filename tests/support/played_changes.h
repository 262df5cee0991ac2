#pragma once

// What the Windows link layer plays when something changes through a handle
// or a name (NtSetInformationFile, SetFileInformationByHandle,
// SetFileAttributesW, CreateHardLinkW) and when a handle closes (NtClose,
// CloseHandle): a delete disposition on a link's own handle removes the link,
// never its target, once its last handle closes (with POSIX semantics, once
// this one does); FileDispositionInformationEx is carried out with Wine's
// plain disposition, ignoring read-only where asked, refused before Windows
// 10 and on FAT; a read-only folder refuses a disposition that does not
// ignore it; a rename or a new name over a link replaces the link, and
// renaming a link itself is refused; attributes change only through a handle
// with the right to change them; FAT refuses a second name; and a deletion
// planned to be refused is.

#include "support/link_layer.h"

namespace layer {

NTSTATUS NTAPI HookNtSetInformationFile(HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                        FILE_INFORMATION_CLASS type);

BOOL WINAPI HookSetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS type, LPVOID buffer, DWORD length);

// Wine keeps no read-only attribute on folders; the layer keeps it for them.
BOOL WINAPI HookSetFileAttributesW(LPCWSTR name, DWORD attributes);

// FAT gives a file one name: FatCommonSetInformation refuses FileLinkInformation.
BOOL WINAPI HookCreateHardLinkW(LPCWSTR name, LPCWSTR existing, LPSECURITY_ATTRIBUTES security);

NTSTATUS NTAPI HookNtClose(HANDLE handle);

BOOL WINAPI HookCloseHandle(HANDLE handle);

} // namespace layer
