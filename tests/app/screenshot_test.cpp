// F12 on the running program: the PNG file it writes decodes to the frame
// that was presented, under a name of the local time that never replaces a
// file, in a pictures folder made if missing; a folder that cannot be written
// is reported and the game goes on; and saving changes no frame or tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "app/frmgl.h"
#include "app/screenshot.h"
#include "platform/headless.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"
#include "support/capture.h"

namespace fs = std::filesystem;

namespace {

std::tm Christmas()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 25;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 7;
    return t;
}

struct TDecoded {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;  // rows from the top
};

TDecoded Decode(const fs::path& File)
{
    std::ifstream in(File, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TDecoded d;
    int channels = 0;
    unsigned char* p = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &d.Width, &d.Height,
                                             &channels, 3);
    if (p) {
        d.Rgb.assign(p, p + static_cast<size_t>(d.Width) * d.Height * 3);
        stbi_image_free(p);
    }
    return d;
}

// The presented frame (RGBA rows from the bottom) as RGB rows from the top.
std::vector<uint8_t> PresentedRgb(int Width, int Height)
{
    const std::vector<uint8_t>& f = HeadlessFrontBuffer();
    std::vector<uint8_t> out;
    for (int y = Height - 1; y >= 0; --y)
        for (int x = 0; x < Width; ++x)
            for (int c = 0; c < 3; ++c)
                out.push_back(f[(static_cast<size_t>(y) * Width + x) * 4 + c]);
    return out;
}

std::vector<fs::path> Files(const fs::path& Folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder, ec))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

class ScreenshotTest : public TAppTest {
protected:
    static constexpr int W = 320, H = 200;

    void SetUp() override
    {
        TAppTest::SetUp();
        ScreenshotClock = Christmas;
        WriteMap("Small.txt", SmallMaze());
        HeadlessSetClientSize(W, H);
        Start();
        ASSERT_TRUE(frmGL->Timer1.Enabled);
        HeadlessRun(3);
    }

    // F12 pressed and released; the frame that follows is read back, then
    // presented, and its tick runs; then the file is written and reported.
    void PressF12()
    {
        HeadlessKeyDown(VKEY_F12);
        HeadlessKeyUp(VKEY_F12);
        HeadlessRun(1);
        WaitForScreenshot();
    }

    // Ticks until the caption is the window's own again; the tick count then.
    uint32_t RunUntilCaptionBack()
    {
        for (int i = 0; i < 500 && HeadlessWindow().Caption != "Quandor"; ++i)
            HeadlessRun(1);
        return PlatTickCount();
    }
};

TEST_F(ScreenshotTest, F12SavesThePresentedFrameInAFolderMadeForIt)
{
    const fs::path folder = Home / "Pictures" / "Quandor shots";
    HeadlessSetPicturesFolder(folder.string());
    quandor_test::CaptureStderr();
    PressF12();
    const std::string err = quandor_test::GetCapturedStderr();

    const fs::path file = folder / "Quandor 2026-12-25 14-03-07.png";
    ASSERT_EQ(Files(folder), std::vector<fs::path>{file});
    const TDecoded png = Decode(file);
    ASSERT_EQ(png.Width, W);
    ASSERT_EQ(png.Height, H);
    const std::vector<uint8_t> shown = PresentedRgb(W, H);
    EXPECT_TRUE(png.Rgb == shown) << "the picture is not the presented frame";
    // A real frame of the maze, not a cleared buffer.
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [](uint8_t b) { return b > 40; }), 1000);

    EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    EXPECT_EQ(HeadlessWindow().Caption, "Screenshot saved: " + file.string());

    // The caption is the window's own again about 2.5 s later, by the tick count.
    const uint32_t shownAt = PlatTickCount();
    const uint32_t back = RunUntilCaptionBack();
    EXPECT_EQ(HeadlessWindow().Caption, "Quandor");
    EXPECT_GE(back - shownAt, 2500u);
    EXPECT_LE(back - shownAt, 2600u);
}

TEST_F(ScreenshotTest, ANameIsNeverReusedAndHeldF12TakesOnePicture)
{
    const fs::path folder = Home / "Pictures";
    fs::create_directories(folder);
    // A file of the user's already has the first name for this second.
    std::ofstream(folder / "Quandor 2026-12-25 14-03-07.png") << "mine";
    HeadlessSetPicturesFolder(folder.string());

    // Held: the repeats of the key take no more pictures.
    HeadlessKeyDown(VKEY_F12);
    HeadlessKeyDown(VKEY_F12);
    HeadlessRun(2);
    HeadlessKeyDown(VKEY_F12);
    HeadlessKeyUp(VKEY_F12);
    HeadlessRun(2);
    PressF12();

    const std::vector<fs::path> expected = {folder / "Quandor 2026-12-25 14-03-07 (2).png",
                                            folder / "Quandor 2026-12-25 14-03-07 (3).png",
                                            folder / "Quandor 2026-12-25 14-03-07.png"};
    EXPECT_EQ(Files(folder), expected);
    std::ifstream mine(folder / "Quandor 2026-12-25 14-03-07.png");
    std::string text((std::istreambuf_iterator<char>(mine)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "mine");
    EXPECT_EQ(Decode(expected[0]).Width, W);
    EXPECT_EQ(Decode(expected[1]).Width, W);
}

struct TFolderCase {
    const char* Name;
    std::string Folder;
    std::string Reason;  // part of the report
};

TEST_F(ScreenshotTest, AFolderThatCannotBeWrittenIsReportedAndTheGameGoesOn)
{
    // The tests may run as root, for whom permission bits stop nothing.
    std::ofstream(Home / "plain-file") << "x";
    const TFolderCase cases[] = {
        {"below a regular file", (Home / "plain-file" / "Pictures").string(), "Not a directory"},
        {"a folder that takes no files", "/proc", "No such file or directory"},
        {"no folder known", "", "no pictures folder is known"},
    };
    for (const TFolderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        HeadlessSetPicturesFolder(c.Folder);
        quandor_test::CaptureStderr();
        PressF12();
        const std::string err = quandor_test::GetCapturedStderr();
        const std::string caption = HeadlessWindow().Caption;
        EXPECT_EQ(caption.rfind("Screenshot not saved: " + c.Folder, 0), 0u) << caption;
        EXPECT_NE(caption.find(c.Reason), std::string::npos) << caption;
        EXPECT_NE(err.find(caption), std::string::npos) << err;

        // The game goes on: ticks and frames, and walking still walks.
        const size_t frames = HeadlessPresentTicks().size();
        const double z = Walkers[0].Pos.Z;
        HeadlessKeyDown(VKEY_UP);
        EXPECT_EQ(HeadlessRun(10), 10);
        HeadlessKeyUp(VKEY_UP);
        EXPECT_EQ(HeadlessPresentTicks().size(), frames + 10);
        EXPECT_NE(Walkers[0].Pos.Z, z);
        EXPECT_FALSE(HeadlessWindow().Closed);
        RunUntilCaptionBack();
        EXPECT_EQ(HeadlessWindow().Caption, "Quandor");
    }
    EXPECT_FALSE(fs::exists(Home / "plain-file" / "Pictures"));
}

// Every frame presented and the player's state after each tick.
struct TRun {
    std::vector<std::vector<uint8_t>> Frames;
    std::vector<uint32_t> Ticks;
    std::vector<double> X, Z;
};

TEST_F(ScreenshotTest, SavingChangesNoTickAndNoFrameButWhereItsReportIsDrawn)
{
    // F12 with Shift and Ctrl held: were it the game's input it would make
    // the player run and jump.
    auto play = [&](bool Save) {
        TearDown();
        SetUp();
        HeadlessSetPicturesFolder((Home / "Pictures").string());
        TRun r;
        HeadlessKeyDown(VKEY_UP);
        for (int t = 0; t < 30; ++t) {
            if (Save && t % 10 == 3) {
                HeadlessKeyDown(VKEY_F12, {true, true});
                HeadlessKeyUp(VKEY_F12, {true, true});
            }
            HeadlessRun(1);
            // The file written before the next tick, however slow the
            // machine (the sanitizers under load): its report then shows
            // from the next frame on.
            if (Save && t % 10 == 3)
                WaitForScreenshot();
            r.Frames.push_back(HeadlessFrontBuffer());
            r.X.push_back(Walkers[0].Pos.X);
            r.Z.push_back(Walkers[0].Pos.Z);
        }
        r.Ticks = HeadlessPresentTicks();
        WaitForScreenshot();
        EXPECT_EQ(Files(Home / "Pictures").size(), Save ? 3u : 0u);
        return r;
    };
    const TRun plain = play(false);
    const TRun saving = play(true);
    EXPECT_EQ(saving.Ticks, plain.Ticks);
    EXPECT_EQ(saving.X, plain.X);
    EXPECT_EQ(saving.Z, plain.Z);
    // The frames on screen differ only where the report is drawn over
    // them, in a band at the bottom, from the first picture on.
    int w = 0, h = 0;
    PlatGetClientSize(w, h);
    ASSERT_EQ(saving.Frames.size(), plain.Frames.size());
    size_t withWords = 0;
    for (size_t i = 0; i < plain.Frames.size(); ++i) {
        ASSERT_EQ(saving.Frames[i].size(), static_cast<size_t>(w) * h * 4);
        int top = -1;  // the highest row that differs, from the bottom
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k) {
                    const size_t at = (static_cast<size_t>(y) * w + x) * 4 + k;
                    if (saving.Frames[i][at] != plain.Frames[i][at])
                        top = y;
                }
        if (i < 3) {
            EXPECT_EQ(top, -1) << "frame " << i << " before the first picture";
        }
        EXPECT_LT(top, h / 4) << "frame " << i << " differs above the band of words";
        withWords += top >= 0;
    }
    EXPECT_GT(withWords, 20u) << "the report is not drawn";
}

struct TNameCase {
    int Year, Month, Day, Hour, Minute, Second, Number;
    const char* Name;
};

TEST(ScreenshotName, DateAndTimeThenANumberFromTheSecondOn)
{
    const TNameCase cases[] = {
        {2026, 12, 25, 14, 3, 7, 1, "Quandor 2026-12-25 14-03-07.png"},
        {2027, 1, 2, 0, 0, 0, 1, "Quandor 2027-01-02 00-00-00.png"},
        {2027, 1, 2, 23, 59, 59, 2, "Quandor 2027-01-02 23-59-59 (2).png"},
        {1999, 6, 30, 9, 5, 1, 12, "Quandor 1999-06-30 09-05-01 (12).png"},
    };
    for (const TNameCase& c : cases) {
        std::tm t{};
        t.tm_year = c.Year - 1900;
        t.tm_mon = c.Month - 1;
        t.tm_mday = c.Day;
        t.tm_hour = c.Hour;
        t.tm_min = c.Minute;
        t.tm_sec = c.Second;
        EXPECT_EQ(ScreenshotFileName(t, c.Number), c.Name);
    }
}

}  // namespace
