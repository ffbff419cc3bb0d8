// The demos that the program writes, read by the tests as far as they are
// written. Included before Xlib, whose macros clash with the demo's names.
#pragma once

#include <filesystem>

#include "demo/demo_file.h"

// The demo as far as it is written; TickCount 0 while it holds no tick.
TDemo ReadDemo(const std::filesystem::path& File);
