// Screenshots: F12 asks for one, the next frame is read back once drawn and
// before it is presented, and after presenting it is written as a PNG file
// named by the local time in the user's pictures folder, on a thread of its
// own. The outcome goes to standard error and, for a moment, into the
// window's caption.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Asks for the current frame to be saved. Called for F12.
void SaveScreenshot();

// A frame read back: RGB bytes, rows from the top.
struct TPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
};

extern bool ScreenshotPending;     // the next frame is to be read back
extern bool ScreenshotCaptured;    // a frame was read back and waits to be written
extern TPicture ScreenshotPicture;
extern bool ScreenshotKeyHeld;     // F12 is down: its repeats take no more pictures
extern bool ScreenshotCaptionShown;
extern uint32_t ScreenshotCaptionSince;  // tick count when the report went into the caption
// The local time now; tests point it at a fixed time.
extern std::tm (*ScreenshotClock)();

// How long the report stays in the caption, in milliseconds of the tick count.
constexpr uint32_t ScreenshotCaptionMs = 2500;

// Called by FormPaint with the frame drawn and not yet presented: reads it
// back when one was asked for. The drawing part, in screenshot_gl.cpp.
void CaptureScreenshot();
// Called by FormPaint after presenting: hands a frame read back to the
// writing thread, reports a file that thread has finished, and gives the
// caption back once the report's time is up.
void FinishScreenshot();
// Waits for a picture being written and reports it. Called at the end of the
// program, so that a picture taken just before is not lost.
void WaitForScreenshot();

// "Quandor 2026-12-25 14-03-07.png"; from Number 2 on, " (2)" and so on
// before the extension.
std::string ScreenshotFileName(const std::tm& When, int Number);

struct TSaveResult {
    bool Saved = false;
    std::string Path;    // UTF-8: the file written, or the path that failed
    std::string Reason;  // why it failed
};

// Writes the picture as a PNG file in Folder (a UTF-8 path, made if missing)
// under the first name for When that no file has yet.
TSaveResult WritePicture(const std::string& Folder, const std::tm& When, const TPicture& Picture);

void ResetScreenshotGlobals();
