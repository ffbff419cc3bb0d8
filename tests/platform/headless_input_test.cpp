// How the headless loop delivers input: a run of mouse moves as one move at
// the pointer's position when the loop gets to it, in order with the keys,
// ahead of the timer; a cursor warp as a move of its own.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"

namespace {

std::vector<std::string> Log;
// Runs inside the first move's handler: what happens while the program is
// busy with it.
std::function<void()> DuringFirstMove;

void Record(const std::string& Entry) { Log.push_back(Entry); }

void OnMove(int X, int Y)
{
    Record("move " + std::to_string(X) + "," + std::to_string(Y));
    if (DuringFirstMove) {
        auto f = std::move(DuringFirstMove);
        DuringFirstMove = nullptr;
        f();
    }
}

void OnKeyDown(int Key, TShiftState) { Record("key " + std::to_string(Key)); }
void OnTimer()
{
    Record("timer");
    PlatSetTimer(false, 10);
}

struct HeadlessInputTest : testing::Test {
    void SetUp() override
    {
        HeadlessReset();
        Log.clear();
        DuringFirstMove = nullptr;
        PlatSetHandlers({OnKeyDown, nullptr, OnMove, nullptr, nullptr, OnTimer});
    }
    void TearDown() override { HeadlessReset(); }
};

TEST_F(HeadlessInputTest, MovesComeAsOneMoveAtThePointersPositionThen)
{
    struct {
        const char* what;
        std::function<void()> input;
        std::function<void()> duringFirstMove;
        std::vector<std::string> want;
    } const cases[] = {
        {"six quick moves are one move, at the last position",
         [] {
             for (int x = 1218; x <= 1258; x += 8)
                 HeadlessMouseMove(x, 360);
         },
         nullptr,
         {"move 1258,360", "timer"}},
        {"a key ends a run; the pointer has gone on by the time the loop gets to it",
         [] {
             HeadlessMouseMove(700, 360);
             HeadlessMouseMove(708, 360);
             HeadlessKeyDown(VKEY_F10);
             HeadlessMouseMove(716, 360);
         },
         nullptr,
         {"move 716,360", "key 121", "move 716,360", "timer"}},
        {"without input there is no move", [] {}, nullptr, {"timer"}},
        {"a warp is a move of its own", [] { PlatSetCursorPos(60, 300); }, nullptr, {"move 60,300", "timer"}},
        // Mouse look's wrap: the pointer has gone on while the program turned.
        {"a move that arrives while the program warps is counted from the warp",
         [] { HeadlessMouseMove(1258, 360); },
         [] {
             HeadlessMouseMove(1266, 360);
             PlatSetCursorPos(86, 360);
             HeadlessMouseMove(94, 360);
         },
         {"move 1258,360", "move 94,360", "timer"}},
    };
    for (const auto& c : cases) {
        SetUp();
        PlatSetTimer(true, 10);
        c.input();
        DuringFirstMove = c.duringFirstMove;
        HeadlessRun(1);
        EXPECT_EQ(Log, c.want) << c.what;
    }
}

}  // namespace
