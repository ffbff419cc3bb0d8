// The demo a recorder has written so far, read as the tests look at it.
#pragma once

#include <filesystem>
#include <string>

#include "demo/demo_file.h"
#include "e2e/x_session.h"

// The demo as far as it is written; TickCount 0 while it holds no tick.
inline TDemo ReadDemo(const std::filesystem::path& File)
{
    TDemo d;
    std::string error;
    const std::string bytes = ReadFileText(File);
    if (!ParseDemo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d, error))
        d = TDemo{};
    return d;
}
