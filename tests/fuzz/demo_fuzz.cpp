// libFuzzer target: arbitrary bytes as a demo file. The reader must refuse
// what it cannot take with a message, and what it takes must hold together:
// events, sizes and checksums only for ticks the file completes. A demo it
// takes is then played on its own map through the input layer for up to 300
// ticks (without the keys that rebuild the rendering context, which the
// fuzzer never makes), so that recorded values of any kind or count are
// reported as a desync and never crash the playback.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo/demo_file.h"
#include "app/frmgl.h"
#include "input/input.h"
#include "app/reset.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "platform/headless.h"

namespace {

constexpr uint32_t MaxTicks = 300;

void Fail(const char* what)
{
    std::fprintf(stderr, "demo_fuzz: %s\n", what);
    std::abort();
}

void CheckDemo(const TDemo& d)
{
    if (d.ClientSizes.size() != d.TickCount)
        Fail("a client size per tick");
    for (size_t i = 0; i < d.Events.size(); ++i) {
        if (d.Events[i].Tick > d.TickCount || (!d.Ended && d.Events[i].Tick >= d.TickCount))
            Fail("an event past the last complete tick");
        if (i > 0 && d.Events[i].Tick < d.Events[i - 1].Tick)
            Fail("events out of order");
        if (d.Events[i].Reads.size() > MaxDemoReads)
            Fail("too many reads");
    }
    for (const TDemoChecksum& c : d.Checksums)
        if (c.Tick >= d.TickCount || c.Parts.empty() || c.Parts.size() > MaxDemoChecksumParts)
            Fail("a checksum out of range");
    if (d.MapText.size() > MaxDemoMapBytes)
        Fail("a map over the limit");
    // Writing what was read gives bytes that read back the same.
    TDemo again;
    std::string error;
    const std::string bytes = EncodeDemo(d);
    if (!ParseDemo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), again, error))
        Fail("a demo read does not read again once written");
    if (again.Events != d.Events || again.Checksums != d.Checksums || again.TickCount != d.TickCount ||
        again.MapText != d.MapText || again.StartReads != d.StartReads)
        Fail("a demo read changes once written and read again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TDemo demo;
    std::string error;
    if (!ParseDemo(data, size, demo, error)) {
        if (error.empty())
            Fail("a refusal without a message");
        return 0;
    }
    CheckDemo(demo);

    std::erase_if(demo.Events, [](const TDemoEvent& e) {
        return e.Kind != TRecordKind::MouseMove && (e.A == 'B' || e.A == VKEY_SPACE || e.A == VKEY_F10);
    });
    if (demo.TickCount > MaxTicks)
        demo.TickCount = MaxTicks;

    ResetAllGlobals();
    HeadlessReset();
    RandomizeSource = InputClockSeed;
    static TfrmGL form;
    form = TfrmGL{};  // no rendering context: FormResize and FormPaint draw nothing
    frmGL = &form;
    FullScreen = false;
    MapSource.Kind = TMapSource::Demo;
    MapSource.Name = demo.MapName;
    MapSource.Text = demo.MapText;
    InputStartPlayback(std::move(demo), "fuzz.qdm", true);
    StartSettings();
    EnterFullScreen();
    try {
        StartCameraAndMaze(MapSource.Name);
    } catch (const EInOutError&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    form.StartupDone = true;
    InputStartupDone(true);
    for (uint32_t t = 0; t <= MaxTicks && !HeadlessWindow().Closed; ++t)
        InputTimer();
    return 0;
}
