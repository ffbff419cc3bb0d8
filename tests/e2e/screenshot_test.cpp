// F12 in the real program under Xvfb: the PNG file it writes decodes to the
// frame on screen, in the pictures folder that the XDG user-dirs file names;
// the caption shows the path and then the window's name again; a folder that
// cannot be made is reported the same way and the game goes on.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>


#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

// The player walled in on all four sides, the bots in a room of their own:
// once the eye has settled the picture stands still.
void WriteCloset(const fs::path& Folder)
{
    fs::create_directories(Folder / "Maps");
    std::ofstream(Folder / "Maps" / "MapFile.txt") << "Closet.txt\n";
    std::ofstream(Folder / "Maps" / "Closet.txt") << "###############\n"
                                                     "#@#^^^^^^^^^^^#\n"
                                                     "###^^^^^^^^^^^#\n"
                                                     "  #^^^^^^^^^^^#\n"
                                                     "  #############\n";
}

std::string CaptionOf(Display* D, Window W) { return WindowName(D, W); }

bool WaitFor(const std::function<bool()>& Pass, int Ms)
{
    for (int64_t until = NowMs() + Ms; NowMs() < until; SleepMs(50))
        if (Pass())
            return true;
    return Pass();
}

// Waits up to Ms until two pictures of the window half a second apart are
// the same and not all one colour; returns the last one.
std::vector<uint32_t> WaitStill(TXServer& X, Window W, int Ms)
{
    auto last = X.WindowShot(W);
    for (int64_t until = NowMs() + Ms; NowMs() < until;) {
        SleepMs(500);
        auto now = X.WindowShot(W);
        if (now == last && DistinctColours(now) > 1)
            return now;
        last = std::move(now);
    }
    return {};
}

std::string ReadText(const fs::path& File)
{
    std::ifstream in(File);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScreenshotTest : public ::testing::Test {
protected:
    TXServer X;
    TTempFolder Dir;
    std::unique_ptr<TProgram> Prog;
    Window Win = 0;

    void Start(const std::vector<std::string>& Env)
    {
        WriteCloset(Dir.Path);
        X.MovePointer(X.Width() / 2, X.Height() / 2);
        Prog = std::make_unique<TProgram>(X, Dir.Path, Env);
        auto w = X.WaitWindow(Caption, 10000);
        ASSERT_TRUE(w) << "no window";
        Win = *w;
        ASSERT_TRUE(WaitFor([&] { return X.Geometry(Win).W == X.Width() && X.Geometry(Win).H == X.Height(); },
                            10000))
            << "not full-screen";
    }

    void EscEndsWithStatusZero()
    {
        ASSERT_EQ(X.XDoTool("key Escape"), 0);
        auto status = Prog->WaitExit(10000);
        ASSERT_TRUE(status) << "still running after Esc";
        EXPECT_EQ(*status, 0);
    }
};

TEST_F(ScreenshotTest, F12WritesTheFrameOnScreenAndTheCaptionShowsThePathAWhile)
{
    // No XDG_PICTURES_DIR: the user-dirs file names a folder that is not there yet.
    const fs::path home = Dir.Path / "home";
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "# ours\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    Start({"HOME=" + home.string(), "XDG_CONFIG_HOME=", "XDG_PICTURES_DIR="});

    const std::vector<uint32_t> still = WaitStill(X, Win, 20000);
    ASSERT_FALSE(still.empty()) << "the picture does not stand still";
    EXPECT_GT(DistinctColours(still), 100u) << "no maze on screen";
    ASSERT_EQ(X.XDoTool("key F12"), 0);

    // The caption names the file once it is written.
    const fs::path folder = home / "Bilder";
    fs::path file;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec))
                file = e.path();
            return !file.empty() && CaptionOf(X.X(), Win) == "Screenshot saved: " + file.string();
        },
        10000))
        << "caption: " << CaptionOf(X.X(), Win) << ", file: " << file;
    EXPECT_EQ(file.filename().string().rfind("Quandor 20", 0), 0u) << file;
    EXPECT_EQ(file.extension(), ".png");

    int w = 0, h = 0;
    const std::vector<uint32_t> png = DecodePng(file, &w, &h);
    ASSERT_FALSE(png.empty()) << "the file does not decode";
    EXPECT_EQ(w, X.Width());
    EXPECT_EQ(h, X.Height());
    // The report is in the picture for a while, in full-screen where no
    // caption shows; never in the picture saved.
    EXPECT_TRUE(WaitFor([&] { return MessagePixels(X.WindowShot(Win), w, h) > 200; }, 10000))
        << "the report is not drawn in the picture";
    X.SaveScreenshot(fs::path(QUANDOR_SCREENSHOT_DIR) / "screenshot-saved-message.png");
    EXPECT_EQ(MessagePixels(png, w, h), 0u) << "the report is in the picture saved";
    EXPECT_EQ(MessagePixels(still, w, h), 0u);
    EXPECT_NE(ReadText(Dir.Path / "quandor.log").find(file.string()), std::string::npos);

    EXPECT_TRUE(WaitFor([&] { return CaptionOf(X.X(), Win) == Caption; }, 10000))
        << "the caption stays " << CaptionOf(X.X(), Win);
    // Once the words have gone, the frame on screen is the picture saved.
    EXPECT_TRUE(WaitFor([&] { return MessagePixels(X.WindowShot(Win), w, h) == 0; }, 10000))
        << "the report stays in the picture";
    const std::vector<uint32_t> now = X.WindowShot(Win);
    EXPECT_EQ(Difference(png, now), 0.0) << "the picture is not the frame on screen";
    EXPECT_EQ(now, still) << "the frame on screen changed";
    EscEndsWithStatusZero();
}

TEST_F(ScreenshotTest, AFolderThatCannotBeMadeIsReportedAndTheGameGoesOn)
{
    // Below a regular file: no folder can be made there, not even by root.
    std::ofstream(Dir.Path / "plain-file") << "x";
    const fs::path folder = Dir.Path / "plain-file" / "Pictures";
    Start({"XDG_PICTURES_DIR=" + folder.string()});
    const std::vector<uint32_t> before = WaitStill(X, Win, 20000);
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(X.XDoTool("key F12"), 0);
    const std::string report = "Screenshot not saved: " + folder.string() + ": Not a directory";
    EXPECT_TRUE(WaitFor([&] { return CaptionOf(X.X(), Win) == report; }, 10000))
        << "caption: " << CaptionOf(X.X(), Win);
    EXPECT_NE(ReadText(Dir.Path / "quandor.log").find(report), std::string::npos) << ReadText(Dir.Path / "quandor.log");
    EXPECT_TRUE(WaitFor([&] { return MessagePixels(X.WindowShot(Win), X.Width(), X.Height()) > 200; }, 10000))
        << "the failure is not drawn in the picture";
    X.SaveScreenshot(fs::path(QUANDOR_SCREENSHOT_DIR) / "screenshot-not-saved-message.png");

    // The game goes on: the next view is drawn.
    ASSERT_EQ(X.XDoTool("key v"), 0);
    EXPECT_TRUE(WaitFor([&] { return Difference(X.WindowShot(Win), before) > 0.05; }, 10000))
        << "V after the report changes nothing";
    EXPECT_TRUE(Prog->Running());
    EXPECT_TRUE(WaitFor([&] { return CaptionOf(X.X(), Win) == Caption; }, 10000));
    EXPECT_FALSE(fs::exists(folder));
    EscEndsWithStatusZero();
}

}  // namespace
