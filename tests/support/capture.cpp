/*
 * Swaps the descriptor itself, so output from iostreams, stdio and child processes alike lands in
 * the file. Begin keeps a duplicate of the old target, which End puts back before it reads and
 * deletes the file. Each stream has one record, so captures of the same stream can't nest.
 */
#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

namespace quandor_test {
namespace {

struct TCapture {
    int Stream = -1;  // the descriptor caught
    int Saved = -1;   // where it went before
    std::string Path;
};
TCapture Out{STDOUT_FILENO, -1, {}}, Err{STDERR_FILENO, -1, {}};

void Begin(TCapture& C)
{
    // Text still buffered from before would otherwise end up in the capture.
    std::cout.flush();
    std::fflush(nullptr);
    const char* tmp = std::getenv("TMPDIR");
    C.Path = std::string(tmp && *tmp ? tmp : "/tmp") + "/captured-XXXXXX";
    // Fills in the X's in place, so Path then names the real file for End.
    const int file = mkstemp(C.Path.data());
    if (file < 0) {
        std::perror("capture");
        std::abort();
    }
    C.Saved = dup(C.Stream);
    dup2(file, C.Stream);
    close(file);
}

std::string End(TCapture& C)
{
    // Must come before the switch back, or buffered text would miss the file.
    std::cout.flush();
    std::fflush(nullptr);
    dup2(C.Saved, C.Stream);
    close(C.Saved);
    C.Saved = -1;
    std::ifstream in(C.Path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(C.Path.c_str());
    return text;
}

}  // namespace

void CaptureStdout() { Begin(Out); }
void CaptureStderr() { Begin(Err); }
std::string GetCapturedStdout() { return End(Out); }
std::string GetCapturedStderr() { return End(Err); }

}  // namespace quandor_test
