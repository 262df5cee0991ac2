#pragma once

// What the Windows link layer plays when a name is opened (NtCreateFile,
// CreateFileW): a link opened with FILE_OPEN_REPARSE_POINT is the link
// itself, through a handle of its shadow; without it the link is followed,
// as Wine does anyway; with OBJ_DONT_REPARSE a name that passes through a
// link fails (refused as a flag before Windows 10); synchronous I/O without
// SYNCHRONIZE is refused; CreateFileW refuses a plain path of MAX_PATH
// characters or more; and the failing calls planned for a name (sharing
// violations, an access list that grants only some rights).

#include "support/link_layer.h"

namespace layer {

NTSTATUS NTAPI HookNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES object, PIO_STATUS_BLOCK io,
                                PLARGE_INTEGER allocation, ULONG attributes, ULONG share, ULONG disposition,
                                ULONG options, PVOID ea, ULONG eaLength);

HANDLE WINAPI HookCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                              DWORD flags, HANDLE templateFile);

} // namespace layer
