// The README's pictures, made by playing the shipped map under Xvfb: the
// first-person start, a few seconds of play as numbered frames for the
// animation, the third-person view, the mirror floor, the top view and the
// overhead map. Runs only when QUANDOR_PICTURES_DIR names the folder to
// write them to (scripts/make-pictures.sh sets it and assembles them).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

TEST(Pictures, PlayTheShippedMapAndSaveTheReadmePictures)
{
    const char* out = std::getenv("QUANDOR_PICTURES_DIR");
    if (!out || !*out)
        GTEST_SKIP() << "QUANDOR_PICTURES_DIR is not set";
    const fs::path dir = out;
    fs::create_directories(dir);

    TXServer x(1024, 576);
    TTempFolder home;
    CopyShippedMaps(home.Path);
    TProgram prog(x, home.Path);
    ASSERT_TRUE(x.WaitWindow("Quandor", 10000));
    x.MovePointer(x.Width() / 2, x.Height() / 2);
    SleepMs(1200);

    // About six and a half seconds of play, a frame every 80 ms: the bots
    // give chase and run at the player down the hall (the first-person
    // picture), he walks to meet them, jumps, looks round and steps back
    // into the third-person view.
    struct TAction {
        int AtMs;
        const char* XDoTool;
    };
    const TAction script[] = {
        {0, "key c"},
        {1800, "keydown Up"},
        {3600, "keyup Up"},
        {3700, "keydown ctrl"},
        {3800, "keyup ctrl"},
        {4300, "mousemove_relative -- 30 0"},
        {4500, "mousemove_relative -- 30 0"},
        {4700, "mousemove_relative -- 30 0"},
        {5000, "key v"},
        {5100, "keydown Down"},
        {5900, "keyup Down"},
    };
    constexpr int64_t FirstPersonAtMs = 1600;
    std::vector<std::vector<uint32_t>> frames;
    std::vector<uint32_t> firstPerson;
    const int64_t start = NowMs();
    size_t next = 0;
    for (int64_t t = 0; t < 6600; t = NowMs() - start) {
        while (next < std::size(script) && script[next].AtMs <= t)
            x.XDoTool(script[next++].XDoTool);
        frames.push_back(x.Screenshot());
        if (firstPerson.empty() && t >= FirstPersonAtMs)
            firstPerson = frames.back();
        int64_t wait = static_cast<int64_t>(frames.size()) * 80 - (NowMs() - start);
        if (wait > 0)
            SleepMs(static_cast<int>(wait));
    }
    x.SaveScreenshot(dir / "first-person.png", firstPerson);
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "play-%03zu.png", i);
        x.SaveScreenshot(dir / name, frames[i]);
    }
    std::printf("%zu frames of play in %lld ms\n", frames.size(), static_cast<long long>(NowMs() - start));

    // Turned back to the start's heading, so the overhead map stands upright.
    ASSERT_EQ(x.XDoTool("mousemove_relative -- -90 0"), 0);
    SleepMs(1500);
    x.SaveScreenshot(dir / "third-person.png");
    ASSERT_EQ(x.XDoTool("key w"), 0);
    SleepMs(800);
    x.SaveScreenshot(dir / "mirror-floor.png");
    // The top view lowered from 42 to 26 above the floor, then the map on it.
    std::string lower = "key --delay 30 w v";
    for (int i = 0; i < 16; ++i)
        lower += " KP_Add";
    ASSERT_EQ(x.XDoTool(lower), 0);
    SleepMs(800);
    x.SaveScreenshot(dir / "top-view.png");
    ASSERT_EQ(x.XDoTool("key m"), 0);
    SleepMs(800);
    x.SaveScreenshot(dir / "overhead-map.png");

    ASSERT_EQ(x.XDoTool("key Escape"), 0);
    auto status = prog.WaitExit(2000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

}  // namespace
