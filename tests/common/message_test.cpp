#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reset.h"
#include "common/message.h"

namespace {

std::vector<std::string> Lines(const std::string& Text, int Columns)
{
    std::vector<std::string> out;
    for (int i = 0; i < MessageLineCount(Text, Columns); ++i)
        out.push_back(MessageLine(Text, Columns, i));
    return out;
}

// How a message fits the window: cut at spaces, at most three lines, the
// last ending in "..." when the text goes on; what the font has not (UTF-8
// letters, controls) shows as one "?" each.
TEST(Message, LinesFitTheColumnsAtSpacesAndCharactersBeyondASCIIShowAsOne)
{
    const struct {
        const char* Name;
        std::string Text;
        int Columns;
        std::vector<std::string> Lines;
    } cases[] = {
        {"fits", "Screenshot saved: a.png", 40, {"Screenshot saved: a.png"}},
        {"cut at a space", "Screenshot saved: /home/ann/Pictures/q.png", 20,
         {"Screenshot saved:", "/home/ann/Pictures/q", ".png"}},
        {"a word longer than the line", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        {"more than three lines", "aaaa bbbb cccc dddd eeee", 6, {"aaaa", "bbbb", "ccc..."}},
        {"UTF-8 and controls", "J\xC3\xBCrgen \xE2\x9C\x93\tok\n", 40, {"J?rgen ? ok"}},
        {"too narrow for words", "anything", 3, {}},
        {"only spaces", "   ", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Lines(c.Text, c.Columns), c.Lines);
        for (const std::string& l : Lines(c.Text, c.Columns))
            EXPECT_LE(static_cast<int>(l.size()), c.Columns);
    }
}

}  // namespace
