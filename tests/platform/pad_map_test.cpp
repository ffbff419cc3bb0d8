// The controller's mapping to keys and cursor moves, without a window: what
// each input presses, the sticks' thresholds, Start's hold, Back's second
// layer, the modifiers beside the keyboard's, the look rate, and a controller
// that goes away.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pad_map.h"

namespace {

// One call of the key sink. Shift and Ctrl are the state sent along with the event, and the
// defaulted comparison takes in all four fields, so an expected list checks order and modifiers
// together.
struct TKeyEvent {
    bool Down;
    int Key;
    bool Shift, Ctrl;
    bool operator==(const TKeyEvent&) const = default;
};

// Filled by the sink functions below, which are not members of the fixture; SetUp empties it, so
// no test sees the events of an earlier one.
std::vector<TKeyEvent> Keys;
// Looks counts the calls, so a look whose movements cancel out still shows.
int LookX = 0, LookY = 0, Looks = 0;

void SinkKey(bool Down, int Key, TShiftState S) { Keys.push_back({Down, Key, S.Shift, S.Ctrl}); }
void SinkLook(int Dx, int Dy)
{
    LookX += Dx;
    LookY += Dy;
    ++Looks;
}

std::string Describe(const std::vector<TKeyEvent>& Events)
{
    std::string s;
    for (const TKeyEvent& e : Events)
        s += std::string(e.Down ? "down " : "up ") + std::to_string(e.Key) + (e.Shift ? "+shift" : "") +
             (e.Ctrl ? "+ctrl" : "") + "; ";
    return s;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TKeyEvent; failed comparisons then print events in words.
void PrintTo(const TKeyEvent& E, std::ostream* Out) { *Out << Describe({E}); }

class PadMapTest : public ::testing::Test {
protected:
    // Keeps its values from tick to tick: a button or stick set by a test stays so until the test
    // changes it.
    TPadState Pad;
    uint32_t Now = 5000;

    void SetUp() override
    {
        // The mapping's own state outlives the fixture, while each test's clock starts again at
        // 5000; without the reset, held keys and earlier moments would carry over.
        PadReset();
        Keys.clear();
        LookX = LookY = Looks = 0;
        Pad.Connected = true;
    }
    // One timer message, Ms after the last.
    void Tick(uint32_t Ms = 34, TShiftState Keyboard = {false, false})
    {
        // The clock moves first, so the update sees the pad as it is at the end of the interval.
        Now += Ms;
        PadUpdate(Pad, Now, Keyboard, {SinkKey, SinkLook});
    }
    // Hands over the events since the last call and leaves Keys empty, so each expectation covers
    // only the ticks in between. The look sums are not touched.
    std::vector<TKeyEvent> Take()
    {
        std::vector<TKeyEvent> k;
        k.swap(Keys);
        return k;
    }
};

TEST_F(PadMapTest, EachButtonPressesItsKeyWhileHeld)
{
    const struct {
        TPadButton Button;
        int Key;
    } cases[] = {
        {PadA, VKEY_CONTROL},      {PadB, 'C'},          {PadX, 'F'},           {PadY, 'V'},
        {PadLeftStick, VKEY_SHIFT}, {PadRightStick, VKEY_F12}, {PadLeftShoulder, VKEY_SUBTRACT},
        {PadRightShoulder, VKEY_ADD}, {PadUp, VKEY_UP},  {PadDown, VKEY_DOWN}, {PadLeft, VKEY_LEFT},
        {PadRight, VKEY_RIGHT},
    };
    for (const auto& c : cases) {
        // A modifier's own press already carries it: PadA is expected as Ctrl down with Ctrl set.
        const bool shift = c.Key == VKEY_SHIFT, ctrl = c.Key == VKEY_CONTROL;
        Pad.Buttons[c.Button] = true;
        Tick();
        Tick();  // held: no repeat within the first ticks
        EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, c.Key, shift, ctrl}})) << "button " << c.Button;
        Pad.Buttons[c.Button] = false;
        Tick();
        // The release of Shift or Ctrl carries the state without it.
        EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{false, c.Key, false, false}})) << "button " << c.Button;
    }
}

TEST_F(PadMapTest, TheLeftStickPressesArrowsPastItsThresholdAndLetsGoBelowALowerOne)
{
    // The steps run in order on one held state, so each result depends on the one before: -0.40
    // sends nothing only because -0.55 had pressed Up, and the diagonal sends only Left because
    // Down is still held from 0.9.
    const struct {
        double X, Y;
        std::vector<TKeyEvent> Events;
        const char* What;
    } steps[] = {
        {0.0, -0.45, {}, "inside the dead zone"},
        {0.0, -0.55, {{true, VKEY_UP, false, false}}, "forward past the threshold"},
        {0.0, -0.40, {}, "back to between the thresholds: still held"},
        {0.0, -0.30, {{false, VKEY_UP, false, false}}, "below the lower one"},
        {0.0, 0.9, {{true, VKEY_DOWN, false, false}}, "back"},
        {-0.8, 0.8, {{true, VKEY_LEFT, false, false}}, "diagonal: back and left"},
        {0.8, -0.8,
         {{true, VKEY_UP, false, false}, {true, VKEY_RIGHT, false, false}, {false, VKEY_DOWN, false, false},
          {false, VKEY_LEFT, false, false}},
         "across to forward and right: the new presses first"},
        {0.0, 0.0, {{false, VKEY_UP, false, false}, {false, VKEY_RIGHT, false, false}}, "let go"},
    };
    for (const auto& s : steps) {
        Pad.LeftX = s.X;
        Pad.LeftY = s.Y;
        Tick();
        const auto got = Take();
        EXPECT_EQ(got, s.Events) << s.What << ": " << Describe(got);
    }
}

TEST_F(PadMapTest, TheDPadAndTheStickShareTheirArrowWithoutALetGoBetween)
{
    Pad.Buttons[PadUp] = true;
    Tick();
    Pad.LeftY = -1;
    Tick();
    Pad.Buttons[PadUp] = false;
    Tick();
    // Taken once after all three ticks, so a release and new press at either handover between pad
    // and stick would show as extra events.
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, VKEY_UP, false, false}}));
    Pad.LeftY = 0;
    Tick();
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{false, VKEY_UP, false, false}}));
}

TEST_F(PadMapTest, TriggersRunAndTurnTheFloorWithThresholds)
{
    Pad.LeftTrigger = 0.25;
    Tick();
    EXPECT_TRUE(Take().empty());
    Pad.LeftTrigger = 0.6;
    Pad.Buttons[PadUp] = true;
    Tick();
    // Shift comes first, so the arrow already carries it.
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, VKEY_SHIFT, true, false}, {true, VKEY_UP, true, false}}));
    Pad.LeftTrigger = 0.0;
    Pad.RightTrigger = 1.0;
    Tick();
    // Presses go out before releases within a tick, so W still carries the Shift that is let go
    // right after it.
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, 'W', true, false}, {false, VKEY_SHIFT, false, false}}));
}

TEST_F(PadMapTest, StartQuitsOnlyWhenHeldASecond)
{
    Pad.Buttons[PadStart] = true;
    Tick(10);
    Tick(500);
    Pad.Buttons[PadStart] = false;
    // This tick comes 1100 ms after the one that first saw Start down, yet it must send nothing: a
    // tick that finds the button up does not complete the hold.
    Tick(600);  // let go after 600 ms: a tap
    EXPECT_TRUE(Take().empty());
    Pad.Buttons[PadStart] = true;
    Tick(10);
    // The hold counts from the tick that first saw the button, not from the 10 ms before it: 600 +
    // 399 + 1 makes the 1000 ms at which Escape goes down and up in one tick.
    Tick(600);
    EXPECT_TRUE(Take().empty());
    Tick(399);
    EXPECT_TRUE(Take().empty()) << "999 ms";
    Tick(1);
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, VKEY_ESCAPE, false, false}, {false, VKEY_ESCAPE, false, false}}));
    Tick(2000);
    EXPECT_TRUE(Take().empty()) << "held on: once";
}

TEST_F(PadMapTest, BackAloneShowsTheMapAndHeldGivesTheFaceButtonsTheRarerSettings)
{
    Pad.Buttons[PadBack] = true;
    Tick();
    // Nothing can be sent yet: only the release shows whether Back was pressed alone or used as
    // the second layer.
    EXPECT_TRUE(Take().empty());
    Pad.Buttons[PadBack] = false;
    Tick();
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, 'M', false, false}, {false, 'M', false, false}}));

    const struct {
        TPadButton Button;
        int Key;
    } layer[] = {{PadX, 'B'}, {PadB, VKEY_SPACE}, {PadY, VKEY_F10}};
    for (const auto& c : layer) {
        Pad.Buttons[PadBack] = true;
        Tick();
        Pad.Buttons[c.Button] = true;
        Tick();
        // Let go of Back first: the button's release is of the key it pressed.
        Pad.Buttons[PadBack] = false;
        Tick();
        Pad.Buttons[c.Button] = false;
        Tick();
        // The whole sequence is compared, so this also checks that a Back used as a layer does not
        // send M when it is let go.
        EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, c.Key, false, false}, {false, c.Key, false, false}}))
            << "button " << c.Button << " with Back";
    }
}

TEST_F(PadMapTest, TheBumpersRepeatWhileHeldAsAHeldKeyDoes)
{
    Pad.Buttons[PadRightShoulder] = true;
    Tick(10);
    Tick(390);
    EXPECT_EQ(Take().size(), 1u);
    Tick(10);  // 400 ms held
    Tick(34);
    // A repeat is another press without a release between: one at 400 ms, one at the next tick,
    // 434 ms after the press was seen.
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, VKEY_ADD, false, false}, {true, VKEY_ADD, false, false}}));
}

TEST_F(PadMapTest, TheKeyboardsModifiersAndKeysLiveBesideTheControllers)
{
    // The keyboard's Shift is in the controller's events; the controller's
    // Ctrl is given to the keyboard's.
    Pad.Buttons[PadA] = true;
    Tick(34, {true, false});
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, VKEY_CONTROL, true, true}}));
    // PadModifiers reports the controller's part alone; the Shift given to Tick as the keyboard's
    // does not come back in it.
    EXPECT_TRUE(PadModifiers().Ctrl);
    EXPECT_FALSE(PadModifiers().Shift);

    // Up held on both: whichever lets go first sends no release.
    EXPECT_TRUE(PadPassKeyboardKey(VKEY_UP, true));
    Pad.Buttons[PadUp] = true;
    Tick();
    EXPECT_FALSE(PadPassKeyboardKey(VKEY_UP, false)) << "the controller still holds Up";
    Pad.Buttons[PadUp] = false;
    Tick();
    // PadA is held to the end of this test, hence Ctrl in each event. The controller sends the
    // release of Up here because the keyboard's was held back above.
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, VKEY_UP, false, true}, {false, VKEY_UP, false, true}}));
    EXPECT_TRUE(PadPassKeyboardKey(VKEY_DOWN, true));
    Pad.Buttons[PadDown] = true;
    Tick();
    Pad.Buttons[PadDown] = false;
    Tick();
    // The reverse order: the controller lets go first and sends no release, so the keyboard's own,
    // passed on next, is the one that ends the key.
    EXPECT_EQ(Take(), (std::vector<TKeyEvent>{{true, VKEY_DOWN, false, true}})) << "the keyboard still holds Down";
    EXPECT_TRUE(PadPassKeyboardKey(VKEY_DOWN, false));
}

TEST_F(PadMapTest, AControllerThatGoesAwayLetsGoOfEverythingItHeld)
{
    Pad.LeftY = -1;
    Pad.LeftTrigger = 1;
    Pad.Buttons[PadA] = true;
    Pad.Buttons[PadBack] = true;
    Pad.Buttons[PadStart] = true;
    Pad.RightX = 1;
    Tick();
    // Drops the presses, so that what is taken later can only be releases.
    Take();
    const int looks = Looks;
    // The sticks, trigger and buttons keep their values on purpose: the releases have to follow
    // from the lost connection alone.
    Pad.Connected = false;  // the state read as it was when it went
    Tick();
    const auto got = Take();
    ASSERT_EQ(got.size(), 3u) << Describe(got);
    std::vector<int> released;
    for (const TKeyEvent& e : got) {
        EXPECT_FALSE(e.Down);
        released.push_back(e.Key);
        // The release of a modifier carries the state without it.
        EXPECT_FALSE(e.Key == VKEY_SHIFT && e.Shift) << Describe(got);
        EXPECT_FALSE(e.Key == VKEY_CONTROL && e.Ctrl) << Describe(got);
    }
    // The order of the releases is left open; the expected list therefore has to be in ascending
    // order of key codes.
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<int>{VKEY_SHIFT, VKEY_CONTROL, VKEY_UP}));
    EXPECT_EQ(Looks, looks) << "no look after it went";
    EXPECT_FALSE(PadModifiers().Shift);
    EXPECT_FALSE(PadModifiers().Ctrl);
    // Longer than Start's one second, so a hold still being counted would send Escape here.
    Tick(2000);
    EXPECT_TRUE(Take().empty()) << "neither the map of Back nor the quit of Start";
}

TEST_F(PadMapTest, TheRightStickLooksAtASteadyRateBeyondItsDeadZone)
{
    // Dx and Dy are sums over all ticks of a case. At 0.6 the tilt is half of the way from 0.2 to
    // 1, and half squared is a quarter of 15, so 3.75 px a tick and 30 in 8 ticks; dropping the
    // fractions would give 24. At -0.6, 0.8 the length is 1, so 3 ticks give 45 px, split into -27
    // and 36.
    const struct {
        double X, Y;
        int Ticks, Dx, Dy;
    } cases[] = {
        {0.19, 0.0, 10, 0, 0},        // inside the dead zone: nothing
        {1.0, 0.0, 10, 150, 0},       // full tilt right: 15 px a tick, 5 degrees
        {0.0, -1.0, 4, 0, -60},       // up: the cursor up, the view up
        {0.6, 0.0, 8, 30, 0},         // half way beyond the dead zone: a quarter, in fractions carried
        {-0.6, 0.8, 3, -27, 36},      // full tilt at an angle: 15 px a tick along it
    };
    for (const auto& c : cases) {
        LookX = LookY = 0;
        Pad.RightX = c.X;
        Pad.RightY = c.Y;
        for (int i = 0; i < c.Ticks; ++i)
            Tick();
        EXPECT_NEAR(LookX, c.Dx, 1) << c.X << ", " << c.Y;
        EXPECT_NEAR(LookY, c.Dy, 1) << c.X << ", " << c.Y;
        Pad.RightX = Pad.RightY = 0;
        Tick();
    }
    EXPECT_TRUE(Take().empty());
}

TEST_F(PadMapTest, NoControllerSendsNothing)
{
    // Replaces the connected pad that SetUp prepared.
    Pad = TPadState{};
    // Five seconds in all, well past both the repeat delay and Start's hold.
    for (int i = 0; i < 50; ++i)
        Tick(100);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Looks, 0);
    EXPECT_TRUE(PadPassKeyboardKey(VKEY_UP, true));
    EXPECT_TRUE(PadPassKeyboardKey(VKEY_UP, false));
}

}  // namespace
