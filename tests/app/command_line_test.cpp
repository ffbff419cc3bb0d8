// The command line: maps, options, their values and the mistakes that end
// in the usage.

#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

using L = TCommandLine;

// The arguments as one line, for the trace of a case.
std::string Joined(const std::vector<std::string>& Args)
{
    // Each argument is followed by one space, so {"--play", "a"} gives "--play a " and no
    // arguments give an empty line.
    std::string s;
    for (const auto& a : Args)
        s += a + " ";
    return s;
}

// Each row is parsed on its own and all five result fields are compared, so a value that lands in
// the wrong field fails too.
TEST(CommandLineTest, Cases)
{
    const struct {
        // Arguments only, without the program's name: after "--" even "--odd-name.txt" is taken as
        // a map, and a lone "-" is one as well.
        std::vector<std::string> Args;
        // Help does not end the parsing: "--help" followed by "--bogus" must still come out as
        // Error.
        TCommandLine::TAction Action;
        // Rows are filled by position, so a new field in the middle shifts the values of every
        // row. Both spellings, "--record a.qdm" and "--record=a.qdm", must end in Record.
        std::string Map, Record, Play, Timedemo;
        const char* Says;  // part of the message for errors
    } cases[] = {
        {{}, L::Run, "", "", "", "", ""},
        {{"Maps/Field.txt"}, L::Run, "Maps/Field.txt", "", "", "", ""},
        {{"/abs/map.txt"}, L::Run, "/abs/map.txt", "", "", "", ""},
        {{"--", "--odd-name.txt"}, L::Run, "--odd-name.txt", "", "", "", ""},
        {{"-"}, L::Run, "-", "", "", "", ""},
        {{"--record", "a.qdm"}, L::Run, "", "a.qdm", "", "", ""},
        {{"--record=a.qdm", "m.txt"}, L::Run, "m.txt", "a.qdm", "", "", ""},
        {{"m.txt", "--record", "a.qdm"}, L::Run, "m.txt", "a.qdm", "", "", ""},
        {{"--play", "a.qdm"}, L::Run, "", "", "a.qdm", "", ""},
        {{"--timedemo", "a.qdm"}, L::Run, "", "", "", "a.qdm", ""},
        {{"--help"}, L::Help, "", "", "", "", ""},
        {{"-h"}, L::Help, "", "", "", "", ""},
        {{"--version"}, L::Version, "", "", "", "", ""},
        {{"--frobnicate"}, L::Error, "", "", "", "", "unknown option '--frobnicate'"},
        {{"-x"}, L::Error, "", "", "", "", "unknown option"},
        {{"--play"}, L::Error, "", "", "", "", "'--play' needs a file"},
        {{"--record"}, L::Error, "", "", "", "", "'--record' needs a file"},
        {{"--timedemo="}, L::Error, "", "", "", "", "needs a file"},
        {{"--play", "a", "--play", "b"}, L::Error, "", "", "", "", "given twice"},
        {{"--play", "a", "--record", "b"}, L::Error, "", "", "", "", "only one of"},
        {{"--play", "a", "m.txt"}, L::Error, "", "", "", "", "own map"},
        {{"a.txt", "b.txt"}, L::Error, "", "", "", "", "more than one map"},
        {{"--help", "--bogus"}, L::Error, "", "", "", "", "unknown option"},
    };
    for (const auto& c : cases) {
        // The trace lasts for one pass of the loop and names the row in any failure; the EXPECT
        // checks don't stop the test, so later rows still run.
        SCOPED_TRACE(Joined(c.Args));
        const TCommandLine r = ParseCommandLine(c.Args);
        EXPECT_EQ(r.Action, c.Action);
        EXPECT_EQ(r.Map, c.Map);
        EXPECT_EQ(r.Record, c.Record);
        EXPECT_EQ(r.Play, c.Play);
        EXPECT_EQ(r.Timedemo, c.Timedemo);
        // A substring search, so a row pins only the telling words, such as "given twice"; an
        // empty Says matches any message.
        EXPECT_NE(r.Message.find(c.Says), std::string::npos) << r.Message;
    }
}

// The two options are independent: "--fps 30" without "--smooth" is accepted and leaves Smooth
// false.
TEST(CommandLineTest, SmoothFramesAndTheirCap)
{
    const struct {
        std::vector<std::string> Args;
        TCommandLine::TAction Action;
        // A plain switch that takes no value: "--smooth=yes" is refused as an unknown option.
        bool Smooth;
        // -1 means no cap was given, which differs from an explicit 0, the lowest accepted value.
        // An error gives -1 too, even for "--fps 60 --fps 50", where the first number was valid.
        int Cap;
        const char* Says;
    } cases[] = {
        {{}, TCommandLine::Run, false, -1, ""},
        {{"--smooth"}, TCommandLine::Run, true, -1, ""},
        {{"--smooth", "--fps", "144"}, TCommandLine::Run, true, 144, ""},
        {{"--fps=0", "--play", "a.qdm", "--smooth"}, TCommandLine::Run, true, 0, ""},
        {{"--fps", "30"}, TCommandLine::Run, false, 30, ""},
        {{"--fps"}, TCommandLine::Error, false, -1, "'--fps' needs a number"},
        {{"--fps", "-5"}, TCommandLine::Error, false, -1, "not '-5'"},
        {{"--fps=sixty"}, TCommandLine::Error, false, -1, "not 'sixty'"},
        {{"--fps", "10000"}, TCommandLine::Error, false, -1, "0 to 9999"},
        {{"--fps", "60", "--fps", "50"}, TCommandLine::Error, false, -1, "given twice"},
        {{"--smooth=yes"}, TCommandLine::Error, false, -1, "unknown option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.Args));
        const TCommandLine r = ParseCommandLine(c.Args);
        EXPECT_EQ(r.Action, c.Action);
        EXPECT_EQ(r.Smooth, c.Smooth);
        // 10000 is the first number above the accepted range, so its row guards the upper limit.
        EXPECT_EQ(r.FpsCap, c.Cap);
        EXPECT_NE(r.Message.find(c.Says), std::string::npos) << r.Message;
    }
}

}  // namespace
