/*
 * Reads a demo file whole and parses it, dropping the error text on failure.
 */
#include "e2e/demo_read.h"

#include <string>

#include "e2e/x_session.h"

TDemo ReadDemo(const std::filesystem::path& File)
{
    TDemo d;
    std::string error;
    const std::string bytes = ReadFileText(File);
    // Resetting d keeps fields filled before a failure from reaching the caller.
    if (!ParseDemo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d, error))
        d = TDemo{};
    return d;
}
