// Start-up, its failure paths, the display states and the frame pacing,
// with the whole program on the headless backend.

#include <GL/gl.h>

#include <gtest/gtest.h>

#include "app/frmgl.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "platform/headless.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"

namespace {

using StartupTest = TAppTest;

// The window outside full screen, after a failed start as well as after F10 or Esc. Some callers
// set a client size of 320 by 200 first and still expect 365 by 315 here. The FullScreen flag is
// not looked at, so a test that cares about it checks it itself.
void ExpectDesignedWindow()
{
    const THeadlessWindow& w = HeadlessWindow();
    EXPECT_EQ(w.Caption, "Quandor");
    EXPECT_TRUE(w.Sizeable);
    EXPECT_FALSE(w.Maximised);
    EXPECT_FALSE(w.OnTop);
    EXPECT_TRUE(w.CursorVisible);
    EXPECT_EQ(w.Width, 365);
    EXPECT_EQ(w.Height, 315);
}

// Holds for a running game and for a start that failed once the switch was made. Width and height
// are left out; the position and the maximised state stand for the size.
void ExpectFullScreenWindow()
{
    const THeadlessWindow& w = HeadlessWindow();
    EXPECT_TRUE(FullScreen);
    EXPECT_FALSE(w.Sizeable);
    EXPECT_TRUE(w.Maximised);
    EXPECT_TRUE(w.OnTop);
    EXPECT_FALSE(w.CursorVisible);
    EXPECT_EQ(w.Left, 0);
    EXPECT_EQ(w.Top, 0);
}

TEST_F(StartupTest, WithoutMapsFolderShowsErrorAndABlackIdleWindow)
{
    Start();
    // An ASSERT, since the next check reads element 0 and an empty list must end the test first.
    // The text is compared by its beginning because it goes on with a folder that depends on where
    // the program lies.
    ASSERT_EQ(HeadlessErrorTexts().size(), 1u);
    // The box names the list and the folders it was looked for in: here,
    // then beside the program.
    EXPECT_EQ(HeadlessErrorTexts()[0].rfind("Maps/MapFile.txt in " + std::filesystem::canonical(Home).string() +
                                                ": No such file or directory; no folder \"Maps\" in ",
                                            0),
              0u)
        << HeadlessErrorTexts()[0];
    EXPECT_FALSE(frmGL->Timer1.Enabled);
    EXPECT_EQ(HeadlessRun(5), 0);  // no timer: nothing moves, nothing is drawn
    EXPECT_TRUE(HeadlessPresentTicks().empty());
    ExpectDesignedWindow();
    EXPECT_FALSE(FullScreen);
    // Keys other than Esc are ignored after a failed start-up.
    HeadlessKeyDown(VKEY_F10);
    HeadlessKeyDown('B');
    HeadlessKeyDown(VKEY_SPACE);
    HeadlessRun(5);
    EXPECT_FALSE(frmGL->Timer1.Enabled);
    EXPECT_FALSE(HeadlessWindow().Closed);
    // Esc has to work without the timer: no tick runs in this state, yet the window must close.
    HeadlessKeyDown(VKEY_ESCAPE);
    HeadlessRun(5);
    EXPECT_TRUE(HeadlessWindow().Closed);
}

TEST_F(StartupTest, WithoutListFileShowsError)
{
    // Another file in Maps makes the folder exist, so the message lacks the part about a missing
    // folder and can be compared whole.
    WriteFile("Maps/Other.txt", "@\n");
    Start();
    ASSERT_EQ(HeadlessErrorTexts().size(), 1u);
    EXPECT_EQ(HeadlessErrorTexts()[0],
              "Maps/MapFile.txt in " + std::filesystem::canonical(Home).string() + ": No such file or directory");
    EXPECT_FALSE(frmGL->Timer1.Enabled);
    ExpectDesignedWindow();
}

// A list that names a missing map, or none, is a failed start: the box says
// what the list named and where it was looked for, in the designed window.
TEST_F(StartupTest, MissingOrEmptyMapNameShowsTheBoxOfAFailedStart)
{
    // The last case has a byte order mark before the name and a carriage return after it; neither
    // may show up in the name reported. Its \xBF ends there because G is no hex digit; a name
    // starting with A to F would be taken into the escape.
    const struct {
        const char* List;
        const char* Named;  // the missing map named, or none
    } cases[] = {
        {"Nowhere.txt\n", "Nowhere.txt"},
        {"", nullptr},
        {"\r\n", nullptr},
        {"\xEF\xBB\xBFGone.txt\r\n", "Gone.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.List);
        // The framework has already run SetUp for this test and will run TearDown after it, so
        // each case tears down first and then sets up. That order keeps the calls paired, also
        // when an ASSERT leaves the loop early.
        TearDown();
        SetUp();
        WriteFile("Maps/MapFile.txt", c.List);
        Start();
        const std::string maps = (std::filesystem::canonical(Home) / "Maps").string();
        // The first case gives "Maps/MapFile.txt names a map that is not there: Nowhere.txt in",
        // then the Maps folder and the system's reason. A null Named picks the other message.
        const std::string says = c.Named ? std::string("Maps/MapFile.txt names a map that is not there: ") + c.Named +
                                               " in " + maps + ": No such file or directory"
                                         : "Maps/MapFile.txt names no map: its first line is empty";
        ASSERT_EQ(HeadlessErrorTexts().size(), 1u);
        EXPECT_EQ(HeadlessErrorTexts()[0], says);
        EXPECT_FALSE(frmGL->Timer1.Enabled);
        EXPECT_EQ(HeadlessRun(5), 0);
        EXPECT_FALSE(HeadlessWindow().Closed);
        EXPECT_TRUE(HeadlessPresentTicks().empty());
        ExpectDesignedWindow();
    }
}

TEST_F(StartupTest, MapThatCannotBeReadStopsAfterGoingFullScreen)
{
    WriteFile("Maps/MapFile.txt", "Folder\n");
    // A folder under the map's name passes the check that the name exists and fails when it is
    // read, which comes after the switch to full screen. It fails for root too, unlike a file with
    // its read permission taken away.
    std::filesystem::create_directories(Home / "Maps" / "Folder");
    Start();
    ASSERT_EQ(HeadlessErrorTexts().size(), 1u);
    EXPECT_EQ(HeadlessErrorTexts()[0], "Folder in " + std::filesystem::canonical(Home / "Maps").string() + ": Is a directory");
    EXPECT_FALSE(frmGL->Timer1.Enabled);
    ExpectFullScreenWindow();
    EXPECT_EQ(HeadlessRun(5), 0);
    EXPECT_TRUE(HeadlessPresentTicks().empty());
}

// A map that gives no square to stand on fails as one that cannot be read:
// the box names it and says why, and nothing is drawn.
TEST_F(StartupTest, MapWithoutAnOpenSquareStopsAfterGoingFullScreen)
{
    // Line ends and a byte order mark alone count as an empty map. The last case has squares but
    // none open: zero, capital O and a tab do not pass for the small o or the space.
    const struct {
        const char* Map;
        const char* Says;
    } cases[] = {
        {"", "an empty map cannot be played"},
        {"\n\r\n", "an empty map cannot be played"},
        {"#", "a map without an open square (a space, @, ^ or o) cannot be played"},
        {"\xEF\xBB\xBF", "an empty map cannot be played"},
        {"0O0\n#\t#\n", "a map without an open square (a space, @, ^ or o) cannot be played"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Map);
        TearDown();
        SetUp();
        WriteFile("Maps/MapFile.txt", "m.txt\n");
        WriteFile("Maps/m.txt", c.Map);
        Start();
        ASSERT_EQ(HeadlessErrorTexts().size(), 1u);
        EXPECT_EQ(HeadlessErrorTexts()[0],
                  "m.txt in " + std::filesystem::canonical(Home / "Maps").string() + ": " + c.Says);
        EXPECT_FALSE(frmGL->Timer1.Enabled);
        ExpectFullScreenWindow();
        EXPECT_EQ(HeadlessRun(5), 0);
        EXPECT_TRUE(HeadlessPresentTicks().empty());
    }
}

// A map named on the command line that is not there: the box names it (and
// the folder, for a relative name), and the designed window stays until Esc.
TEST_F(StartupTest, MissingMapNamedOnTheCommandLineShowsTheBoxWithItsName)
{
    // InFolder is true for relative names. The second case keeps its subfolder in the name, so the
    // box reads "Maps/Größe ✓.txt in" and then Home, not Home's Maps folder.
    const struct {
        std::string Name;
        bool InFolder;
    } cases[] = {
        {"Nowhere.txt", true},
        {"Maps/Größe ✓.txt", true},
        {"/nonexistent/x.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        const std::string box = c.Name + (c.InFolder ? " in " + std::filesystem::canonical(Home).string() : "") +
                                ": No such file or directory";
        MapSource.Kind = TMapSource::File;
        MapSource.Name = c.Name;
        Start();
        // The flag stays false for a map missing in this way; the box, the stopped timer and
        // StartupDone tell of the failure.
        EXPECT_FALSE(MapMissing);
        ASSERT_EQ(HeadlessErrorTexts().size(), 1u);
        EXPECT_EQ(HeadlessErrorTexts()[0], box);
        EXPECT_FALSE(frmGL->Timer1.Enabled);
        EXPECT_FALSE(frmGL->StartupDone);
        ExpectDesignedWindow();
        EXPECT_EQ(HeadlessRun(5), 0);
        EXPECT_FALSE(HeadlessWindow().Closed);
    }
}

TEST_F(StartupTest, ListFileWithWindowsLineEndsWorks)
{
    WriteFile("Maps/MapFile.txt", "Small.txt\r\nignored\r\n");
    std::string text;
    for (const auto& r : SmallMaze())
        text += r + "\r\n";
    WriteFile("Maps/Small.txt", text);
    Start();
    EXPECT_FALSE(MapMissing);
    EXPECT_TRUE(HeadlessErrorTexts().empty());
    // The carriage return at the end of each row must not count as a square of the maze.
    EXPECT_EQ(MapColCount, 10);
}

TEST_F(StartupTest, StartsFullScreenWithThePlayerOnTheStartCell)
{
    WriteMap("Small.txt", SmallMaze());
    Start();
    EXPECT_TRUE(HeadlessErrorTexts().empty());
    EXPECT_TRUE(frmGL->Timer1.Enabled);
    ExpectFullScreenWindow();
    EXPECT_EQ(ViewMode, 1);
    EXPECT_TRUE(FogOn);
    EXPECT_TRUE(Textured);
    EXPECT_FALSE(ShowMap);
    EXPECT_FALSE(MirrorFloor);
    // "@" is line 2, column 4: centre (7, -, 3).
    EXPECT_DOUBLE_EQ(Walkers[0].Pos.X, 7.0);
    EXPECT_DOUBLE_EQ(Walkers[0].Pos.Z, 3.0);
    EXPECT_DOUBLE_EQ(Cells[Walkers[0].CellIndex].Center.X, 7.0);
    EXPECT_EQ(WalkerCount, 30);
    // Start leaves the process in the Maps folder, so a relative path used after it no longer
    // counts from Home.
    EXPECT_EQ(std::filesystem::current_path(), Home / "Maps");
}

TEST_F(StartupTest, TicksAndFramesAlternateNoSoonerThan34msApart)
{
    WriteMap("Small.txt", SmallMaze());
    for (uint32_t start : {100000u, 0xFFFFFFF0u}) {  // also across the wrap of the tick count
        SCOPED_TRACE(start);
        TearDown();
        SetUp();
        WriteMap("Small.txt", SmallMaze());
        HeadlessSetClientSize(320, 200);
        HeadlessSetTick(start);
        Start();
        EXPECT_EQ(HeadlessRun(12), 12);
        const auto& ticks = HeadlessPresentTicks();
        ASSERT_GE(ticks.size(), 11u);
        // The unsigned difference stays right across the wrap: 0x00000012 - 0xFFFFFFF0 is 0x22,
        // which is 34.
        for (size_t i = 1; i < ticks.size(); ++i)
            EXPECT_EQ(static_cast<int32_t>(ticks[i] - ticks[i - 1]), 34) << i;
        // OpenGL keeps an error until it is asked for, so one check at the end covers the frames
        // before it.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(StartupTest, F10SwitchesToTheDesignedWindowAndBack)
{
    WriteMap("Small.txt", SmallMaze());
    HeadlessSetClientSize(320, 200);
    Start();
    HeadlessRun(3);
    HeadlessKeyDown(VKEY_F10);
    HeadlessRun(3);
    EXPECT_FALSE(FullScreen);
    ExpectDesignedWindow();
    EXPECT_TRUE(frmGL->Timer1.Enabled);
    size_t frames = HeadlessPresentTicks().size();
    HeadlessRun(3);
    EXPECT_GT(HeadlessPresentTicks().size(), frames);
    // F10 was not released in between: a second key-down is enough to switch back.
    HeadlessKeyDown(VKEY_F10);
    HeadlessRun(3);
    ExpectFullScreenWindow();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StartupTest, EscReturnsToWindowedAndCloses)
{
    WriteMap("Small.txt", SmallMaze());
    HeadlessSetClientSize(320, 200);
    Start();
    HeadlessRun(2);
    HeadlessKeyDown(VKEY_ESCAPE);
    // The count is an upper limit, and its result is not compared because the window closes on the
    // way.
    HeadlessRun(100);
    EXPECT_TRUE(HeadlessWindow().Closed);
    EXPECT_FALSE(frmGL->Timer1.Enabled);
    EXPECT_FALSE(FullScreen);
    ExpectDesignedWindow();
}

TEST_F(StartupTest, MinimisedWindowKeepsRunning)
{
    WriteMap("Small.txt", SmallMaze());
    HeadlessSetClientSize(320, 200);
    Start();
    HeadlessRun(2);
    // Height 0 alone, then both sizes 0: a width divided by the height has no usable value in
    // either, and the ticks must still run in full.
    HeadlessSetClientSize(320, 0);
    EXPECT_EQ(HeadlessRun(5), 5);
    HeadlessSetClientSize(0, 0);
    EXPECT_EQ(HeadlessRun(5), 5);
    HeadlessSetClientSize(320, 200);
    EXPECT_EQ(HeadlessRun(3), 3);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct TPacingCase {
    int32_t Diff;
    bool Done;
};

// The difference is signed, so a gap of 2^31 ms or more reads as negative and ends the wait like a
// clock set back.
TEST(Pacing, WaitEndsAtThirtyFourMillisecondsOrABackwardClock)
{
    const TPacingCase cases[] = {
        {0, false}, {1, false}, {33, false}, {34, true}, {35, true}, {1000, true}, {-1, true}, {INT32_MIN, true},
        // Across the wrap: 0x00000010 - 0xFFFFFFF0 as a signed difference is 32.
        {static_cast<int32_t>(0x00000010u - 0xFFFFFFF0u), false},
        {static_cast<int32_t>(0x00000012u - 0xFFFFFFF0u), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PacingDone(c.Diff), c.Done) << c.Diff;
}

TEST(Pacing, ZeroDifferenceKeepsWaitingUntilTheClockMoves)
{
    // This test has no fixture, so it resets the backend itself before setting the clock.
    HeadlessReset();
    HeadlessSetTick(5000);
    LastFrameTick = 5000;
    // The headless clock has to move on during the wait, or this would not return: it starts at a
    // difference of 0 and ends at 34.
    WaitForFrameTime();
    EXPECT_EQ(FrameTick, 5034u);
    LastFrameTick = 6000;  // a clock that went back ends the wait at once
    // Here the difference is 5034 - 6000 = -966, so the clock is read once more but does not
    // advance.
    WaitForFrameTime();
    EXPECT_EQ(FrameTick, 5034u);
}

}  // namespace
