// A short line of words drawn in the picture for a few seconds, besides
// standard error and the caption: where a full-screen player looks. Any code
// may show one (a screenshot's outcome, a recording that failed, a player
// who joined); the window draws the latest while its time lasts.
#pragma once

#include <cstdint>
#include <string>

// How long a message stays in the picture, in milliseconds of the tick count.
constexpr uint32_t MessageMs = 4000;

extern std::string MessageText;  // the latest message; empty: none
extern uint32_t MessageSince;    // tick count when it was shown

// Shows Text from the next frame on, in place of any earlier message.
void ShowMessage(const std::string& Text);
// The message to draw now: empty once its time is up.
const std::string& MessageToDraw();

// The message cut into lines of at most Columns characters, at spaces where
// it can be, and at most MaxLines of them (the last ending in "..." when
// the text goes on). Bytes outside printable ASCII show as "?", one for
// each UTF-8 character.
constexpr int MessageMaxLines = 3;
std::string MessageLine(const std::string& Text, int Columns, int Line);
int MessageLineCount(const std::string& Text, int Columns);

void ResetMessageGlobals();
