#pragma once

// What the Windows link layer plays in a folder's listing (NtQueryDirectoryFile
// and the directory classes of GetFileInformationByHandleEx): a link made by
// MakeLink as a link, with the reparse attribute, its tag in the
// extended-attribute size and its own id; the dangling links Wine hides after
// the folder's own entries; a marked entry with its tag; a folder with the
// read-only attribute the layer keeps for it; and on a played volume, the ids
// that volume gives.

#include "support/link_layer.h"

namespace layer {

NTSTATUS List(NtQueryDirectoryFileFunction pass, HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
              PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, FILE_INFORMATION_CLASS type, BOOLEAN single,
              PUNICODE_STRING mask, BOOLEAN restart);

NTSTATUS NTAPI HookNtQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                        PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, FILE_INFORMATION_CLASS type,
                                        BOOLEAN single, PUNICODE_STRING mask, BOOLEAN restart);

} // namespace layer
