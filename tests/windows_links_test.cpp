// The layer that plays Windows' links under Wine, checked through the native
// calls themselves: an error of the layer would let the engine's Windows rules
// pass where Windows would not.
#include "support/windows_links.h"

#include <ntstatus.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "support/import_slots.h"
#include "support/test_support.h"
#include "uninstall/nt_files.h"

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                               FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

namespace {

constexpr NTSTATUS kReparsePointEncountered = static_cast<NTSTATUS>(0xC000050B);
constexpr auto kFileDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileIdInformation = static_cast<FILE_INFORMATION_CLASS>(59);
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
constexpr ULONG kDeletePosixIgnoringReadOnly = 0x1 | 0x2 | 0x10;
constexpr DWORD kCloudFilesTag = 0x9000601A;
constexpr ACCESS_MASK kAsk = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kList = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kDelete = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

NTSTATUS OpenRaw(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE* opened,
                 ULONG attributes = 0)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, attributes | OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io;
    return NtCreateFile(opened, access, &object, &io, nullptr, 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

NTSTATUS Open(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options, OwnedHandle* opened,
              ULONG attributes = 0)
{
    HANDLE handle = nullptr;
    NTSTATUS status = OpenRaw(root, name, access, options, &handle, attributes);
    if (NT_SUCCESS(status))
        *opened = OwnedHandle(handle);
    return status;
}

// Opened for calls that need not wait: without SYNCHRONIZE, as a handle that only deletes is.
NTSTATUS OpenWithoutWaiting(HANDLE root, const std::wstring& name, ACCESS_MASK access, OwnedHandle* opened)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE handle = nullptr;
    NTSTATUS status = NtCreateFile(&handle, access, &object, &io, nullptr, 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, nullptr, 0);
    if (NT_SUCCESS(status))
        *opened = OwnedHandle(handle);
    return status;
}

std::wstring NtName(const std::wstring& path) { return L"\\??\\" + path; }

OwnedHandle OpenFolder(const std::wstring& path)
{
    OwnedHandle folder;
    EXPECT_EQ(Open(nullptr, NtName(path), kList, FILE_DIRECTORY_FILE, &folder), STATUS_SUCCESS) << Utf8(path);
    return folder;
}

struct Listed {
    ULONG attributes = 0;
    ULONG eaSize = 0; // a reparse point's tag
    LONGLONG fileId = 0;
    int times = 0;
};
using Listing = std::map<std::wstring, Listed>;

// Entries of one listing class, "." and ".." left out.
template <typename Info> void Collect(const BYTE* buffer, Listing* listing)
{
    for (size_t offset = 0;;) {
        const auto* entry = reinterpret_cast<const Info*>(buffer + offset);
        std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") {
            Listed& listed = (*listing)[name];
            ++listed.times;
            if constexpr (requires { entry->FileAttributes; })
                listed.attributes = entry->FileAttributes;
            if constexpr (requires { entry->EaSize; })
                listed.eaSize = entry->EaSize;
            if constexpr (requires { entry->FileId; })
                listed.fileId = entry->FileId.QuadPart;
        }
        if (!entry->NextEntryOffset)
            return;
        offset += entry->NextEntryOffset;
    }
}

// Everything the folder's handle lists in batches of bufferBytes, from a
// restart on; a mask holds from the handle's first listing on.
template <typename Info>
Listing ListAll(HANDLE folder, FILE_INFORMATION_CLASS type, ULONG bufferBytes = 8192, bool single = false,
                const wchar_t* mask = nullptr)
{
    Listing listing;
    std::vector<BYTE> buffer(bufferBytes);
    std::wstring maskText = mask ? mask : L"";
    UNICODE_STRING counted = {static_cast<USHORT>(maskText.size() * sizeof(wchar_t)),
                              static_cast<USHORT>(maskText.size() * sizeof(wchar_t)), maskText.data()};
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        IO_STATUS_BLOCK io = {};
        NTSTATUS status = NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, buffer.data(), bufferBytes, type,
                                               single, mask ? &counted : nullptr, restart);
        if (status == STATUS_NO_MORE_FILES || (mask && status == STATUS_NO_SUCH_FILE && listing.empty()))
            return listing;
        EXPECT_EQ(status, STATUS_SUCCESS);
        if (status != STATUS_SUCCESS)
            return listing;
        Collect<Info>(buffer.data(), &listing);
    }
}

Listing ListFolder(const std::wstring& path)
{
    OwnedHandle folder = OpenFolder(path);
    return ListAll<FILE_ID_FULL_DIR_INFORMATION>(folder.get(), FileIdFullDirectoryInformation);
}

FILE_ATTRIBUTE_TAG_INFORMATION AttributeTag(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFORMATION information = {};
    IO_STATUS_BLOCK io;
    EXPECT_EQ(NtQueryInformationFile(handle, &io, &information, sizeof(information), FileAttributeTagInformation),
              STATUS_SUCCESS);
    return information;
}

LONGLONG FileId(HANDLE handle)
{
    FILE_INTERNAL_INFORMATION information = {};
    IO_STATUS_BLOCK io;
    EXPECT_EQ(NtQueryInformationFile(handle, &io, &information, sizeof(information), FileInternalInformation),
              STATUS_SUCCESS);
    return information.IndexNumber.QuadPart;
}

NTSTATUS Dispose(HANDLE handle, bool deleting = true)
{
    FILE_DISPOSITION_INFORMATION disposition = {deleting};
    IO_STATUS_BLOCK io;
    return NtSetInformationFile(handle, &io, &disposition, sizeof(disposition), FileDispositionInformation);
}

NTSTATUS DisposeEx(HANDLE handle, ULONG flags)
{
    IO_STATUS_BLOCK io;
    return NtSetInformationFile(handle, &io, &flags, sizeof(flags), kFileDispositionInformationEx);
}

std::wstring ObjectNameOf(HANDLE handle)
{
    alignas(UNICODE_STRING) BYTE buffer[2048];
    ULONG needed = 0;
    if (!NT_SUCCESS(NtQueryObject(handle, ObjectNameInformation, buffer, sizeof(buffer), &needed)))
        return L"<none>";
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

std::wstring FinalPathOf(HANDLE handle)
{
    wchar_t path[1024] = {};
    DWORD length = GetFinalPathNameByHandleW(handle, path, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length == 0 || length >= 1024 ? L"<none>" : std::wstring(path, length);
}

// What lies at path on the Unix side, whatever Wine makes of it.
bool IsUnixLink(const std::wstring& path) { return RunUnixProgram({"/usr/bin/test", "-L", UnixPath(path)}) == 0; }

bool IsReadOnly(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

struct LinkCase {
    LinkKind kind;
    bool dangling;
    const wchar_t* name;
    ULONG attributes; // as the link itself lists and answers
    ULONG tag;
};

const LinkCase kLinkCases[] = {
    {LinkKind::Junction, false, L"junction", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT,
     IO_REPARSE_TAG_MOUNT_POINT},
    {LinkKind::DirectorySymbolicLink, false, L"folder symlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT,
     IO_REPARSE_TAG_SYMLINK},
    {LinkKind::FileSymbolicLink, false, L"file symlink.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT,
     IO_REPARSE_TAG_SYMLINK},
    {LinkKind::Junction, true, L"dangling junction", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT,
     IO_REPARSE_TAG_MOUNT_POINT},
    {LinkKind::FileSymbolicLink, true, L"dangling file symlink", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT,
     IO_REPARSE_TAG_SYMLINK},
};

// A game folder with links to throwaway targets beside it, in the test's own folder.
class WindowsLinksTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!layer_.active())
            GTEST_SKIP() << "on Windows the links are real";
        MakeFolders(game_);
        MakeFolders(targetFolder_);
        WriteTextFile(targetFolder_ + L"\\inside.txt", "inside");
        WriteTextFile(targetFile_, "target");
    }

    std::wstring TargetOf(const LinkCase& link) const
    {
        if (link.dangling)
            return temp_ / L"gone";
        return link.kind == LinkKind::FileSymbolicLink ? targetFile_ : targetFolder_;
    }

    std::wstring MakeCase(const LinkCase& link)
    {
        std::wstring path = game_ + L"\\" + link.name;
        MakeLink(link.kind, path, TargetOf(link));
        return path;
    }

    void ExpectTargetsUntouched()
    {
        EXPECT_EQ(ReadTextFile(targetFolder_ + L"\\inside.txt"), "inside");
        EXPECT_EQ(ReadTextFile(targetFile_), "target");
    }

    TempFolder temp_;
    WindowsLinks layer_;
    const std::wstring game_ = temp_ / L"game";
    const std::wstring targetFolder_ = temp_ / L"target folder";
    const std::wstring targetFile_ = temp_ / L"target.txt";
};

TEST_F(WindowsLinksTest, ListsEveryLinkWithItsTagAndItsOwnIdDanglingOrNot)
{
    for (const LinkCase& link : kLinkCases)
        MakeCase(link);
    WriteTextFile(game_ + L"\\plain.txt", "plain");
    Listing listing = ListFolder(game_);
    ASSERT_EQ(listing.size(), std::size(kLinkCases) + 1);
    EXPECT_EQ(listing[L"plain.txt"].attributes, static_cast<ULONG>(FILE_ATTRIBUTE_ARCHIVE));
    OwnedHandle targetFolder = OpenFolder(targetFolder_);
    LONGLONG targetFolderId = FileId(targetFolder.get());
    for (const LinkCase& link : kLinkCases) {
        SCOPED_TRACE(Utf8(link.name));
        const Listed& listed = listing[link.name];
        EXPECT_EQ(listed.times, 1);
        EXPECT_EQ(listed.attributes, link.attributes);
        EXPECT_EQ(listed.eaSize, link.tag);
        EXPECT_NE(listed.fileId, targetFolderId);
        OwnedHandle itself;
        ASSERT_EQ(Open(nullptr, NtName(game_ + L"\\" + link.name), kAsk, FILE_OPEN_REPARSE_POINT, &itself),
                  STATUS_SUCCESS);
        EXPECT_EQ(FileId(itself.get()), listed.fileId);
    }
}

// The other listing classes, through the native call and the Win32 one the
// system builds on it: the dangling link is listed in each, and the attributes
// and the tag (in the extended-attribute size) where the class has them.
TEST_F(WindowsLinksTest, OtherListingClassesShowTheLinksToo)
{
    const LinkCase& junction = kLinkCases[0];
    const LinkCase& dangling = kLinkCases[4];
    MakeCase(junction);
    MakeCase(dangling);
    OwnedHandle folder = OpenFolder(game_);
    alignas(8) BYTE buffer[4096];
    Listing byHandle;
    for (BOOL more = GetFileInformationByHandleEx(folder.get(), FileIdBothDirectoryRestartInfo, buffer, sizeof(buffer));
         more; more = GetFileInformationByHandleEx(folder.get(), FileIdBothDirectoryInfo, buffer, sizeof(buffer)))
        Collect<FILE_ID_BOTH_DIR_INFORMATION>(buffer, &byHandle);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    const struct {
        const char* type;
        Listing listing;
        bool attributes;
        bool tag;
    } listings[] = {
        {"FileNamesInformation", ListAll<FILE_NAMES_INFORMATION>(folder.get(), FileNamesInformation), false, false},
        {"FileDirectoryInformation", ListAll<FILE_DIRECTORY_INFORMATION>(folder.get(), FileDirectoryInformation), true,
         false},
        {"FileFullDirectoryInformation", ListAll<FILE_FULL_DIR_INFORMATION>(folder.get(), FileFullDirectoryInformation),
         true, true},
        {"FileBothDirectoryInformation", ListAll<FILE_BOTH_DIR_INFORMATION>(folder.get(), FileBothDirectoryInformation),
         true, true},
        {"FileIdBothDirectoryInformation",
         ListAll<FILE_ID_BOTH_DIR_INFORMATION>(folder.get(), FileIdBothDirectoryInformation), true, true},
        {"GetFileInformationByHandleEx", byHandle, true, true},
    };
    for (const auto& c : listings) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(c.listing.size(), 2u);
        for (const LinkCase* link : {&junction, &dangling}) {
            const Listed& listed = c.listing.at(link->name);
            EXPECT_EQ(listed.attributes, c.attributes ? link->attributes : 0u);
            EXPECT_EQ(listed.eaSize, c.tag ? link->tag : 0u);
        }
    }
}

// Batches that end mid-folder, one entry at a time, and a restart: each link once, the dangling ones at the end.
TEST_F(WindowsLinksTest, ListsInSmallBatchesAndAgainAfterARestart)
{
    for (int i = 0; i < 40; ++i)
        WriteTextFile(game_ + L"\\file number " + std::to_wstring(i) + L".dat", "x");
    for (const LinkCase& link : kLinkCases)
        MakeCase(link);
    OwnedHandle folder = OpenFolder(game_);
    for (auto [bytes, single] : {std::pair<ULONG, bool>{300, false}, {8192, true}, {8192, false}, {300, false}}) {
        SCOPED_TRACE(testing::Message() << bytes << (single ? " bytes, single" : " bytes"));
        Listing listing =
            ListAll<FILE_ID_FULL_DIR_INFORMATION>(folder.get(), FileIdFullDirectoryInformation, bytes, single);
        ASSERT_EQ(listing.size(), 40 + std::size(kLinkCases));
        for (const auto& [name, listed] : listing)
            EXPECT_EQ(listed.times, 1) << Utf8(name);
        for (const LinkCase& link : kLinkCases)
            EXPECT_EQ(listing[link.name].eaSize, link.tag) << Utf8(link.name);
    }
}

// What each query of a handle says of it.
struct Answers {
    std::map<std::string, ULONG> attributes; // by the query that told them
    std::map<std::string, ULONG> tag;
    std::map<std::string, LONGLONG> fileId;
    std::map<std::string, std::wstring> name;
};

Answers Ask(HANDLE handle)
{
    Answers answers;
    IO_STATUS_BLOCK io;
    FILE_ATTRIBUTE_TAG_INFORMATION tag = AttributeTag(handle);
    answers.attributes["FileAttributeTagInformation"] = tag.FileAttributes;
    answers.tag["FileAttributeTagInformation"] = tag.ReparseTag;
    FILE_BASIC_INFORMATION basic = {};
    NtQueryInformationFile(handle, &io, &basic, sizeof(basic), FileBasicInformation);
    answers.attributes["FileBasicInformation"] = basic.FileAttributes;
    FILE_NETWORK_OPEN_INFORMATION networkOpen = {};
    NtQueryInformationFile(handle, &io, &networkOpen, sizeof(networkOpen), FileNetworkOpenInformation);
    answers.attributes["FileNetworkOpenInformation"] = networkOpen.FileAttributes;
    alignas(8) BYTE all[sizeof(FILE_ALL_INFORMATION) + 2048] = {};
    auto* allInformation = reinterpret_cast<FILE_ALL_INFORMATION*>(all);
    NtQueryInformationFile(handle, &io, all, sizeof(all), FileAllInformation);
    answers.attributes["FileAllInformation"] = allInformation->BasicInformation.FileAttributes;
    answers.name["FileAllInformation"] = std::wstring(allInformation->NameInformation.FileName,
                                                      allInformation->NameInformation.FileNameLength / sizeof(wchar_t));
    BY_HANDLE_FILE_INFORMATION information = {};
    GetFileInformationByHandle(handle, &information);
    answers.attributes["GetFileInformationByHandle"] = information.dwFileAttributes;
    answers.fileId["GetFileInformationByHandle"] =
        static_cast<LONGLONG>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    answers.fileId["FileInternalInformation"] = FileId(handle);
    FILE_ATTRIBUTE_TAG_INFO tagInfo = {};
    GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tagInfo, sizeof(tagInfo));
    answers.attributes["GetFileInformationByHandleEx"] = tagInfo.FileAttributes;
    answers.tag["GetFileInformationByHandleEx"] = tagInfo.ReparseTag;
    alignas(8) BYTE name[sizeof(FILE_NAME_INFORMATION) + 2048] = {};
    auto* nameInformation = reinterpret_cast<FILE_NAME_INFORMATION*>(name);
    NtQueryInformationFile(handle, &io, name, sizeof(name), FileNameInformation);
    answers.name["FileNameInformation"] =
        std::wstring(nameInformation->FileName, nameInformation->FileNameLength / sizeof(wchar_t));
    answers.name["NtQueryObject"] = ObjectNameOf(handle);
    answers.name["GetFinalPathNameByHandleW"] = FinalPathOf(handle);
    return answers;
}

// A mask, given to a handle's first listing, picks among the dangling links too.
TEST_F(WindowsLinksTest, AMaskPicksAmongTheDanglingLinksToo)
{
    for (const LinkCase& link : kLinkCases)
        MakeCase(link);
    const struct {
        const wchar_t* mask;
        std::vector<std::wstring> names;
    } cases[] = {
        {L"DANGLING*", {L"dangling file symlink", L"dangling junction"}},
        {L"*file sym?ink", {L"dangling file symlink"}},
        {L"*.txt", {L"file symlink.txt"}},
        {L"nothing*", {}},
    };
    for (const auto& c : cases) {
        OwnedHandle folder = OpenFolder(game_);
        std::vector<std::wstring> names;
        for (const auto& [name, listed] :
             ListAll<FILE_ID_FULL_DIR_INFORMATION>(folder.get(), FileIdFullDirectoryInformation, 8192, false, c.mask))
            names.push_back(name);
        EXPECT_EQ(names, c.names) << Utf8(c.mask);
    }
}

// Relative to the folder's handle, by the full \??\ name, and through CreateFileW with its flag.
TEST_F(WindowsLinksTest, TheReparsePointFlagOpensTheLinkItself)
{
    OwnedHandle folder = OpenFolder(game_);
    for (const LinkCase& link : kLinkCases) {
        std::wstring path = MakeCase(link);
        OwnedHandle relative, full;
        ASSERT_EQ(Open(folder.get(), link.name, kList, FILE_OPEN_REPARSE_POINT, &relative), STATUS_SUCCESS);
        ASSERT_EQ(Open(nullptr, NtName(path), kAsk, FILE_OPEN_REPARSE_POINT, &full), STATUS_SUCCESS);
        OwnedHandle win32(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        ASSERT_NE(win32.get(), INVALID_HANDLE_VALUE);
        const LONGLONG id = FileId(relative.get());
        const std::wstring withinVolume = path.substr(2); // without the drive
        const std::map<std::string, std::wstring> names = {{"FileAllInformation", withinVolume},
                                                           {"FileNameInformation", withinVolume},
                                                           {"NtQueryObject", NtName(path)},
                                                           {"GetFinalPathNameByHandleW", L"\\\\?\\" + path}};
        for (HANDLE handle : {relative.get(), full.get(), win32.get()}) {
            SCOPED_TRACE(Utf8(link.name));
            Answers answers = Ask(handle);
            for (const auto& [query, attributes] : answers.attributes)
                EXPECT_EQ(attributes, link.attributes) << query;
            for (const auto& [query, tag] : answers.tag)
                EXPECT_EQ(tag, link.tag) << query;
            for (const auto& [query, fileId] : answers.fileId)
                EXPECT_EQ(fileId, id) << query;
            for (const auto& [query, name] : answers.name)
                EXPECT_EQ(Utf8(name), Utf8(names.at(query))) << query;
        }
        if (link.kind != LinkKind::FileSymbolicLink) {
            EXPECT_TRUE(ListAll<FILE_ID_FULL_DIR_INFORMATION>(relative.get(), FileIdFullDirectoryInformation).empty())
                << Utf8(link.name);
        }
    }
}

TEST_F(WindowsLinksTest, DirectoryOptionsMeetTheLinksOwnKind)
{
    const LinkCase& folderLink = kLinkCases[0];
    const LinkCase& fileLink = kLinkCases[2];
    MakeCase(folderLink);
    MakeCase(fileLink);
    OwnedHandle folder = OpenFolder(game_);
    struct {
        const LinkCase& link;
        ULONG option;
        NTSTATUS expected;
    } cases[] = {
        {folderLink, FILE_NON_DIRECTORY_FILE, STATUS_FILE_IS_A_DIRECTORY},
        {folderLink, FILE_DIRECTORY_FILE, STATUS_SUCCESS},
        {fileLink, FILE_DIRECTORY_FILE, STATUS_NOT_A_DIRECTORY},
        {fileLink, FILE_NON_DIRECTORY_FILE, STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        OwnedHandle opened;
        EXPECT_EQ(Open(folder.get(), c.link.name, kAsk, FILE_OPEN_REPARSE_POINT | c.option, &opened), c.expected)
            << Utf8(c.link.name) << " with options " << c.option;
    }
}

// Every way a handle of the link itself asks for its deletion: the link goes, never its target.
TEST_F(WindowsLinksTest, ADeleteDispositionRemovesTheLinkNeverItsTarget)
{
    enum class Way {
        Disposition,
        ClosedByNtClose,
        DispositionEx,
        PosixDispositionEx,
        DeleteOnCloseOption,
        Win32Disposition
    };
    const struct {
        Way way;
        const char* name;
    } ways[] = {{Way::Disposition, "FileDispositionInformation"},
                {Way::ClosedByNtClose, "FileDispositionInformation, then NtClose"},
                {Way::DispositionEx, "FileDispositionInformationEx"},
                {Way::PosixDispositionEx, "FileDispositionInformationEx, POSIX semantics"},
                {Way::DeleteOnCloseOption, "FILE_DELETE_ON_CLOSE"},
                {Way::Win32Disposition, "SetFileInformationByHandle"}};
    OwnedHandle folder = OpenFolder(game_);
    for (const auto& way : ways) {
        for (const LinkCase& link : kLinkCases) {
            SCOPED_TRACE(testing::Message() << way.name << ", " << Utf8(link.name));
            std::wstring path = MakeCase(link);
            HANDLE raw = nullptr;
            ULONG options = FILE_OPEN_REPARSE_POINT | (way.way == Way::DeleteOnCloseOption ? FILE_DELETE_ON_CLOSE : 0);
            ASSERT_EQ(OpenRaw(folder.get(), link.name, kDelete, options, &raw), STATUS_SUCCESS);
            OwnedHandle opened(way.way == Way::ClosedByNtClose ? nullptr : raw);
            FILE_DISPOSITION_INFO win32 = {TRUE};
            switch (way.way) {
            case Way::Disposition:
            case Way::ClosedByNtClose:
                EXPECT_EQ(Dispose(raw), STATUS_SUCCESS);
                break;
            case Way::DispositionEx:
                EXPECT_EQ(DisposeEx(raw, 0x1), STATUS_SUCCESS);
                break;
            case Way::PosixDispositionEx:
                EXPECT_EQ(DisposeEx(raw, kDeletePosixIgnoringReadOnly), STATUS_SUCCESS);
                break;
            case Way::Win32Disposition:
                EXPECT_TRUE(SetFileInformationByHandle(raw, FileDispositionInfo, &win32, sizeof(win32)));
                break;
            default:
                break;
            }
            EXPECT_TRUE(IsUnixLink(path)) << "gone before its handle closed";
            if (way.way == Way::ClosedByNtClose) {
                EXPECT_EQ(NtClose(raw), STATUS_SUCCESS);
            }
            opened.Close();
            EXPECT_FALSE(IsUnixLink(path));
            EXPECT_EQ(ListFolder(game_).count(link.name), 0u);
            ExpectTargetsUntouched();
        }
    }
}

TEST_F(WindowsLinksTest, ALinkGoesWithItsLastHandleAndRefusesOpensMeanwhile)
{
    const LinkCase& link = kLinkCases[1];
    std::wstring path = MakeCase(link);
    OwnedHandle folder = OpenFolder(game_);
    OwnedHandle first, second, again;
    ASSERT_EQ(Open(folder.get(), link.name, kDelete, FILE_OPEN_REPARSE_POINT, &first), STATUS_SUCCESS);
    ASSERT_EQ(Open(folder.get(), link.name, kAsk, FILE_OPEN_REPARSE_POINT, &second), STATUS_SUCCESS);
    // Without DELETE access a disposition is refused.
    EXPECT_EQ(Dispose(second.get()), STATUS_ACCESS_DENIED);
    ASSERT_EQ(Dispose(first.get()), STATUS_SUCCESS);
    FILE_STANDARD_INFORMATION standard = {};
    IO_STATUS_BLOCK io;
    ASSERT_EQ(NtQueryInformationFile(second.get(), &io, &standard, sizeof(standard), FileStandardInformation),
              STATUS_SUCCESS);
    EXPECT_TRUE(standard.DeletePending);
    EXPECT_EQ(Open(folder.get(), link.name, kAsk, FILE_OPEN_REPARSE_POINT, &again), STATUS_DELETE_PENDING);
    first.Close();
    EXPECT_TRUE(IsUnixLink(path)) << "gone while a handle was still open";
    second.Close();
    EXPECT_FALSE(IsUnixLink(path));

    // Cleared again, the disposition deletes nothing.
    path = MakeCase(kLinkCases[0]);
    ASSERT_EQ(Open(folder.get(), kLinkCases[0].name, kDelete, FILE_OPEN_REPARSE_POINT, &first), STATUS_SUCCESS);
    ASSERT_EQ(Dispose(first.get()), STATUS_SUCCESS);
    ASSERT_EQ(Dispose(first.get(), false), STATUS_SUCCESS);
    first.Close();
    EXPECT_TRUE(IsUnixLink(path));
    ExpectTargetsUntouched();
}

// What Windows does too: a walk that forgets FILE_OPEN_REPARSE_POINT reaches the target.
TEST_F(WindowsLinksTest, WithoutTheFlagAnOpenFollowsTheLinkToItsTarget)
{
    const LinkCase& folderLink = kLinkCases[0];
    const LinkCase& fileLink = kLinkCases[2];
    std::wstring folderPath = MakeCase(folderLink);
    std::wstring filePath = MakeCase(fileLink);
    OwnedHandle folder = OpenFolder(game_);
    OwnedHandle throughFolder, throughFile;
    ASSERT_EQ(Open(folder.get(), folderLink.name, kList, 0, &throughFolder), STATUS_SUCCESS);
    EXPECT_EQ(AttributeTag(throughFolder.get()).FileAttributes, static_cast<ULONG>(FILE_ATTRIBUTE_DIRECTORY));
    Listing inside = ListAll<FILE_ID_FULL_DIR_INFORMATION>(throughFolder.get(), FileIdFullDirectoryInformation);
    EXPECT_EQ(inside.count(L"inside.txt"), 1u);
    ASSERT_EQ(Open(folder.get(), fileLink.name, kDelete, 0, &throughFile), STATUS_SUCCESS);
    EXPECT_EQ(AttributeTag(throughFile.get()).ReparseTag, 0u);
    ASSERT_EQ(Dispose(throughFile.get()), STATUS_SUCCESS);
    throughFile.Close();
    EXPECT_FALSE(PathExists(targetFile_)) << "the target stayed: the open did not follow the link";
    EXPECT_TRUE(IsUnixLink(filePath));
}

TEST_F(WindowsLinksTest, DontReparseRefusesANameThatPassesThroughALink)
{
    const LinkCase& folderLink = kLinkCases[0];
    std::wstring linkPath = MakeCase(folderLink);
    MakeFolders(game_ + L"\\sub");
    WriteTextFile(game_ + L"\\sub\\plain.txt", "plain");
    OwnedHandle folder = OpenFolder(game_);
    const std::wstring inner = std::wstring(folderLink.name) + L"\\inside.txt";
    struct {
        HANDLE root;
        std::wstring name;
        ULONG options;
        ULONG attributes;
        NTSTATUS expected;
    } cases[] = {
        {folder.get(), inner, 0, OBJ_DONT_REPARSE, kReparsePointEncountered},
        {nullptr, NtName(game_ + L"\\" + inner), 0, OBJ_DONT_REPARSE, kReparsePointEncountered},
        {folder.get(), inner, FILE_OPEN_REPARSE_POINT, OBJ_DONT_REPARSE, kReparsePointEncountered},
        {folder.get(), folderLink.name, 0, OBJ_DONT_REPARSE, kReparsePointEncountered},
        {folder.get(), folderLink.name, FILE_OPEN_REPARSE_POINT, OBJ_DONT_REPARSE, STATUS_SUCCESS},
        {folder.get(), L"sub\\plain.txt", 0, OBJ_DONT_REPARSE, STATUS_SUCCESS},
        {nullptr, NtName(game_ + L"\\sub\\plain.txt"), 0, OBJ_DONT_REPARSE, STATUS_SUCCESS},
        {folder.get(), inner, 0, 0, STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        OwnedHandle opened;
        EXPECT_EQ(Open(c.root, c.name, kAsk, c.options, &opened, c.attributes), c.expected)
            << Utf8(c.name) << (c.root ? " in the folder" : "") << ", options " << c.options << ", attributes "
            << c.attributes;
    }
    EXPECT_TRUE(IsUnixLink(linkPath));
}

// Wine knows only the plain disposition; the layer carries the extended one out with it.
TEST_F(WindowsLinksTest, TheExtendedDispositionDeletesAReadOnlyFileWhoseOtherNameKeepsTheAttribute)
{
    std::wstring file = game_ + L"\\read-only.dat";
    std::wstring otherName = temp_ / L"other name.dat";
    WriteTextFile(file, "data");
    ASSERT_EQ(RunUnixProgram({"/bin/ln", UnixPath(file), UnixPath(otherName)}), 0);
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    OwnedHandle folder = OpenFolder(game_);
    OwnedHandle opened;
    ASSERT_EQ(Open(folder.get(), L"read-only.dat", kDelete, FILE_OPEN_REPARSE_POINT, &opened), STATUS_SUCCESS);
    EXPECT_EQ(DisposeEx(opened.get(), 0x1 | 0x2), STATUS_CANNOT_DELETE) << "read-only, and not to be ignored";
    EXPECT_EQ(DisposeEx(opened.get(), kDeletePosixIgnoringReadOnly), STATUS_SUCCESS);
    EXPECT_TRUE(IsReadOnly(otherName)) << "the file lost its attribute while it was being deleted";
    opened.Close();
    EXPECT_FALSE(PathExists(file));
    EXPECT_EQ(ReadTextFile(otherName), "data");
    EXPECT_TRUE(IsReadOnly(otherName));
    SetFileAttributesW(otherName.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Wine keeps no read-only attribute on a folder; Windows keeps it, and a
// disposition that does not ignore it is refused.
TEST_F(WindowsLinksTest, AReadOnlyFolderKeepsItsAttributeAndRefusesAPlainDisposition)
{
    std::wstring folder = game_ + L"\\read-only folder";
    MakeFolders(folder);
    ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ListFolder(game_)[L"read-only folder"].attributes,
              static_cast<ULONG>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    OwnedHandle parent = OpenFolder(game_);
    OwnedHandle asked, deleting, writable;
    ASSERT_EQ(Open(parent.get(), L"read-only folder", kList, 0, &asked), STATUS_SUCCESS);
    Answers answers = Ask(asked.get());
    for (const auto& [query, attributes] : answers.attributes)
        EXPECT_EQ(attributes, static_cast<ULONG>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) << query;
    ASSERT_EQ(Open(parent.get(), L"read-only folder", kList | DELETE, 0, &deleting), STATUS_SUCCESS);
    EXPECT_EQ(Dispose(deleting.get()), STATUS_CANNOT_DELETE);
    EXPECT_EQ(DisposeEx(deleting.get(), 0x1 | 0x2), STATUS_CANNOT_DELETE) << "read-only, and not to be ignored";
    // Changing attributes needs the right to, which Wine does not check.
    FILE_BASIC_INFORMATION basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    IO_STATUS_BLOCK io;
    EXPECT_EQ(NtSetInformationFile(deleting.get(), &io, &basic, sizeof(basic), FileBasicInformation),
              STATUS_ACCESS_DENIED);
    EXPECT_EQ(Dispose(deleting.get()), STATUS_CANNOT_DELETE);
    ASSERT_EQ(Open(parent.get(), L"read-only folder", kDelete, 0, &writable), STATUS_SUCCESS);
    EXPECT_EQ(NtSetInformationFile(writable.get(), &io, &basic, sizeof(basic), FileBasicInformation), STATUS_SUCCESS);
    EXPECT_EQ(AttributeTag(asked.get()).FileAttributes, static_cast<ULONG>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(Dispose(deleting.get()), STATUS_SUCCESS) << "no longer read-only";
    ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(DisposeEx(writable.get(), kDeletePosixIgnoringReadOnly), STATUS_SUCCESS);
    asked.Close();
    deleting.Close();
    writable.Close();
    EXPECT_FALSE(PathExists(folder));
}

// A handle without SYNCHRONIZE cannot wait for its own I/O.
TEST_F(WindowsLinksTest, ASynchronousOpenNeedsSynchronize)
{
    WriteTextFile(game_ + L"\\file.dat", "data");
    OwnedHandle folder = OpenFolder(game_);
    OwnedHandle opened;
    EXPECT_EQ(Open(folder.get(), L"file.dat", DELETE | FILE_READ_ATTRIBUTES, 0, &opened), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(OpenWithoutWaiting(folder.get(), L"file.dat", DELETE | FILE_READ_ATTRIBUTES, &opened), STATUS_SUCCESS);
    EXPECT_EQ(Dispose(opened.get()), STATUS_SUCCESS) << "its requests are still answered";
    EXPECT_EQ(Open(folder.get(), L"file.dat", GENERIC_READ, 0, &opened), STATUS_SUCCESS) << "GENERIC_READ holds it";
}

// A program that does not declare itself aware of long paths reaches them by the \\?\ form only.
TEST_F(WindowsLinksTest, CreateFileRefusesAPlainPathBeyondMaxPath)
{
    std::wstring deep = game_;
    while (deep.size() < MAX_PATH)
        deep += L"\\a folder with a long enough name";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + game_).c_str(), nullptr) || PathExists(game_));
    for (size_t separator = deep.find(L'\\', game_.size()); separator != std::wstring::npos;
         separator = deep.find(L'\\', separator + 1))
        CreateDirectoryW((L"\\\\?\\" + deep.substr(0, separator)).c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    const std::wstring shortPath = game_ + L"\\short.txt";
    WriteTextFile(shortPath, "short");
    for (const std::wstring& path : {deep, L"\\\\?\\" + deep, shortPath}) {
        bool plainAndLong = path.size() >= MAX_PATH && path.compare(0, 4, L"\\\\?\\") != 0;
        SetLastError(0);
        OwnedHandle opened(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        EXPECT_EQ(static_cast<bool>(opened), !plainAndLong) << Utf8(path);
        if (plainAndLong) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        }
    }
    OwnedHandle native;
    EXPECT_EQ(Open(nullptr, NtName(deep), kList, FILE_DIRECTORY_FILE, &native), STATUS_SUCCESS)
        << "native names are whole";
}

// A link whose deletion is refused stays, and so does its target.
TEST_F(WindowsLinksTest, ARefusedDeletionOfALinkLeavesIt)
{
    FailingCalls failing;
    for (const LinkCase* link : {&kLinkCases[0], &kLinkCases[2]}) {
        std::wstring path = MakeCase(*link);
        failing.RefuseDeletion(path, STATUS_ACCESS_DENIED);
        OwnedHandle opened;
        ASSERT_EQ(Open(nullptr, NtName(path), kDelete, FILE_OPEN_REPARSE_POINT, &opened), STATUS_SUCCESS);
        EXPECT_EQ(Dispose(opened.get()), STATUS_ACCESS_DENIED) << Utf8(link->name);
        EXPECT_EQ(DisposeEx(opened.get(), kDeletePosixIgnoringReadOnly), STATUS_ACCESS_DENIED) << Utf8(link->name);
        opened.Close();
        EXPECT_TRUE(IsUnixLink(path)) << Utf8(link->name);
    }
    ExpectTargetsUntouched();
}

// The layer is installed before a test's body starts: GCC reads an import slot once per function.
class OlderWindowsLinksTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!layer_.active())
            GTEST_SKIP() << "on Windows the links are real";
    }

    WindowsLinks layer_{WindowsVersion::BeforeWindows10};
};

TEST_F(OlderWindowsLinksTest, RefusesDontReparseAndTheExtendedDisposition)
{
    TempFolder temp;
    WriteTextFile(temp / L"plain.txt", "plain");
    MakeLink(LinkKind::Junction, temp / L"junction", temp.path());
    OwnedHandle folder = OpenFolder(temp.path());
    OwnedHandle file, link;
    EXPECT_EQ(Open(folder.get(), L"plain.txt", kDelete, 0, &file, OBJ_DONT_REPARSE), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(Open(folder.get(), L"plain.txt", kDelete, 0, &file), STATUS_SUCCESS);
    EXPECT_EQ(DisposeEx(file.get(), kDeletePosixIgnoringReadOnly), STATUS_INVALID_INFO_CLASS);
    FILE_DISPOSITION_INFO_EX flags = {0x1};
    EXPECT_FALSE(SetFileInformationByHandle(file.get(), kFileDispositionInfoEx, &flags, sizeof(flags)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // What the older system has still works, on links too.
    ASSERT_EQ(Open(folder.get(), L"junction", kDelete, FILE_OPEN_REPARSE_POINT, &link), STATUS_SUCCESS);
    EXPECT_EQ(AttributeTag(link.get()).ReparseTag, static_cast<ULONG>(IO_REPARSE_TAG_MOUNT_POINT));
    EXPECT_EQ(Dispose(link.get()), STATUS_SUCCESS);
    link.Close();
    EXPECT_FALSE(IsUnixLink(temp / L"junction"));
    EXPECT_TRUE(PathExists(temp / L"plain.txt"));
}

// Cloud-file placeholders and deduplicated files carry tags that stand for no other name.
TEST_F(WindowsLinksTest, AMarkedEntryShowsItsTagAndIsOtherwiseAsItWas)
{
    std::wstring placeholders = game_ + L"\\cloud";
    std::wstring deduplicated = game_ + L"\\dedup.dat";
    MakeFolders(placeholders);
    WriteTextFile(placeholders + L"\\save.dat", "save");
    WriteTextFile(deduplicated, "dedup");
    ASSERT_TRUE(layer_.MarkWithTag(placeholders, kCloudFilesTag));
    ASSERT_TRUE(layer_.MarkWithTag(deduplicated, IO_REPARSE_TAG_DEDUP));
    EXPECT_FALSE(layer_.MarkWithTag(targetFile_, IO_REPARSE_TAG_SYMLINK)) << "a link's tag marks no contents";
    Listing listing = ListFolder(game_);
    EXPECT_EQ(listing[L"cloud"].attributes,
              static_cast<ULONG>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(listing[L"cloud"].eaSize, kCloudFilesTag);
    EXPECT_EQ(listing[L"dedup.dat"].attributes,
              static_cast<ULONG>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(listing[L"dedup.dat"].eaSize, static_cast<ULONG>(IO_REPARSE_TAG_DEDUP));
    OwnedHandle folder = OpenFolder(game_);
    OwnedHandle cloud, dedup;
    ASSERT_EQ(Open(folder.get(), L"cloud", kList | DELETE, FILE_OPEN_REPARSE_POINT, &cloud), STATUS_SUCCESS);
    EXPECT_EQ(AttributeTag(cloud.get()).ReparseTag, kCloudFilesTag);
    EXPECT_EQ(ListAll<FILE_ID_FULL_DIR_INFORMATION>(cloud.get(), FileIdFullDirectoryInformation).count(L"save.dat"),
              1u);
    ASSERT_EQ(Open(folder.get(), L"dedup.dat", kDelete, FILE_OPEN_REPARSE_POINT, &dedup), STATUS_SUCCESS);
    EXPECT_EQ(AttributeTag(dedup.get()).ReparseTag, static_cast<ULONG>(IO_REPARSE_TAG_DEDUP));
    EXPECT_EQ(Utf8(ObjectNameOf(dedup.get())), Utf8(NtName(deduplicated)));
    ASSERT_EQ(Dispose(dedup.get()), STATUS_SUCCESS);
    dedup.Close();
    EXPECT_FALSE(PathExists(deduplicated));
    EXPECT_EQ(Dispose(cloud.get()), STATUS_DIRECTORY_NOT_EMPTY) << "a marked folder is an ordinary one";
}

// What the engine does under Wine to remove a file link: a file of its own renamed over it.
TEST_F(WindowsLinksTest, ALinkReplacedByARenameIsAnOrdinaryEntryAgain)
{
    const LinkCase& link = kLinkCases[2];
    MakeCase(link);
    WriteTextFile(game_ + L"\\stand-in", "stand-in");
    OwnedHandle folder = OpenFolder(game_);
    OwnedHandle standIn;
    ASSERT_EQ(Open(folder.get(), L"stand-in", kDelete, 0, &standIn), STATUS_SUCCESS);
    ASSERT_EQ(MoveOver(standIn.get(), folder.get(), link.name), STATUS_SUCCESS);
    standIn.Close();
    Listing listing = ListFolder(game_);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[link.name].attributes, static_cast<ULONG>(FILE_ATTRIBUTE_ARCHIVE));
    OwnedHandle opened;
    ASSERT_EQ(Open(folder.get(), link.name, kAsk, FILE_OPEN_REPARSE_POINT, &opened), STATUS_SUCCESS);
    EXPECT_EQ(AttributeTag(opened.get()).FileAttributes, static_cast<ULONG>(FILE_ATTRIBUTE_ARCHIVE));
    ExpectTargetsUntouched();
}

// The product's worker asks while the test thread does: answers stay right and nothing breaks.
TEST_F(WindowsLinksTest, AnswersTwoThreadsAtOnce)
{
    for (const LinkCase& link : kLinkCases)
        MakeCase(link);
    std::atomic<int> wrong{0};
    auto ask = [&](int start) {
        OwnedHandle folder = OpenFolder(game_);
        for (int i = 0; i < 200; ++i) {
            const LinkCase& link = kLinkCases[(start + i) % std::size(kLinkCases)];
            OwnedHandle opened;
            if (Open(folder.get(), link.name, kAsk, FILE_OPEN_REPARSE_POINT, &opened) != STATUS_SUCCESS ||
                AttributeTag(opened.get()).ReparseTag != link.tag ||
                ObjectNameOf(opened.get()) != NtName(game_ + L"\\" + link.name))
                ++wrong;
            if (i % 20 == 0 && ListFolder(game_).size() != std::size(kLinkCases))
                ++wrong;
        }
    };
    std::thread other(ask, 1);
    ask(0);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

class WindowsLinksGoneTest : public testing::Test {
protected:
    void SetUp() override
    {
        layer_.emplace();
        if (!layer_->active())
            GTEST_SKIP() << "on Windows the links are real";
    }

    std::optional<WindowsLinks> layer_;
};

TEST_F(WindowsLinksGoneTest, PutsWineBackAndForgetsItsLinks)
{
    TempFolder temp;
    WriteTextFile(temp / L"target.txt", "target");
    MakeLink(LinkKind::FileSymbolicLink, temp / L"link.txt", temp / L"target.txt");
    EXPECT_EQ(ListFolder(temp.path())[L"link.txt"].eaSize, static_cast<ULONG>(IO_REPARSE_TAG_SYMLINK));
    layer_.reset();
    // Wine lists a file link as the plain file it leads to, and opens its target.
    EXPECT_EQ(ListFolder(temp.path())[L"link.txt"].attributes, static_cast<ULONG>(FILE_ATTRIBUTE_ARCHIVE));
    OwnedHandle opened;
    ASSERT_EQ(Open(nullptr, NtName(temp / L"link.txt"), kAsk, FILE_OPEN_REPARSE_POINT, &opened), STATUS_SUCCESS);
    EXPECT_EQ(Utf8(ObjectNameOf(opened.get())), Utf8(NtName(temp / L"target.txt")));
}

// ---- Volumes the layer plays.

// FILE_ID_INFORMATION.
struct WideId {
    ULONGLONG serial;
    BYTE id[16];

    bool operator==(const WideId& other) const
    {
        return serial == other.serial && std::memcmp(id, other.id, sizeof(id)) == 0;
    }
};

NTSTATUS QueryWideId(HANDLE handle, WideId* wide)
{
    IO_STATUS_BLOCK io;
    return NtQueryInformationFile(handle, &io, wide, sizeof(*wide), kFileIdInformation);
}

BY_HANDLE_FILE_INFORMATION ByHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    EXPECT_TRUE(GetFileInformationByHandle(handle, &information));
    return information;
}

LONGLONG IndexOf(const BY_HANDLE_FILE_INFORMATION& information)
{
    return static_cast<LONGLONG>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
}

// Where a link on a FAT volume would go: EXPECT_FATAL_FAILURE's statement sees no locals.
std::wstring g_linkOnFat;
std::wstring g_linkTarget;

class PlayedVolumesTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!layer_.active())
            GTEST_SKIP() << "on Windows the volumes are real";
    }

    // A folder of the test, played as the root of a volume of its own.
    std::wstring Volume(const std::wstring& name, VolumeKind kind, ULONGLONG serial,
                        NTSTATUS dispositionExAnswer = STATUS_INVALID_PARAMETER)
    {
        std::wstring root = temp_ / name;
        MakeFolders(root);
        EXPECT_TRUE(layer_.PlayVolume(root, {kind, serial, dispositionExAnswer})) << Utf8(root);
        return root;
    }

    OwnedHandle OpenEntry(const std::wstring& path, ACCESS_MASK access = kAsk)
    {
        OwnedHandle opened;
        EXPECT_EQ(Open(nullptr, NtName(path), access, FILE_OPEN_REPARSE_POINT, &opened), STATUS_SUCCESS) << Utf8(path);
        return opened;
    }

    TempFolder temp_;
    WindowsLinks layer_;
};

TEST_F(PlayedVolumesTest, FatRefusesTheClassesItsDriverDoesNotKnowAndHasNoReparsePoints)
{
    std::wstring fat = Volume(L"usb", VolumeKind::FatLike, 0x1234ABCD);
    MakeFolders(fat + L"\\Game");
    WriteTextFile(fat + L"\\Game\\data.pak", "pak");
    for (const wchar_t* name : {L"Game", L"Game\\data.pak"}) {
        SCOPED_TRACE(Utf8(name));
        OwnedHandle opened = OpenEntry(fat + L"\\" + name);
        IO_STATUS_BLOCK io;
        FILE_ATTRIBUTE_TAG_INFORMATION tag = {};
        EXPECT_EQ(NtQueryInformationFile(opened.get(), &io, &tag, sizeof(tag), FileAttributeTagInformation),
                  STATUS_INVALID_PARAMETER);
        FILE_ATTRIBUTE_TAG_INFO tagInfo = {};
        EXPECT_FALSE(GetFileInformationByHandleEx(opened.get(), FileAttributeTagInfo, &tagInfo, sizeof(tagInfo)));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        WideId wide = {};
        EXPECT_EQ(QueryWideId(opened.get(), &wide), STATUS_INVALID_PARAMETER);
        EXPECT_FALSE(GetFileInformationByHandleEx(opened.get(), kFileIdInfo, &wide, sizeof(wide)));
        FILE_BASIC_INFORMATION basic = {};
        EXPECT_EQ(NtQueryInformationFile(opened.get(), &io, &basic, sizeof(basic), FileBasicInformation),
                  STATUS_SUCCESS)
            << "every file system answers the basic class";
    }
    EXPECT_FALSE(layer_.MarkWithTag(fat + L"\\Game\\data.pak", kCloudFilesTag));
    EXPECT_FALSE(CreateHardLinkW((fat + L"\\Game\\second.pak").c_str(), (fat + L"\\Game\\data.pak").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    g_linkOnFat = fat + L"\\Game\\saves";
    g_linkTarget = temp_.path();
    EXPECT_FATAL_FAILURE(MakeLink(LinkKind::Junction, g_linkOnFat, g_linkTarget), "no reparse points");
    EXPECT_FALSE(PathExists(g_linkOnFat));
}

TEST_F(PlayedVolumesTest, FatRefusesTheExtendedDispositionAsItsDriverAnswers)
{
    const struct {
        NTSTATUS answer;
        DWORD error;
    } answers[] = {
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(testing::Message() << std::hex << a.answer);
        std::wstring fat = Volume(L"fat " + std::to_wstring(a.error), VolumeKind::FatLike, 0x2000 + a.error, a.answer);
        WriteTextFile(fat + L"\\file.dat", "data");
        OwnedHandle file = OpenEntry(fat + L"\\file.dat", kDelete);
        EXPECT_EQ(DisposeEx(file.get(), kDeletePosixIgnoringReadOnly), a.answer);
        FILE_DISPOSITION_INFO_EX flags = {0x1};
        EXPECT_FALSE(SetFileInformationByHandle(file.get(), kFileDispositionInfoEx, &flags, sizeof(flags)));
        EXPECT_EQ(GetLastError(), a.error);
        EXPECT_EQ(Dispose(file.get()), STATUS_SUCCESS) << "the plain disposition";
        file.Close();
        EXPECT_FALSE(PathExists(fat + L"\\file.dat"));
    }
}

// FAT numbers an entry by where its directory entry lies.
TEST_F(PlayedVolumesTest, FatNumbersAnEntryByWhereItLies)
{
    std::wstring card = Volume(L"card", VolumeKind::FatLike, 0xAAAA0001);
    std::wstring stick = Volume(L"stick", VolumeKind::FatLike, 0xBBBB0002);
    for (const std::wstring& root : {card, stick}) {
        MakeFolders(root + L"\\Game");
        WriteTextFile(root + L"\\Game\\uninstall.exe", "exe");
    }
    OwnedHandle exe = OpenEntry(card + L"\\Game\\uninstall.exe", kDelete);
    const LONGLONG id = FileId(exe.get());
    EXPECT_EQ(ListFolder(card + L"\\Game")[L"uninstall.exe"].fileId, id);
    BY_HANDLE_FILE_INFORMATION information = ByHandle(exe.get());
    EXPECT_EQ(IndexOf(information), id);
    EXPECT_EQ(information.dwVolumeSerialNumber, 0xAAAA0001u);
    EXPECT_EQ(information.nNumberOfLinks, 1u);
    OwnedHandle namesake = OpenEntry(stick + L"\\Game\\uninstall.exe");
    EXPECT_EQ(FileId(namesake.get()), id) << "the same place on another volume";
    EXPECT_EQ(ByHandle(namesake.get()).dwVolumeSerialNumber, 0xBBBB0002u);
    OwnedHandle folder = OpenEntry(card + L"\\Game", kList);
    EXPECT_NE(FileId(folder.get()), id);
    ASSERT_EQ(MoveOver(exe.get(), folder.get(), L"renamed.exe"), STATUS_SUCCESS);
    EXPECT_NE(FileId(exe.get()), id) << "renamed, through the same handle";
    EXPECT_EQ(ListFolder(card + L"\\Game")[L"renamed.exe"].fileId, FileId(exe.get()));
}

TEST_F(PlayedVolumesTest, RefsRepeatsItsSixtyFourBitIdsButNotItsWideOnes)
{
    constexpr ULONGLONG kSerial = 0x0123456789ABCDEFull;
    std::wstring refs = Volume(L"dev drive", VolumeKind::RefsLike, kSerial);
    std::map<LONGLONG, std::vector<std::wstring>> byIndex;
    Listing listing;
    // Seventeen files and sixteen numbers: two share one.
    for (int i = 0; i < 17; ++i)
        WriteTextFile(refs + L"\\file " + std::to_wstring(i), "x");
    listing = ListFolder(refs);
    for (int i = 0; i < 17; ++i) {
        std::wstring name = L"file " + std::to_wstring(i);
        OwnedHandle file = OpenEntry(refs + L"\\" + name);
        EXPECT_EQ(listing[name].fileId, FileId(file.get()));
        EXPECT_EQ(IndexOf(ByHandle(file.get())), FileId(file.get()));
        byIndex[FileId(file.get())].push_back(name);
    }
    auto shared =
        std::find_if(byIndex.begin(), byIndex.end(), [](const auto& entry) { return entry.second.size() > 1; });
    ASSERT_NE(shared, byIndex.end());
    OwnedHandle first = OpenEntry(refs + L"\\" + shared->second[0]);
    OwnedHandle second = OpenEntry(refs + L"\\" + shared->second[1]);
    WideId firstId = {}, secondId = {}, byWin32 = {};
    ASSERT_EQ(QueryWideId(first.get(), &firstId), STATUS_SUCCESS);
    ASSERT_EQ(QueryWideId(second.get(), &secondId), STATUS_SUCCESS);
    EXPECT_FALSE(firstId == secondId);
    EXPECT_EQ(firstId.serial, kSerial);
    EXPECT_EQ(ByHandle(first.get()).dwVolumeSerialNumber, 0x89ABCDEFu);
    ASSERT_TRUE(GetFileInformationByHandleEx(first.get(), kFileIdInfo, &byWin32, sizeof(byWin32)));
    EXPECT_TRUE(byWin32 == firstId);
    // One file through its second name is one file.
    ASSERT_TRUE(
        CreateHardLinkW((refs + L"\\second name").c_str(), (refs + L"\\" + shared->second[0]).c_str(), nullptr));
    OwnedHandle secondName = OpenEntry(refs + L"\\second name");
    WideId secondNameId = {};
    ASSERT_EQ(QueryWideId(secondName.get(), &secondNameId), STATUS_SUCCESS);
    EXPECT_TRUE(secondNameId == firstId);
}

// NTFS's wide id is its 64-bit index and its volume's serial; a played NTFS volume has a serial of its own.
TEST_F(PlayedVolumesTest, APlayedNtfsVolumeTellsItsOwnSerial)
{
    std::wstring ntfs = Volume(L"second disk", VolumeKind::Ntfs, 0x00000042DEADBEEFull);
    WriteTextFile(ntfs + L"\\file.dat", "x");
    OwnedHandle file = OpenEntry(ntfs + L"\\file.dat");
    WideId wide = {};
    ASSERT_EQ(QueryWideId(file.get(), &wide), STATUS_SUCCESS);
    EXPECT_EQ(wide.serial, 0x00000042DEADBEEFull);
    LONGLONG low = 0, high = 0;
    std::memcpy(&low, wide.id, sizeof(low));
    std::memcpy(&high, wide.id + sizeof(low), sizeof(high));
    EXPECT_EQ(low, FileId(file.get()));
    EXPECT_EQ(high, 0);
    EXPECT_EQ(ByHandle(file.get()).dwVolumeSerialNumber, 0xDEADBEEFu);
    EXPECT_EQ(IndexOf(ByHandle(file.get())), FileId(file.get()));
}

// ---- Native calls that fail, with the layer and without it.

class FailingCallsTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            layer_.emplace();
        WriteTextFile(file_, "held");
    }

    TempFolder temp_;
    std::optional<WindowsLinks> layer_;
    FailingCalls failing_;
    const std::wstring file_ = temp_ / L"held.dat";
};

TEST_P(FailingCallsTest, OpensMeetSharingViolationsTheFirstTimesOnly)
{
    failing_.ShareViolations(file_, 2);
    OwnedHandle folder = OpenFolder(temp_.path());
    OwnedHandle opened;
    EXPECT_EQ(Open(folder.get(), L"HELD.dat", kAsk, 0, &opened), STATUS_SHARING_VIOLATION);
    EXPECT_EQ(CreateFileW(file_.c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Open(nullptr, NtName(file_), kAsk, 0, &opened), STATUS_SUCCESS);
    OwnedHandle other;
    EXPECT_EQ(Open(folder.get(), L"held.dat", kAsk, 0, &other), STATUS_SUCCESS);
}

TEST_P(FailingCallsTest, WhereAHandleLiesCannotBeTold)
{
    WriteTextFile(temp_ / L"other.dat", "other");
    failing_.HideName(file_);
    OwnedHandle folder = OpenFolder(temp_.path());
    OwnedHandle hidden, other;
    ASSERT_EQ(Open(folder.get(), L"held.dat", kAsk, 0, &hidden), STATUS_SUCCESS);
    ASSERT_EQ(Open(folder.get(), L"other.dat", kAsk, 0, &other), STATUS_SUCCESS);
    alignas(UNICODE_STRING) BYTE buffer[1024];
    ULONG needed = 0;
    EXPECT_EQ(NtQueryObject(hidden.get(), ObjectNameInformation, buffer, sizeof(buffer), &needed),
              STATUS_INVALID_DEVICE_REQUEST);
    IO_STATUS_BLOCK io;
    EXPECT_EQ(NtQueryInformationFile(hidden.get(), &io, buffer, sizeof(buffer), FileNameInformation),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_FALSE(GetFileInformationByHandleEx(hidden.get(), FileNameInfo, buffer, sizeof(buffer)));
    EXPECT_EQ(Utf8(FinalPathOf(hidden.get())), "<none>");
    EXPECT_EQ(Utf8(ObjectNameOf(other.get())), Utf8(NtName(temp_ / L"other.dat")));
    EXPECT_EQ(Utf8(FinalPathOf(other.get())), Utf8(L"\\\\?\\" + temp_ / L"other.dat"));
}

// The engine's own deletion of a read-only file that is refused: the file stays, read-only as it was.
TEST_P(FailingCallsTest, ARefusedDeletionLeavesTheFileReadOnly)
{
    ASSERT_TRUE(SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_READONLY));
    failing_.RefuseDeletion(file_, STATUS_ACCESS_DENIED);
    OwnedHandle folder = OpenFolder(temp_.path());
    OwnedHandle opened;
    ASSERT_EQ(Open(folder.get(), L"held.dat", kDelete, 0, &opened), STATUS_SUCCESS);
    EXPECT_EQ(Dispose(opened.get()), STATUS_ACCESS_DENIED);
    EXPECT_EQ(DeleteOnClose(opened.get()), STATUS_ACCESS_DENIED);
    opened.Close();
    EXPECT_EQ(ReadTextFile(file_), "held");
    EXPECT_TRUE(IsReadOnly(file_));
    SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file whose access list grants deletion alone: its attributes can be read
// through its folder, and nothing else is granted, SYNCHRONIZE included.
TEST_P(FailingCallsTest, AnAccessListThatGrantsOnlyDeletion)
{
    failing_.GrantOnly(file_, DELETE);
    OwnedHandle folder = OpenFolder(temp_.path());
    OwnedHandle opened, more;
    const struct {
        ACCESS_MASK access;
        NTSTATUS expected;
    } cases[] = {
        {DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, STATUS_ACCESS_DENIED},
        {DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, STATUS_ACCESS_DENIED},
        {GENERIC_READ, STATUS_ACCESS_DENIED},
        {FILE_READ_ATTRIBUTES | SYNCHRONIZE, STATUS_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open(folder.get(), L"held.dat", c.access, 0, &more), c.expected) << std::hex << c.access;
    }
    EXPECT_EQ(CreateFileW(file_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "CreateFileW asks SYNCHRONIZE too";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(OpenWithoutWaiting(folder.get(), L"held.dat", DELETE | FILE_READ_ATTRIBUTES, &opened), STATUS_SUCCESS);
    EXPECT_EQ(OpenWithoutWaiting(opened.get(), L"", DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &more),
              STATUS_ACCESS_DENIED)
        << "opened again through its handle, it is still the same file";
    EXPECT_EQ(Dispose(opened.get()), STATUS_SUCCESS);
    opened.Close();
    EXPECT_FALSE(PathExists(file_));
}

INSTANTIATE_TEST_SUITE_P(Layer, FailingCallsTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithTheLayer" : "WithoutIt";
});

// ---- The import slots the layer stands on.

std::atomic<void*> g_nextLower{nullptr};
std::atomic<void*> g_nextUpper{nullptr};
std::atomic<int> g_lowerCalls{0};
std::atomic<int> g_upperCalls{0};

using ProcessIdFunction = DWORD(WINAPI*)();

// A call that reads the slot anew: GCC reads an import slot once per function.
[[gnu::noinline]] DWORD ProcessIdThroughTheSlot() { return GetCurrentProcessId(); }

DWORD WINAPI LowerHook()
{
    ++g_lowerCalls;
    return reinterpret_cast<ProcessIdFunction>(g_nextLower.load())();
}

DWORD WINAPI UpperHook()
{
    ++g_upperCalls;
    return reinterpret_cast<ProcessIdFunction>(g_nextUpper.load())();
}

// Two hooks of one slot, the lower one going first: calls still pass both that are there, then none.
TEST(ImportSlots, HooksOfOneSlotChainAndGoInAnyOrder)
{
    const DWORD id = GetCurrentProcessId();
    auto lower = std::make_unique<ImportSlotHook>("kernel32.dll", "GetCurrentProcessId",
                                                  reinterpret_cast<void*>(LowerHook), &g_nextLower);
    ASSERT_TRUE(lower->active());
    auto upper = std::make_unique<ImportSlotHook>("kernel32.dll", "GetCurrentProcessId",
                                                  reinterpret_cast<void*>(UpperHook), &g_nextUpper);
    EXPECT_EQ(ProcessIdThroughTheSlot(), id);
    EXPECT_EQ(g_lowerCalls.load(), 1);
    EXPECT_EQ(g_upperCalls.load(), 1);
    lower.reset();
    EXPECT_EQ(ProcessIdThroughTheSlot(), id);
    EXPECT_EQ(g_lowerCalls.load(), 1);
    EXPECT_EQ(g_upperCalls.load(), 2);
    upper.reset();
    EXPECT_EQ(ProcessIdThroughTheSlot(), id);
    EXPECT_EQ(g_upperCalls.load(), 2);
    EXPECT_FALSE(
        ImportSlotHook("kernel32.dll", "NoSuchFunction", reinterpret_cast<void*>(LowerHook), &g_nextLower).active());
}

} // namespace
