// The built uninstall.exe, read as the system reads it: its resources through
// the resource API, its headers and imports from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "res/resource_ids.h"
#include "support/test_support.h"
#include "support/ui_driver.h"

namespace {

// MAKELANGID puts the sublanguage above bit 10: 2 << 10 | 4 gives 2052, the number that ends most
// entries of the expected listing. US English, 1 << 10 | 9, gives 1033.
constexpr WORD kChineseSimplified = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

class ProductResources : public testing::Test {
protected:
    // One mapping serves the whole suite. As a data file the executable's code is not run and its
    // imports are not resolved, so only its resources are used. A failed load leaves module_ null,
    // which SetUp turns into a fatal failure before each test body.
    static void SetUpTestSuite()
    {
        module_ = LoadLibraryExW(ProductExecutable().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() { FreeLibrary(module_); }

    void SetUp() override { ASSERT_NE(module_, nullptr); }

    // Returns a copy of the resource, zero bytes included, or an empty string when it is not
    // found. Callers check the size or compare the whole content, so a missing resource fails
    // there. FindResourceW takes the name before the type, the reverse of this signature.
    static std::string Bytes(const wchar_t* type, const wchar_t* name)
    {
        HRSRC resource = FindResourceW(module_, name, type);
        if (!resource)
            return std::string();
        const char* data = static_cast<const char*>(LockResource(LoadResource(module_, resource)));
        return std::string(data, SizeofResource(module_, resource));
    }

    static HMODULE module_;
};

HMODULE ProductResources::module_ = nullptr;

// A resource name is either a string or a 16-bit number stored in the pointer itself. The number
// must not be dereferenced, so 131 becomes "#131" and only real strings are read as text.
std::wstring NameOf(LPCWSTR name) { return IS_INTRESOURCE(name) ? L"#" + std::to_wstring((UINT_PTR)name) : name; }

struct Listing {
    HMODULE module;
    std::set<std::wstring> entries; // "type/name/language"
};

// Innermost of three nested callbacks: types call names, names call languages. The Listing travels
// through all of them as the LONG_PTR parameter, so it must outlive the outer enumeration.
// Returning TRUE keeps an enumeration going; FALSE would end it early and lose entries.
BOOL CALLBACK ListLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR parameter)
{
    reinterpret_cast<Listing*>(parameter)->entries.insert(NameOf(type) + L"/" + NameOf(name) + L"/" +
                                                          std::to_wstring(language));
    return TRUE;
}

BOOL CALLBACK ListName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR parameter)
{
    EnumResourceLanguagesW(module, type, name, ListLanguage, parameter);
    return TRUE;
}

BOOL CALLBACK ListType(HMODULE module, LPWSTR type, LONG_PTR parameter)
{
    EnumResourceNamesW(module, type, ListName, parameter);
    return TRUE;
}

TEST_F(ProductResources, EachResourceExistsOnceInItsOneLanguage)
{
    Listing listing{module_, {}};
    EnumResourceTypesW(module_, ListType, reinterpret_cast<LONG_PTR>(&listing));
    // Numbered types are the system's: 3 icon, 14 icon group, 6 string table, 9 accelerators, 24
    // manifest. Strings are stored in blocks of 16, and block 7 holds ids 96 to 111, so a string
    // id outside that range would add an entry and fail the comparison.
    std::set<std::wstring> expected = {
        L"PNG/#131/2052", L"PNG/#132/2052", L"PNG/#133/2052", L"#3/#1/2052",
        L"#14/#3/2052",   L"#6/#7/2052",    L"#9/#109/2052",  L"#24/#1/1033",
    };
    EXPECT_EQ(listing.entries, expected); // and so no version resource, no second icon or manifest
}

TEST_F(ProductResources, WindowTitleAndClassName)
{
    struct Case {
        UINT id;
        const wchar_t* text;
    } cases[] = {{IDS_WINDOW_TITLE, L"Uninstall"}, {IDS_WINDOW_CLASS, L"UNINSTALL"}};
    for (const Case& c : cases) {
        // Zeroed so that a string that fails to load compares as empty text, not as leftover stack
        // data.
        wchar_t text[100] = {};
        LoadStringW(module_, c.id, text, 100);
        EXPECT_EQ(Utf8(text), Utf8(c.text));
    }
}

TEST_F(ProductResources, AcceleratorsAreAltWithTheCharactersQuestionMarkAndSlash)
{
    std::string table = Bytes(RT_ACCELERATOR, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    // The stored form of an accelerator is four words, 8 bytes, so two entries make 16. The size
    // assertion has to come before the memcpy, which would otherwise overrun the array.
    struct Entry {
        WORD flags;
        WORD key;
        WORD command;
        WORD padding;
    };
    ASSERT_EQ(table.size(), 2 * sizeof(Entry));
    Entry entries[2];
    std::memcpy(entries, table.data(), table.size());
    EXPECT_EQ(entries[0].flags, FALT);
    EXPECT_EQ(entries[0].key, '?');
    EXPECT_EQ(entries[0].command, CMD_ABOUT);
    // FALT is 0x10, so the last entry's flags are 0x90. Without FVIRTKEY the key is a character
    // code, so it matches the character typed, whatever key produces it.
    EXPECT_EQ(entries[1].flags, FALT | 0x80); // the last entry's mark; no FVIRTKEY on either
    EXPECT_EQ(entries[1].key, '/');
    EXPECT_EQ(entries[1].command, CMD_ABOUT);
}

// PNG stores integers with the high byte first: 00 00 02 8A is 2 * 256 + 138 = 650. The uint8_t
// casts stop bytes above 0x7F from being sign-extended. The caller must make sure four bytes exist
// at the offset.
uint32_t BigEndian(const std::string& bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

TEST_F(ProductResources, ImagesArePlainRgbaPngsOfTheLayoutSizes)
{
    struct Case {
        int id;
        uint32_t width;
        uint32_t height;
    } cases[] = {{IDB_BACKGROUND, 650, 300}, {IDB_PROGRESS_TRACK, 440, 17}, {IDB_PROGRESS_FILL, 424, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string png = Bytes(L"PNG", MAKEINTRESOURCEW(c.id));
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        std::vector<std::string> chunks;
        // Chunks start after the 8-byte signature. Each is a 4-byte length, a 4-byte type, the
        // data and a 4-byte CRC, so data begins at + 8 and the next chunk at + 12 + length. IHDR
        // has 13 data bytes, which moves the offset from 8 to 33.
        for (size_t at = 8; at + 8 <= png.size();) {
            uint32_t length = BigEndian(png, at);
            std::string type = png.substr(at + 4, 4);
            chunks.push_back(type);
            if (type == "IHDR") {
                EXPECT_EQ(BigEndian(png, at + 8), c.width);
                EXPECT_EQ(BigEndian(png, at + 12), c.height);
                // The explicit length is needed because the expected bytes contain zeros, which
                // would end a plain C string after two bytes.
                EXPECT_EQ(png.substr(at + 16, 5), std::string("\x08\x06\x00\x00\x00", 5))
                    << "8 bits, RGBA, deflate, no filter method change, no interlace";
            }
            if (type == "pHYs") {
                // 2835 pixels per metre * 0.0254 is about 72 dpi.
                EXPECT_EQ(BigEndian(png, at + 8), 2835u);
                EXPECT_EQ(BigEndian(png, at + 12), 2835u);
                EXPECT_EQ(png[at + 16], 1) << "pixels per metre";
            }
            at += 12 + length;
        }
        // Comparing the ordered list also rejects extra chunks, such as text or gamma, and image
        // data split over several IDAT chunks.
        EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    }
}

TEST_F(ProductResources, IconIsOneGrey128PixelDib)
{
    std::string group = Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_APPLICATION_ICON));
    // A 6-byte directory header and one 14-byte entry. The entry ends in the id of an RT_ICON
    // resource, which is loaded below as number 1.
    ASSERT_EQ(group.size(), 6u + 14u);
    const uint8_t* g = reinterpret_cast<const uint8_t*>(group.data());
    auto word = [](const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); };
    EXPECT_EQ(word(g + 0), 0);   // reserved
    EXPECT_EQ(word(g + 2), 1);   // icon
    EXPECT_EQ(word(g + 4), 1);   // one image
    // Width and height are single bytes here, so 128 fits as it is.
    EXPECT_EQ(g[6], 128);        // width
    EXPECT_EQ(g[7], 128);        // height
    EXPECT_EQ(g[8], 0);          // colour count
    EXPECT_EQ(g[9], 0);          // reserved
    EXPECT_EQ(word(g + 10), 1);  // planes
    EXPECT_EQ(word(g + 12), 32); // bits per pixel
    // The image size: a 40-byte header, 65536 bytes of colour and 2048 of mask.
    EXPECT_EQ(uint32_t(word(g + 14) | (word(g + 16) << 16)), 67624u);
    EXPECT_EQ(word(g + 18), 1); // image id

    std::string image = Bytes(RT_ICON, MAKEINTRESOURCEW(1));
    ASSERT_EQ(image.size(), 67624u);
    BITMAPINFOHEADER header;
    std::memcpy(&header, image.data(), sizeof(header));
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 128);
    // An icon's DIB height counts the colour rows and the mask rows together, 128 + 128.
    EXPECT_EQ(header.biHeight, 256);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, DWORD(BI_RGB));
    // 128 * 128 pixels at 4 bytes each.
    EXPECT_EQ(header.biSizeImage, 65536u);
    // 3779 pixels per metre is about 96 dpi.
    EXPECT_EQ(header.biXPelsPerMeter, 3779);
    EXPECT_EQ(header.biYPelsPerMeter, 3779);
    EXPECT_EQ(header.biClrUsed, 0u);
    std::string pixels = image.substr(40, 65536);
    std::string grey;
    for (int i = 0; i < 128 * 128; ++i)
        grey += std::string("\xde\xde\xde\xff", 4);
    // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing two 64 KB strings.
    EXPECT_TRUE(pixels == grey) << "every pixel opaque RGB (222, 222, 222)";
    // The mask has one bit per pixel: 16 bytes a row, already a multiple of four, times 128 rows.
    EXPECT_EQ(image.substr(40 + 65536), std::string(2048, '\0')) << "all-zero mask";
}

// The comparison is byte for byte, so line endings, indentation and any added element count. With
// highestAvailable, an administrator is asked to elevate while a standard user runs with the
// rights they have.
TEST_F(ProductResources, ManifestOnlyAsksForTheHighestAvailableLevel)
{
    std::string manifest = Bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
                           "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
                           "    <security>\n"
                           "      <requestedPrivileges>\n"
                           "        <requestedExecutionLevel level=\"highestAvailable\" uiAccess=\"false\"/>\n"
                           "      </requestedPrivileges>\n"
                           "    </security>\n"
                           "  </trustInfo>\n"
                           "</assembly>\n";
    EXPECT_EQ(manifest, expected);
}

// PE headers and imports, from the file itself.
class ProductFile : public testing::Test {
protected:
    // A file that cannot be opened gives an empty image, and the size assertion stops before any
    // header is read. nt_ points into image_, so the string must not be changed afterwards. The
    // 32-bit header type is named outright so the layout does not depend on how the tests are
    // built.
    void SetUp() override
    {
        std::ifstream file(ProductExecutable().c_str(), std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        ASSERT_GT(image_.size(), 4096u);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image_.data());
        nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image_.data() + dos->e_lfanew);
    }

    // Turns an address relative to the loaded image into a pointer into the file's bytes, since
    // sections lie at different offsets on disk. With a section at 0x1000 stored at 0x400, RVA
    // 0x1010 is found at 0x410. Returns null when no section contains the address.
    const char* AtRva(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt_);
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++section) {
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize)
                return image_.data() + section->PointerToRawData + (rva - section->VirtualAddress);
        }
        return nullptr;
    }

    std::string image_;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
};

TEST_F(ProductFile, IsA32BitGuiExeForVistaAndLater)
{
    EXPECT_EQ(nt_->Signature, DWORD(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(nt_->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt_->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(nt_->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(nt_->OptionalHeader.MajorOperatingSystemVersion, 6);
    EXPECT_EQ(nt_->OptionalHeader.MinorOperatingSystemVersion, 0);
    EXPECT_EQ(nt_->OptionalHeader.MajorSubsystemVersion, 6);
    EXPECT_EQ(nt_->OptionalHeader.MinorSubsystemVersion, 0);
    // Only these bits are required; masking lets other characteristics be set without failing.
    WORD required = IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT |
                    IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE;
    EXPECT_EQ(nt_->OptionalHeader.DllCharacteristics & required, required);
}

TEST_F(ProductFile, ImportsSystemDllsOnly)
{
    const IMAGE_DATA_DIRECTORY& directory = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(AtRva(directory.VirtualAddress));
    ASSERT_NE(import, nullptr);
    // An upper limit, not a list of required imports: dropping one of these DLLs passes, while
    // adding another fails.
    std::set<std::string> allowed = {"kernel32.dll", "user32.dll",   "gdi32.dll",  "gdiplus.dll", "ole32.dll",
                                     "shell32.dll",  "advapi32.dll", "msvcrt.dll", "ntdll.dll"};
    std::set<std::string> imported;
    // The descriptor array has no count; an all-zero descriptor ends it.
    for (; import->Name != 0; ++import) {
        std::string name = AtRva(import->Name);
        // Import tables may spell DLL names in any case, such as KERNEL32.dll, while the set
        // lookup is case-sensitive.
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(tolower(c)); });
        imported.insert(name);
    }
    // Without this, an empty import table would pass, as the loop below would check nothing.
    EXPECT_FALSE(imported.empty());
    for (const std::string& name : imported)
        EXPECT_TRUE(allowed.count(name)) << name << " is not a system DLL";
}

} // namespace
