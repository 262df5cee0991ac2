// What the screen shows of the real uninstaller, read back from pixel-exact
// screenshots of the rig's X display: at the question, halfway through a
// large deletion, and at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "res/resource_ids.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "support/ui_driver.h"

namespace {

// Where the window and the parts of its face lie on the 1920 x 1080 screen.
constexpr int kWindowX = 635;
constexpr int kWindowY = 390;
constexpr int kWidth = 650;
constexpr int kHeight = 300;
constexpr int kTrackX = 105, kTrackY = 141;
constexpr int kFillX = 113, kFillY = 145, kFillWidth = 424, kFillHeight = 10;
constexpr int kTextCentreX = 325, kTextCentreY = 100;
// Rows of the face that the status line may use; the bar lies below them.
constexpr int kTextTop = 75, kTextBottom = 125;

// Colour channels may differ this much between the system's blending and
// ImageMagick's; a glyph's stroke differs far more from the background.
constexpr int kTolerance = 2;
constexpr int kInkThreshold = 48;

// Raw 8-bit RGB pixels of the window's face.
struct Face {
    std::string bytes;
    int Channel(int x, int y, int c) const { return static_cast<unsigned char>(bytes[(y * kWidth + x) * 3 + c]); }
    int Difference(const Face& other, int x, int y) const
    {
        int largest = 0;
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(Channel(x, y, c) - other.Channel(x, y, c)));
        return largest;
    }
};

bool InFill(int x, int y) { return x >= kFillX && x < kFillX + kFillWidth && y >= kFillY && y < kFillY + kFillHeight; }
bool InTextRows(int y) { return y >= kTextTop && y < kTextBottom; }

std::string Offset(int x, int y) { return "+" + std::to_string(x) + "+" + std::to_string(y); }
std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

class ScreenshotE2E : public testing::Test {
protected:
    void SetUp() override
    {
        char display[256] = {};
        DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof(display));
        ASSERT_TRUE(length > 0 && length < sizeof(display)) << "no X display";
        display_ = display;
        ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920) << "the rig's screen is 1920 x 1080";
        MakeFolders(L"Z:\\screenshots");
        ASSERT_TRUE(PathExists(L"Z:\\screenshots"));
        WriteExpectedFaces();
    }

    // The face as the layout composes it from the product's own images,
    // which this test exe carries too: background over black, then the
    // track, and for the full bar the whole fill.
    void WriteExpectedFaces()
    {
        std::wstring background = SaveImage(IDB_BACKGROUND, L"background.png");
        std::wstring track = SaveImage(IDB_PROGRESS_TRACK, L"track.png");
        std::wstring fill = SaveImage(IDB_PROGRESS_FILL, L"fill.png");
        auto append = [](std::vector<std::string>& to, std::initializer_list<std::string> more) {
            to.insert(to.end(), more);
        };
        std::vector<std::string> empty = {"/usr/bin/convert", "-size", Size(kWidth, kHeight), "xc:black"};
        append(empty, {UnixPath(background), "-composite"});
        append(empty, {UnixPath(track), "-geometry", Offset(kTrackX, kTrackY), "-composite"});
        std::vector<std::string> full = empty;
        append(full, {UnixPath(fill), "-geometry", Offset(kFillX, kFillY), "-composite"});
        append(empty, {"-depth", "8", "rgb:" + UnixPath(work_ / L"empty.rgb")});
        append(full, {"-depth", "8", "rgb:" + UnixPath(work_ / L"full.rgb")});
        ASSERT_EQ(RunUnixProgram(empty), 0);
        ASSERT_EQ(RunUnixProgram(full), 0);
        emptyBar_.bytes = ReadTextFile(work_ / L"empty.rgb");
        fullBar_.bytes = ReadTextFile(work_ / L"full.rgb");
        ASSERT_EQ(emptyBar_.bytes.size(), size_t(kWidth * kHeight * 3));
        ASSERT_EQ(fullBar_.bytes.size(), size_t(kWidth * kHeight * 3));
    }

    std::wstring SaveImage(int id, const wchar_t* name)
    {
        HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"PNG");
        HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
        EXPECT_NE(loaded, nullptr) << "image " << id;
        std::wstring path = work_ / name;
        if (loaded)
            WriteTextFile(
                path, std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, resource)));
        return path;
    }

    // The whole screen into a PNG, and the window's face out of it.
    Face Shoot(const std::wstring& png)
    {
        Face face;
        EXPECT_EQ(RunUnixProgram({"/usr/bin/import", "-display", display_, "-window", "root", UnixPath(png)}), 0);
        std::wstring raw = work_ / L"shot.rgb";
        EXPECT_EQ(RunUnixProgram({"/usr/bin/convert", UnixPath(png), "-crop",
                                  Size(kWidth, kHeight) + Offset(kWindowX, kWindowY), "+repage", "-depth", "8",
                                  "rgb:" + UnixPath(raw)}),
                  0);
        face.bytes = ReadTextFile(raw);
        EXPECT_EQ(face.bytes.size(), size_t(kWidth * kHeight * 3));
        if (face.bytes.size() != size_t(kWidth * kHeight * 3))
            face.bytes.assign(kWidth * kHeight * 3, '\0');
        return face;
    }

    // Pixels outside the status rows that differ from the expected face with
    // the bar filled `fill` columns wide.
    int WrongPixels(const Face& shot, int fill) const
    {
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            if (InTextRows(y))
                continue;
            for (int x = 0; x < kWidth; ++x) {
                const Face& expected = InFill(x, y) && x < kFillX + fill ? fullBar_ : emptyBar_;
                if (shot.Difference(expected, x, y) > kTolerance)
                    ++wrong;
            }
        }
        return wrong;
    }

    // How far the fill reaches: the number of leading fill columns drawn from
    // the fill image; -1 when the face matches no fill width.
    int FillColumns(const Face& shot) const
    {
        int columns = 0;
        while (columns < kFillWidth && ColumnIs(shot, fullBar_, kFillX + columns))
            ++columns;
        return WrongPixels(shot, columns) == 0 ? columns : -1;
    }

    bool ColumnIs(const Face& shot, const Face& expected, int x) const
    {
        for (int y = kFillY; y < kFillY + kFillHeight; ++y) {
            if (shot.Difference(expected, x, y) > kTolerance)
                return false;
        }
        return true;
    }

    // Moves a box below the window so the window's whole face shows, and waits
    // until the uncovered part has been painted again.
    Face ShootWithBoxAside(HWND box, const wchar_t* name, int fill)
    {
        SetWindowPos(box, nullptr, kWindowX, kWindowY + kHeight + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        std::wstring png = L"Z:\\screenshots\\" + std::wstring(name);
        Face shot;
        bool painted = WaitUntil(
            [&] {
                shot = Shoot(png);
                return WrongPixels(shot, fill) == 0;
            },
            10000);
        EXPECT_TRUE(painted) << Utf8(name) << ": " << WrongPixels(shot, fill)
                             << " pixels outside the status line differ from the layout";
        return shot;
    }

    // The status line's glyphs must be real ones, centred where the layout
    // puts them: a font without Chinese shows every character as the same
    // hollow box.
    void ExpectStatusText(const Face& shot, const char* name, size_t characters)
    {
        std::vector<std::vector<bool>> ink(kHeight, std::vector<bool>(kWidth, false));
        int left = kWidth, right = -1, top = kHeight, bottom = -1;
        for (int y = kTextTop; y < kTextBottom; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (shot.Difference(emptyBar_, x, y) <= kInkThreshold)
                    continue;
                ink[y][x] = true;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        ASSERT_GE(right, 0) << name << ": no status text";
        EXPECT_NEAR((left + right) / 2.0, kTextCentreX, 4.0) << name << ": ink from x " << left << " to " << right;
        EXPECT_NEAR((top + bottom) / 2.0, kTextCentreY, 4.0) << name << ": ink from y " << top << " to " << bottom;

        // Glyphs are the runs of columns with ink; a Chinese glyph is a big one.
        std::set<std::pair<int, std::vector<bool>>> shapes; // width and pixels of each glyph
        size_t glyphs = 0;
        for (int x = left; x <= right;) {
            auto hasInk = [&](int column) {
                for (int y = top; y <= bottom; ++y) {
                    if (ink[y][column])
                        return true;
                }
                return false;
            };
            if (!hasInk(x)) {
                ++x;
                continue;
            }
            int end = x;
            while (end <= right && hasInk(end))
                ++end;
            int glyphTop = bottom, glyphBottom = top;
            for (int y = top; y <= bottom; ++y) {
                for (int column = x; column < end; ++column) {
                    if (ink[y][column]) {
                        glyphTop = std::min(glyphTop, y);
                        glyphBottom = std::max(glyphBottom, y);
                    }
                }
            }
            if (end - x >= 6 && glyphBottom - glyphTop >= 7) {
                std::vector<bool> shape;
                bool hollow = true;
                for (int y = glyphTop; y <= glyphBottom; ++y) {
                    for (int column = x; column < end; ++column) {
                        shape.push_back(ink[y][column]);
                        bool edge = y == glyphTop || y == glyphBottom || column == x || column == end - 1;
                        if (ink[y][column] != edge)
                            hollow = false;
                    }
                }
                EXPECT_FALSE(hollow) << name << ": the glyph at x " << x << " is an empty box";
                shapes.insert({end - x, shape});
                ++glyphs;
            }
            x = end;
        }
        // Neighbours may touch, so count at least half of the characters, and
        // no two glyph shapes alike.
        EXPECT_GE(glyphs, std::max<size_t>(3, characters / 2)) << name;
        EXPECT_EQ(shapes.size(), glyphs) << name << ": glyphs look alike";
    }

    TempFolder work_;
    std::string display_;
    Face emptyBar_;
    Face fullBar_;
};

TEST_F(ScreenshotE2E, FaceAtTheQuestionDuringTheDeletionAndAtTheEnd)
{
    // Enough files that the deletion lasts several screenshots.
    std::wstring installation = work_ / L"Game (x86)\\示例 Game";
    MakeFolders(installation);
    std::wstring script = work_ / L"make_files.sh";
    WriteTextFile(script, "cd \"$1\" || exit 1\n"
                          "for d in $(seq 1 40); do\n"
                          "    mkdir \"part $d\" || exit 1\n"
                          "    (cd \"part $d\" && seq 1 500 | sed 's/$/.dat/' | xargs touch) || exit 1\n"
                          "done\n");
    ASSERT_EQ(RunUnixProgram({"/bin/sh", UnixPath(script), UnixPath(installation)}), 0);
    std::wstring exe = CopyProductInto(installation);
    ASSERT_FALSE(exe.empty());
    TestUninstallEntry entry;
    entry.SetString(L"UninstallString", exe);

    UninstallerProcess process(exe);
    HWND confirmation = process.WaitForQuestion(20000);
    ASSERT_NE(confirmation, nullptr);
    Face asking = ShootWithBoxAside(confirmation, L"confirmation.png", 0);
    for (int y = kTextTop; y < kTextBottom; ++y) {
        for (int x = 0; x < kWidth; ++x)
            ASSERT_LE(asking.Difference(emptyBar_, x, y), kTolerance) << "no status text yet, at " << x << ", " << y;
    }
    PressButton(confirmation, IDOK);

    // Shot after shot while the files go. Each one taken before the last box
    // shows the bar where the layout puts it, never shorter than before; the
    // fullest one short of the end is kept, and half the bar is enough.
    std::wstring shotPng = work_ / L"shot.png";
    std::wstring progressPng = L"Z:\\screenshots\\progress.png";
    Face progress;
    int best = 0;
    int last = 0;
    HWND done = nullptr;
    for (DWORD start = GetTickCount(); best < kFillWidth / 2 && GetTickCount() - start < 60000;) {
        Face shot = Shoot(shotPng);
        done = process.WaitForMessageBox(0, confirmation);
        if (done)
            break; // it may have covered the bar
        int fill = FillColumns(shot);
        ASSERT_GE(fill, last) << "the face differs from the layout (-1), or the bar shrank from " << last;
        last = fill;
        if (fill < kFillWidth && fill > best) {
            best = fill;
            progress = shot;
            ASSERT_TRUE(CopyFileW(shotPng.c_str(), progressPng.c_str(), FALSE));
        }
    }
    ASSERT_GT(best, 0) << "no screenshot caught the bar partly filled";
    bool widthOfAPercentage = false;
    for (int percent = 1; percent <= 99; ++percent)
        widthOfAPercentage |= best == static_cast<int>(kFillWidth / 100.0 * percent);
    EXPECT_TRUE(widthOfAPercentage) << best << " columns are no whole percentage of the fill";
    ExpectStatusText(progress, "正在卸载，请稍后...", 8);
    ASSERT_EQ(RunUnixProgram({"/usr/bin/convert", UnixPath(progressPng), "-crop",
                              Size(kWidth, kHeight) + Offset(kWindowX, kWindowY), "+repage",
                              UnixPath(L"Z:\\screenshots\\uninstall-progress.png")}),
              0);

    done = process.WaitForMessageBox(60000, confirmation);
    ASSERT_NE(done, nullptr);
    Face end = ShootWithBoxAside(done, L"completion.png", kFillWidth);
    ExpectStatusText(end, "卸载完成", 4);
    ASSERT_TRUE(process.EndsOnOk(done, 10000));
    EXPECT_TRUE(process.WaitForEveryProcessItStarted(30000));
    EXPECT_FALSE(PathExists(installation));
}

} // namespace
