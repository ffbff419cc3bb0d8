// The real program under Xvfb on maps whose rectangle is huge but whose text
// is small: it starts with about the memory of a small map, draws, and Esc
// ends it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

// Peak resident memory of a process in kilobytes (VmHWM), or -1.
long PeakResidentKb(pid_t Pid)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct TSparseCase {
    const char* Name;
    int Rows, Cols;
};

TEST(BigMap, SparseMapsStartSmallDrawAndEscEnds)
{
    // One line of blocks as wide as the map, empty lines, a short last line
    // with the start: 40 KB and 60 KB files.
    const TSparseCase cases[] = {{"20000 x 20000", 20000, 20000}, {"30001 x 30000", 30001, 30000}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TXServer x;
        TTempFolder dir;
        fs::create_directories(dir.Path / "Maps");
        std::ofstream(dir.Path / "Maps" / "MapFile.txt") << "Sparse.txt\n";
        std::ofstream(dir.Path / "Maps" / "Sparse.txt")
            << std::string(static_cast<size_t>(tc.Cols), '#') << '\n'
            << std::string(static_cast<size_t>(tc.Rows - 2), '\n') << "^@^\n";
        const fs::path swaps = dir.Path / "swaps.log";
        TProgram prog(x, dir.Path, {"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + swaps.string()});

        ASSERT_TRUE(WaitFrames(swaps, 0, 12)) << "no frames";
        // A dense cell grid for this rectangle alone would take 1.6 GB or more.
        const long peak = PeakResidentKb(prog.Pid());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 400 * 1024);
        EXPECT_GT(DistinctColours(x.Screenshot()), 20u);

        ASSERT_EQ(x.XDoTool("key Escape"), 0);
        auto status = prog.WaitExit(Patience);
        ASSERT_TRUE(status) << "still running after Esc";
        EXPECT_EQ(*status, 0);
    }
}

}  // namespace
