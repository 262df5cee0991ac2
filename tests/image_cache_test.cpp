#include "ui/image_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "res/resource_ids.h"
#include "support/gdiplus_support.h"
#include "ui/view_state.h"

namespace {

// A "PNG" resource of test_images.rc whose bytes are no image.
constexpr int kNotAnImage = 900;
// No resource of any type has this id in the test module.
constexpr int kNoResource = 901;

testing::Environment* const g_gdiplus = testing::AddGlobalTestEnvironment(new GdiplusForTheProgram);

namespace gdip = Gdiplus::DllExports;

struct Size {
    UINT width;
    UINT height;
};

Size SizeOf(const CachedImage* entry)
{
    Size size{0, 0};
    gdip::GdipGetImageWidth(entry->image.get(), &size.width);
    gdip::GdipGetImageHeight(entry->image.get(), &size.height);
    return size;
}

// The pixels of `image` drawn into width x height over a grey that no shipped
// image holds, so that "nothing drawn" and "drawn" tell apart.
std::vector<UINT32> DrawnPixels(Gdiplus::GpImage* image, int width, int height)
{
    std::vector<UINT32> pixels(static_cast<size_t>(width) * height, 0);
    Gdiplus::GpBitmap* canvas = nullptr;
    gdip::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB,
                                    reinterpret_cast<BYTE*>(pixels.data()), &canvas);
    Gdiplus::GpGraphics* graphics = nullptr;
    gdip::GdipGetImageGraphicsContext(canvas, &graphics);
    gdip::GdipGraphicsClear(graphics, 0xFF808080);
    gdip::GdipDrawImageRectI(graphics, image, 0, 0, width, height);
    gdip::GdipDeleteGraphics(graphics);
    gdip::GdipDisposeImage(canvas);
    return pixels;
}

// Every test starts with an empty cache of the test module's own resources
// and leaves none behind.
class ImageCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        ReleaseImages();
        g_view.instance = GetModuleHandleW(nullptr);
    }
    void TearDown() override
    {
        ReleaseImages();
        g_view.instance = nullptr;
    }
};

TEST_F(ImageCacheTest, SameIdGivesTheSameImageAndReadsTheResourceOnce)
{
    const CachedImage* first = LoadPngImage(IDB_BACKGROUND);
    ASSERT_NE(first, nullptr);
    // kernel32 has no "PNG" resources: a second load from it would fail.
    g_view.instance = GetModuleHandleW(L"kernel32.dll");
    ASSERT_EQ(LoadPngImage(IDB_PROGRESS_TRACK), nullptr);
    EXPECT_EQ(LoadPngImage(IDB_BACKGROUND), first);
    EXPECT_EQ(LoadPngImage(IDB_BACKGROUND), first);
}

TEST_F(ImageCacheTest, IdWithoutAPngResourceGivesNullAndNoEntry)
{
    struct Case {
        int id;
        const char* what;
    } cases[] = {
        {kNoResource, "no resource at all"},
        {IDI_APPLICATION_ICON, "an icon group, not a PNG"},
        {IDS_WINDOW_CLASS, "an accelerator table and a string, not a PNG"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadPngImage(c.id), nullptr) << c.what;
        EXPECT_EQ(LoadPngImage(c.id), nullptr) << c.what << ", asked again";
    }
}

TEST_F(ImageCacheTest, FailedLoadIsTriedAgainOnTheNextCall)
{
    g_view.instance = GetModuleHandleW(L"kernel32.dll");
    EXPECT_EQ(LoadPngImage(IDB_PROGRESS_FILL), nullptr);
    g_view.instance = GetModuleHandleW(nullptr);
    EXPECT_NE(LoadPngImage(IDB_PROGRESS_FILL), nullptr);
}

TEST_F(ImageCacheTest, BytesThatAreNoImageGiveACachedEmptyImage)
{
    const CachedImage* image = LoadPngImage(kNotAnImage);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->image) << "no picture: it reads 0 x 0 and draws nothing";
    EXPECT_TRUE(image->stream);
    g_view.instance = GetModuleHandleW(L"kernel32.dll");
    EXPECT_EQ(LoadPngImage(kNotAnImage), image) << "never reloaded";
}

TEST_F(ImageCacheTest, ShippedImagesHaveTheirDesignedSizes)
{
    struct Case {
        int id;
        UINT width;
        UINT height;
    } cases[] = {
        {IDB_BACKGROUND, 650, 300},
        {IDB_PROGRESS_TRACK, 440, 17},
        {IDB_PROGRESS_FILL, 424, 10},
    };
    for (const Case& c : cases) {
        const CachedImage* image = LoadPngImage(c.id);
        ASSERT_NE(image, nullptr) << "id " << c.id;
        Size size = SizeOf(image);
        EXPECT_EQ(size.width, c.width) << "id " << c.id;
        EXPECT_EQ(size.height, c.height) << "id " << c.id;
    }
}

TEST_F(ImageCacheTest, ImageStaysDrawableLongAfterTheLoad)
{
    const CachedImage* fill = LoadPngImage(IDB_PROGRESS_FILL);
    ASSERT_NE(fill, nullptr);

    // Freed movable blocks of the resource's size would be handed out again here.
    HRSRC resource = FindResourceW(g_view.instance, MAKEINTRESOURCEW(IDB_PROGRESS_FILL), L"PNG");
    DWORD size = SizeofResource(g_view.instance, resource);
    for (int i = 0; i < 64; ++i) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memset(GlobalLock(block), 0xCD, size);
        GlobalUnlock(block);
        GlobalFree(block);
    }

    // The entry's stream still holds the resource's bytes...
    IStream* stream = fill->stream.get();
    ASSERT_NE(stream, nullptr);
    HGLOBAL held = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &held), S_OK);
    ASSERT_GE(GlobalSize(held), size);
    EXPECT_EQ(std::memcmp(GlobalLock(held), LockResource(LoadResource(g_view.instance, resource)), size), 0);
    GlobalUnlock(held);

    // ...and the image draws what a fresh decode of them draws.
    IStream* apartStream = StreamOfResource(IDB_PROGRESS_FILL);
    Gdiplus::GpImage* apart = nullptr;
    ASSERT_EQ(gdip::GdipLoadImageFromStream(apartStream, &apart), Gdiplus::Ok);
    std::vector<UINT32> expected = DrawnPixels(apart, 424, 10);
    gdip::GdipDisposeImage(apart);
    apartStream->Release();
    EXPECT_NE(expected, DrawnPixels(nullptr, 424, 10));
    EXPECT_EQ(DrawnPixels(fill->image.get(), 424, 10), expected);
    EXPECT_EQ(LoadPngImage(IDB_PROGRESS_FILL), fill);
}

TEST_F(ImageCacheTest, ReleasedImagesAreLoadedAfreshOnTheirNextUse)
{
    ASSERT_NE(LoadPngImage(IDB_BACKGROUND), nullptr);
    ASSERT_NE(LoadPngImage(kNotAnImage), nullptr);
    ReleaseImages();
    // kernel32 has no "PNG" resources: only a fresh load can fail.
    g_view.instance = GetModuleHandleW(L"kernel32.dll");
    EXPECT_EQ(LoadPngImage(IDB_BACKGROUND), nullptr);
    EXPECT_EQ(LoadPngImage(kNotAnImage), nullptr);
    g_view.instance = GetModuleHandleW(nullptr);
    const CachedImage* background = LoadPngImage(IDB_BACKGROUND);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(SizeOf(background).width, 650u);
}

} // namespace
