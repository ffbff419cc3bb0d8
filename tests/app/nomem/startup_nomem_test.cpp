// Start-up and the map build when an allocation fails. This program replaces
// operator new so that a test can make one chosen allocation fail; until then
// every allocation goes straight to malloc.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/frmgl.h"
#include "app/reset.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "platform/headless.h"
#include "support/app_fixture.h"
#include "support/maps.h"
#include "walkers/walker.h"

namespace {

// While Armed, every allocation of our own code counts; the one that brings
// FailAt to 0 fails.
std::atomic<bool> Armed{false};
std::atomic<long> FailAt{0};
std::atomic<long> Counted{0};

// True when the allocation comes from within the OpenGL library or its
// compiler: an exception thrown through their C code would leave their
// state half made, which is theirs, not the program's.
bool FromGraphicsLibrary()
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    for (int i = 0; i < n; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_fname &&
            (std::strstr(info.dli_fname, "libLLVM") || std::strstr(info.dli_fname, "libOSMesa") ||
             std::strstr(info.dli_fname, "libGL")))
            return true;
    }
    return false;
}

bool ShouldFail()
{
    if (!Armed.load(std::memory_order_relaxed) || FromGraphicsLibrary())
        return false;
    Counted.fetch_add(1, std::memory_order_relaxed);
    return FailAt.fetch_sub(1, std::memory_order_relaxed) == 1;
}

void* Allocate(std::size_t n)
{
    return ShouldFail() ? nullptr : std::malloc(n ? n : 1);
}

void* AllocateAligned(std::size_t n, std::align_val_t a)
{
    if (ShouldFail())
        return nullptr;
    const std::size_t align = static_cast<std::size_t>(a);
    return std::aligned_alloc(align, (n + align - 1) / align * align);
}

void* AllocateOrThrow(std::size_t n)
{
    void* p = Allocate(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* AllocateAlignedOrThrow(std::size_t n, std::align_val_t a)
{
    void* p = AllocateAligned(n, a);
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAlignedOrThrow(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAlignedOrThrow(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Counts the allocations of f, or makes the k-th of them fail (k >= 1).
template <typename F>
long WithFailingAllocation(long k, F&& f)
{
    Counted = 0;
    FailAt = k;
    Armed = true;
    try {
        f();
    } catch (...) {
        Armed = false;
        throw;
    }
    Armed = false;
    return Counted;
}

// A map of our own with ragged rows, an empty line, a long line and a start.
std::vector<std::string> RaggedMaze()
{
    return {
        "##########",
        "#  ^^^   #####################################",
        "# o^@^ 0 #",
        "",
        "#### ###",
        "#        #   o   ",
        "##########",
    };
}

// Every allocation of reading and building the map, made to fail in turn:
// the error is std::bad_alloc, the half-built model is gone, and building
// again afterwards gives the same maze as a build that never failed.
TEST(MapBuildOutOfMemory, EachFailedAllocationLeavesNoHalfBuiltMaze)
{
    TTempDir dir;
    std::filesystem::current_path(dir.Path);
    std::string text;
    for (const std::string& line : RaggedMaze())
        text += line + "\n";
    WriteBytes("map.txt", text);

    auto fresh = [] {
        ResetAllGlobals();
        StepLength = 0.01f;
        InitWalkers();
    };
    auto readAndBuild = [] {
        ReadMapRows("map.txt");
        BuildMaze();
    };
    fresh();
    const long allocations = WithFailingAllocation(0, readAndBuild);
    ASSERT_GT(allocations, 3);
    const int32_t cells = CellCount, blocks = BlockCount, start = Walkers[0].CellIndex;
    std::vector<bool> visible;
    for (const TCell& c : Cells)
        visible.push_back(c.Visible);

    for (long k = 1; k <= allocations; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        fresh();
        EXPECT_THROW(WithFailingAllocation(k, readAndBuild), std::bad_alloc);
        EXPECT_EQ(CellCount, 0);
        EXPECT_EQ(BlockCount, 0);
        EXPECT_EQ(Cells.size(), 1u);
        EXPECT_EQ(Blocks.size(), 1u);
        EXPECT_FALSE(CellLookupMatches());
        EXPECT_EQ(CellAtPoint(1.0, 1.0), -1);

        fresh();
        readAndBuild();
        ASSERT_EQ(CellCount, cells);
        ASSERT_EQ(BlockCount, blocks);
        EXPECT_EQ(Walkers[0].CellIndex, start);
        for (size_t i = 0; i < Cells.size(); ++i)
            EXPECT_EQ(Cells[i].Visible, visible[i]) << i;
    }
}

using StartupOutOfMemory = TAppTest;

// Every allocation of the whole start-up, made to fail in turn: start-up
// ends as after a read error, with the error box, the timer off, no frame,
// and Esc closing the window.
TEST_F(StartupOutOfMemory, FailedAllocationShowsTheErrorBoxAndIdles)
{
    // The first start-up of the process also sets up the libraries; the
    // allocations are counted from the second.
    WriteMap("Ragged.txt", RaggedMaze());
    Start();
    ASSERT_TRUE(frmGL->StartupDone);

    long k = 1;
    for (;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        TearDown();
        SetUp();
        WriteMap("Ragged.txt", RaggedMaze());
        if (WithFailingAllocation(k, [this] { Start(); }) < k) {
            // Start-up made fewer allocations: nothing failed this time.
            EXPECT_TRUE(frmGL->StartupDone);
            EXPECT_TRUE(HeadlessErrorTexts().empty());
            break;
        }
        EXPECT_FALSE(frmGL->StartupDone);
        ASSERT_EQ(HeadlessErrorTexts().size(), 1u);
        EXPECT_EQ(HeadlessErrorTexts()[0], "Cannot allocate memory");
        EXPECT_FALSE(frmGL->Timer1.Enabled);
        EXPECT_EQ(Cells.size(), static_cast<size_t>(CellCount) + 1);
        EXPECT_EQ(Blocks.size(), static_cast<size_t>(BlockCount) + 1);
        EXPECT_EQ(HeadlessRun(5), 0);
        EXPECT_TRUE(HeadlessPresentTicks().empty());
        HeadlessKeyDown(VKEY_ESCAPE);
        HeadlessRun(5);
        EXPECT_TRUE(HeadlessWindow().Closed);
    }
    EXPECT_GT(k, 20);  // the map, the walkers and the meshes all allocate
}

}  // namespace
