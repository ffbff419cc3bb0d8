// Standard output or error of this process caught in a file of the test's
// own temporary folder, in place of GoogleTest's, which always writes to /tmp.
#pragma once

#include <string>

namespace quandor_test {

void CaptureStdout();
void CaptureStderr();
// What was written since the capture began; the stream goes back to where it was.
std::string GetCapturedStdout();
std::string GetCapturedStderr();

}  // namespace quandor_test
