/*
 * Keeps one timed message and cuts text into lines for drawing. ShowMessage stores the text with
 * its tick count, and MessageToDraw clears it once MessageMs have passed. MessageLine and
 * MessageLineCount share one wrapping, so indexes and counts agree for equal Text and Columns.
 */
#include "common/message.h"

#include <vector>

#include "platform/platform.h"

std::string MessageText;
uint32_t MessageSince = 0;

void ShowMessage(const std::string& Text)
{
    MessageText = Text;
    MessageSince = PlatTickCount();
}

const std::string& MessageToDraw()
{
    static const std::string none;
    if (!MessageText.empty() && PlatTickCount() - MessageSince >= MessageMs)
        MessageText.clear();
    return MessageText.empty() ? none : MessageText;
}

namespace {

// One byte per shown character: UTF-8 sequences and controls become "?".
std::string Printable(const std::string& Text)
{
    std::string out;
    for (unsigned char c : Text) {
        // Continuation bytes 0x80 to 0xBF match no branch and vanish, so the two bytes C3 A9 give
        // one "?".
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else if (c == '\n' || c == '\t')
            out += ' ';
        else if (c < 0x80 || c >= 0xC0)
            out += '?';  // a control, or the first byte of a UTF-8 character
    }
    return out;
}

std::vector<std::string> Lines(const std::string& Text, int Columns)
{
    std::vector<std::string> lines;
    // The dots take three columns, so a narrower line would have no room for text.
    if (Columns < 4)
        return lines;
    std::string t = Printable(Text);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();  // no blank tail to widen the band
    const size_t width = static_cast<size_t>(Columns);
    size_t at = 0;
    while (at < t.size()) {
        while (at < t.size() && t[at] == ' ')
            ++at;
        if (at >= t.size())
            break;
        // On the third line longer text is cut: 20 columns give 17 characters and the dots.
        if (static_cast<int>(lines.size()) == MessageMaxLines - 1 && t.size() - at > width) {
            lines.push_back(t.substr(at, width - 3) + "...");
            break;
        }
        size_t end = at + width;
        if (end >= t.size()) {
            lines.push_back(t.substr(at));
            break;
        }
        // The search includes end itself, so a word that exactly fills the line stays whole; a
        // longer one is split.
        const size_t space = t.rfind(' ', end);
        if (space != std::string::npos && space > at)
            end = space;
        lines.push_back(t.substr(at, end - at));
        at = end;
    }
    return lines;
}

}  // namespace

std::string MessageLine(const std::string& Text, int Columns, int Line)
{
    const std::vector<std::string> lines = Lines(Text, Columns);
    return Line >= 0 && static_cast<size_t>(Line) < lines.size() ? lines[static_cast<size_t>(Line)] : std::string();
}

int MessageLineCount(const std::string& Text, int Columns) { return static_cast<int>(Lines(Text, Columns).size()); }

void ResetMessageGlobals()
{
    MessageText.clear();
    MessageSince = 0;
}
