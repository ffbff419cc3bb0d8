// Saving chosen frames as PPM files for the tests.
#include "app/frame_dump.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Reads a folder and a list of ticks from the environment on the first call, then saves the drawn
// frame whenever the tick count is in that list. Dump keeps the parsed list and the last tick
// handled between calls.
struct TFrameDump {
    bool Parsed = false;
    std::string Dir;
    std::set<uint32_t> Ticks;
    bool HaveLast = false;
    uint32_t Last = 0;
};
TFrameDump Dump;

void Parse()
{
    // Set before the early returns, so an unset variable is not looked up every frame.
    Dump.Parsed = true;
    const char* v = std::getenv("QUANDOR_TEST_FRAMES");
    if (!v)
        return;
    std::string s = v;
    // The last colon splits: "C:/out:5,9" gives "C:/out" and ticks 5 and 9.
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos)
        return;
    Dump.Dir = s.substr(0, colon);
    const char* p = s.c_str() + colon + 1;
    while (*p) {
        char* end = nullptr;
        const unsigned long t = std::strtoul(p, &end, 10);
        if (end == p)
            break;
        Dump.Ticks.insert(static_cast<uint32_t>(t));
        p = *end == ',' ? end + 1 : end;
    }
}

}  // namespace

void DumpFrameIfWanted(uint32_t TicksDone)
{
    if (!Dump.Parsed)
        Parse();
    if (Dump.Ticks.empty() || (Dump.HaveLast && Dump.Last == TicksDone) || !Dump.Ticks.count(TicksDone))
        return;
    // Marked before the checks below, so a failed save is not retried on the tick's next frame.
    Dump.HaveLast = true;
    Dump.Last = TicksDone;
    int w = 0, h = 0;
    PlatGetClientSize(w, h);
    if (w <= 0 || h <= 0)
        return;
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    // With GL's default alignment of 4, a 5-pixel row would take 16 bytes instead of 15 and
    // overrun rgb.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    const std::string path = Dump.Dir + "/frame-" + std::to_string(TicksDone) + ".ppm";
    std::FILE* f = PlatOpenFile(path, "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    // PPM rows run from the top; GL's from the bottom.
    for (int y = h - 1; y >= 0; --y)
        std::fwrite(rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3, 1, static_cast<size_t>(w) * 3, f);
    std::fclose(f);
}
