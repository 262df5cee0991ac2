#include "support/played_listing.h"

#include <cstddef>
#include <cstring>

namespace layer {

namespace {

// Where the fields sit in each listing class, for the classes Wine lists.
struct Layout {
    FILE_INFORMATION_CLASS type;
    ULONG nameLength;
    ULONG name;
    ULONG attributes; // kAbsent when the class has none, and so on
    ULONG endOfFile;
    ULONG allocation;
    ULONG eaSize;
    ULONG fileId;
};

#define LAYOUT_WITH_ATTRIBUTES(T) offsetof(T, FileAttributes), offsetof(T, EndOfFile), offsetof(T, AllocationSize)
const Layout kLayouts[] = {
    {FileDirectoryInformation, offsetof(FILE_DIRECTORY_INFORMATION, FileNameLength),
     offsetof(FILE_DIRECTORY_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_DIRECTORY_INFORMATION), kAbsent,
     kAbsent},
    {FileFullDirectoryInformation, offsetof(FILE_FULL_DIR_INFORMATION, FileNameLength),
     offsetof(FILE_FULL_DIR_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_FULL_DIR_INFORMATION),
     offsetof(FILE_FULL_DIR_INFORMATION, EaSize), kAbsent},
    {FileBothDirectoryInformation, offsetof(FILE_BOTH_DIR_INFORMATION, FileNameLength),
     offsetof(FILE_BOTH_DIR_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_BOTH_DIR_INFORMATION),
     offsetof(FILE_BOTH_DIR_INFORMATION, EaSize), kAbsent},
    {FileIdBothDirectoryInformation, offsetof(FILE_ID_BOTH_DIR_INFORMATION, FileNameLength),
     offsetof(FILE_ID_BOTH_DIR_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_ID_BOTH_DIR_INFORMATION),
     offsetof(FILE_ID_BOTH_DIR_INFORMATION, EaSize), offsetof(FILE_ID_BOTH_DIR_INFORMATION, FileId)},
    {FileIdFullDirectoryInformation, offsetof(FILE_ID_FULL_DIR_INFORMATION, FileNameLength),
     offsetof(FILE_ID_FULL_DIR_INFORMATION, FileName), LAYOUT_WITH_ATTRIBUTES(FILE_ID_FULL_DIR_INFORMATION),
     offsetof(FILE_ID_FULL_DIR_INFORMATION, EaSize), offsetof(FILE_ID_FULL_DIR_INFORMATION, FileId)},
    {FileNamesInformation, offsetof(FILE_NAMES_INFORMATION, FileNameLength), offsetof(FILE_NAMES_INFORMATION, FileName),
     kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
};
#undef LAYOUT_WITH_ATTRIBUTES

const Layout* LayoutOf(FILE_INFORMATION_CLASS type)
{
    for (const Layout& layout : kLayouts) {
        if (layout.type == type)
            return &layout;
    }
    return nullptr;
}

// Where the entry name of the listed folder lies on its volume.
PlacedOnVolume EntryOnVolume(const Listing& listing, const std::wstring& name)
{
    PlacedOnVolume entry = listing.volume;
    entry.place = entry.place.empty() ? name : entry.place + L'\\' + name;
    return entry;
}

void ListAsLink(BYTE* entry, const Layout& layout, const Listing& listing, const Link& link)
{
    DWORD kind = IsFolderKind(link.kind) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    Write<ULONG>(entry, layout.attributes, kind | FILE_ATTRIBUTE_REPARSE_POINT);
    Write<LONGLONG>(entry, layout.endOfFile, 0);
    Write<LONGLONG>(entry, layout.allocation, 0);
    // For a reparse point the listing's extended-attribute size is its tag.
    Write<ULONG>(entry, layout.eaSize, link.tag);
    Write<LONGLONG>(entry, layout.fileId, PlayedIndex(EntryOnVolume(listing, link.name), link.shadowId));
}

const Mark* MarkListed(const BYTE* entry, const Layout& layout, const std::wstring& path)
{
    for (const Mark& mark : g_marks) {
        if ((layout.fileId != kAbsent && Read<LONGLONG>(entry, layout.fileId) == mark.fileId) ||
            SamePath(mark.path, path))
            return &mark;
    }
    return nullptr;
}

void PatchListed(Listing& listing, const Layout& layout, BYTE* buffer, ULONG_PTR used)
{
    for (ULONG offset = 0; offset < used;) {
        BYTE* entry = buffer + offset;
        std::wstring name(reinterpret_cast<const wchar_t*>(entry + layout.name),
                          Read<ULONG>(entry, layout.nameLength) / sizeof(wchar_t));
        std::wstring path = Join(listing.folder, name);
        if (const Link* link = LinkAt(path)) {
            listing.seen.push_back(name);
            ListAsLink(entry, layout, listing, *link);
        } else if (const Mark* mark = layout.attributes != kAbsent ? MarkListed(entry, layout, path) : nullptr) {
            Write<ULONG>(entry, layout.attributes,
                         Read<ULONG>(entry, layout.attributes) | FILE_ATTRIBUTE_REPARSE_POINT);
            Write<ULONG>(entry, layout.eaSize, mark->tag);
        }
        if (layout.attributes != kAbsent && layout.fileId != kAbsent && !LinkAt(path)) {
            ULONG attributes = Read<ULONG>(entry, layout.attributes);
            LONGLONG fileId = Read<LONGLONG>(entry, layout.fileId);
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && g_readOnlyFolders.count(fileId))
                Write<ULONG>(entry, layout.attributes, attributes | FILE_ATTRIBUTE_READONLY);
            if (name != L"." && name != L"..")
                Write<LONGLONG>(entry, layout.fileId, PlayedIndex(EntryOnVolume(listing, name), fileId));
        }
        ULONG next = Read<ULONG>(entry, 0);
        if (next == 0)
            break;
        offset += next;
    }
}

// *, ? and plain characters, ignoring case: the masks a caller of the native listing passes.
bool MatchesMask(const wchar_t* name, const wchar_t* nameEnd, const wchar_t* mask, const wchar_t* maskEnd)
{
    if (mask == maskEnd)
        return name == nameEnd;
    if (*mask == L'*')
        return MatchesMask(name, nameEnd, mask + 1, maskEnd) ||
               (name != nameEnd && MatchesMask(name + 1, nameEnd, mask, maskEnd));
    if (name == nameEnd)
        return false;
    bool same = *mask == L'?' || CompareStringOrdinal(name, 1, mask, 1, TRUE) == CSTR_EQUAL;
    return same && MatchesMask(name + 1, nameEnd, mask + 1, maskEnd);
}

std::vector<const Link*> UnseenLinks(const Listing& listing)
{
    std::vector<const Link*> unseen;
    for (const auto& link : g_links) {
        if (link->removed || !SamePath(link->folder, listing.folder))
            continue;
        bool seen = false;
        for (const std::wstring& name : listing.seen)
            seen = seen || SamePath(name, link->name);
        const std::wstring& name = link->name;
        const std::wstring& mask = listing.mask;
        if (!seen && (mask.empty() ||
                      MatchesMask(name.data(), name.data() + name.size(), mask.data(), mask.data() + mask.size())))
            unseen.push_back(link.get());
    }
    return unseen;
}

NTSTATUS HandOutUnseen(Listing& listing, const Layout& layout, PIO_STATUS_BLOCK io, BYTE* buffer, ULONG length,
                       bool single)
{
    ULONG used = 0;
    ULONG previous = kAbsent;
    while (!listing.unseen.empty()) {
        const Link& link = *listing.unseen.front();
        ULONG nameBytes = static_cast<ULONG>(link.name.size() * sizeof(wchar_t));
        ULONG start = (used + 7) & ~7u;
        if (start + layout.name + nameBytes > length)
            break;
        BYTE* entry = buffer + start;
        std::memset(entry, 0, layout.name + nameBytes);
        Write<ULONG>(entry, layout.nameLength, nameBytes);
        std::memcpy(entry + layout.name, link.name.data(), nameBytes);
        ListAsLink(entry, layout, listing, link);
        if (previous != kAbsent)
            Write<ULONG>(buffer + previous, 0, start - previous);
        previous = start;
        used = start + layout.name + nameBytes;
        listing.unseen.erase(listing.unseen.begin());
        if (single)
            break;
    }
    if (used == 0)
        return Fail(io, !listing.unseen.empty() ? STATUS_BUFFER_OVERFLOW
                                                : (listing.handedOut ? STATUS_NO_MORE_FILES : listing.ownEnd));
    listing.handedOut = true;
    io->Status = STATUS_SUCCESS;
    io->Information = used;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS List(NtQueryDirectoryFileFunction pass, HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
              PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, FILE_INFORMATION_CLASS type, BOOLEAN single,
              PUNICODE_STRING mask, BOOLEAN restart)
{
    const Layout* layout = LayoutOf(type);
    bool played = !g_links.empty() || !g_marks.empty() || !g_readOnlyFolders.empty() || AnyPlayedVolume();
    if (!g_layerOn || !played || !layout || event || apc)
        return pass(folder, event, apc, context, io, buffer, length, type, single, mask, restart);
    auto [at, fresh] = g_listings.try_emplace(folder);
    Listing& listing = at->second;
    if (fresh) {
        listing.folder = PathOf(folder);
        listing.volume = AnyPlayedVolume() ? PlaceOnVolume(listing.folder) : PlacedOnVolume();
        if (mask)
            listing.mask.assign(mask->Buffer, mask->Length / sizeof(wchar_t));
    }
    if (fresh || restart) {
        listing.seen.clear();
        listing.unseen.clear();
        listing.ownEnded = false;
        listing.handedOut = false;
    }
    if (!listing.ownEnded) {
        NTSTATUS status = pass(folder, event, apc, context, io, buffer, length, type, single, mask, restart);
        if (NT_SUCCESS(status)) {
            PatchListed(listing, *layout, static_cast<BYTE*>(buffer), io->Information);
            listing.handedOut = true;
            return status;
        }
        if (status != STATUS_NO_MORE_FILES && status != STATUS_NO_SUCH_FILE)
            return status;
        listing.ownEnded = true;
        listing.ownEnd = status;
        listing.unseen = UnseenLinks(listing);
    }
    return HandOutUnseen(listing, *layout, io, static_cast<BYTE*>(buffer), length, single);
}

NTSTATUS NTAPI HookNtQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                        PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, FILE_INFORMATION_CLASS type,
                                        BOOLEAN single, PUNICODE_STRING mask, BOOLEAN restart)
{
    NtQueryDirectoryFileFunction pass = g_ntQueryDirectoryFile.Next();
    return PassOrPlay(
        [&] { return pass(folder, event, apc, context, io, buffer, length, type, single, mask, restart); },
        [&] { return List(pass, folder, event, apc, context, io, buffer, length, type, single, mask, restart); });
}

} // namespace layer
