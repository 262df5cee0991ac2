#pragma once

// What the Windows link layer plays when a handle is asked about itself
// (NtQueryInformationFile, NtQueryObject, GetFileInformationByHandle(Ex),
// GetFinalPathNameByHandleW): a link's own handle names the link, with the
// reparse attribute, its tag and one name; a marked entry has its tag; a
// folder has the read-only attribute the layer keeps for it; a name planned
// to be hidden cannot be told; and on a played volume, the serial number and
// ids that volume gives, FAT's refusals and its one name per file.

#include "support/link_layer.h"

namespace layer {

NTSTATUS NTAPI HookNtQueryInformationFile(HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                          FILE_INFORMATION_CLASS type);

NTSTATUS NTAPI HookNtQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS type, PVOID buffer, ULONG length,
                                 PULONG returned);

BOOL WINAPI HookGetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information);

BOOL WINAPI HookGetFileInformationByHandleEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS type, LPVOID buffer,
                                             DWORD length);

DWORD WINAPI HookGetFinalPathNameByHandleW(HANDLE handle, LPWSTR path, DWORD size, DWORD flags);

} // namespace layer
