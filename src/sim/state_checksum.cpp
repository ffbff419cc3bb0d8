// State checksums: FNV-1a over the exact bits of every field.
#include "sim/state_checksum.h"

#include <cstring>

#include "camera/camera.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/textures.h"
#include "walkers/walker.h"

namespace {

// Reduces the simulation's state to 32-bit sums and puts differences between two sets of them into
// words. StateChecksumParts starts a fresh hash for each camera, settings or walker part, so a
// change in one part does not spread to the others, and DescribeChecksumDifference compares two
// lists index by index. The order of the Add calls is part of each result: adding, removing or
// moving one makes earlier recorded sums disagree.
struct THash {
    uint32_t H = 2166136261u;

    void Bytes(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        // FNV-1a takes the XOR before the multiplication. The product wraps modulo 2^32, which
        // unsigned arithmetic guarantees.
        for (size_t i = 0; i < n; ++i)
            H = (H ^ b[i]) * 16777619u;
    }
    // Each field on its own, so that padding between fields never counts.
    template <typename T>
    void Add(const T& v)
    {
        // Hashing the bits is stricter than comparing values: 0.0 and -0.0 are equal but give
        // different sums.
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        Bytes(b, sizeof(T));
    }
    // For a TVec3 this overload is preferred to the template. Another struct type needs its own
    // overload too, otherwise the template would hash its raw bytes, including any padding.
    void Add(const TVec3& v)
    {
        Add(v.X);
        Add(v.Y);
        Add(v.Z);
    }
    void Add(const TVecXZ& v)
    {
        Add(v.X);
        Add(v.Z);
    }
    void Add(const TColor4& c)
    {
        Add(c.r);
        Add(c.g);
        Add(c.b);
        Add(c.a);
    }
};

uint32_t WalkerSum(const TWalker& w)
{
    // Every field of TWalker goes in. A field added to the struct must be added here as well, or a
    // drift in it will not show in this sum.
    THash h;
    h.Add(w.Pos);
    h.Add(w.Move);
    h.Add(w.Side);
    h.Add(w.Face);
    h.Add(w.JumpLift);
    h.Add(w.HopLift);
    h.Add(w.AirTime);
    h.Add(w.PrevPos);
    h.Add(w.SwingRate);
    h.Add(w.SpreadRate);
    h.Add(w.SwingAngle);
    h.Add(w.SpreadAngle);
    h.Add(w.GroundY);
    h.Add(w.JumpKey);
    h.Add(w.JumpSwingDone);
    h.Add(w.Jumping);
    h.Add(w.Hopping);
    h.Add(w.RunKey);
    h.Add(w.Halted);
    h.Add(w.Mode);
    h.Add(w.CellIndex);
    for (bool k : w.Keys)
        h.Add(k);
    for (double m : w.Momentum)
        h.Add(m);
    for (const TColor4& c : w.PartColor)
        h.Add(c);
    return h.H;
}

uint32_t CameraSum()
{
    THash h;
    h.Add(WorldUp);
    for (float v : WindowedUp)
        h.Add(v);
    h.Add(CamUp);
    h.Add(CamSide);
    h.Add(CamForward);
    h.Add(Pitch);
    h.Add(PitchLimit);
    for (float v : LookTarget)
        h.Add(v);
    h.Add(EyeHeight);
    h.Add(ChaseEye);
    h.Add(CamDistance);
    h.Add(CamDistanceTarget);
    h.Add(TopViewHeight);
    h.Add(ForwardLength);
    h.Add(LastMouseX);
    h.Add(LastMouseY);
    return h.H;
}

uint32_t SettingsSum()
{
    THash h;
    h.Add(ViewMode);
    h.Add(FogOn);
    h.Add(Textured);
    h.Add(MirrorFloor);
    h.Add(ShowMap);
    h.Add(FullScreen);
    h.Add(FloorAlpha);
    for (const TColor4& c : Palette)
        h.Add(c);
    return h.H;
}

const char* PartName(size_t i)
{
    // The slot just after the last walker: 4 + 30 = 34. Walker slots 4 to 33 get nullptr below,
    // which tells the caller to make the name from the number.
    if (i == static_cast<size_t>(SumFirstWalker) + MaxWalkers)
        return "the maze";
    switch (i) {
    case SumSeed: return "the random seed";
    case SumCamera: return "the camera";
    case SumSettings: return "the settings";
    case SumWalkerCount: return "the walker count";
    default: return nullptr;
    }
}

}  // namespace

std::vector<uint32_t> StateChecksumParts()
{
    // All 30 walkers have a slot, active or not, so the length is 34 whatever WalkerCount is.
    // Walker 3 is at index 7.
    std::vector<uint32_t> parts(static_cast<size_t>(SumFirstWalker) + static_cast<size_t>(MaxWalkers));
    parts[SumSeed] = RandSeed;
    parts[SumCamera] = CameraSum();
    parts[SumSettings] = SettingsSum();
    parts[SumWalkerCount] = static_cast<uint32_t>(WalkerCount);
    for (int i = 0; i < MaxWalkers; ++i)
        parts[SumFirstWalker + i] = WalkerSum(Walkers[i]);
    return parts;
}

uint32_t MazeChecksum()
{
    THash h;
    h.Add(MapRowCount);
    h.Add(MapColCount);
    h.Add(CellCount);
    h.Add(BlockCount);
    // Entry 0 stands for no cell and is skipped. The second test keeps the loop inside the vector
    // if CellCount is larger than what it holds.
    for (int32_t i = 1; i <= CellCount && static_cast<size_t>(i) < Cells.size(); ++i) {
        const TCell& c = Cells[i];
        h.Add(c.Center);
        h.Add(c.HasPillar);
        for (bool f : c.Faces)
            h.Add(f);
        for (bool f : c.SideBlocked)
            h.Add(f);
        for (bool f : c.CornerPosts)
            h.Add(f);
    }
    for (int32_t i = 1; i <= BlockCount && static_cast<size_t>(i) < Blocks.size(); ++i)
        h.Add(Blocks[i].Center);
    return h.H;
}

std::string DescribeChecksumDifference(const std::vector<uint32_t>& Recorded, const std::vector<uint32_t>& Now)
{
    std::string text;
    auto add = [&](const std::string& what) { text += (text.empty() ? "" : ", ") + what; };
    if (Recorded.size() != Now.size())
        add("the number of checksum parts (" + std::to_string(Recorded.size()) + " recorded, " +
            std::to_string(Now.size()) + " now)");
    // After a difference in length only the shared slots are compared: with 35 recorded and 34
    // now, indices 0 to 33.
    const size_t n = Recorded.size() < Now.size() ? Recorded.size() : Now.size();
    for (size_t i = 0; i < n; ++i) {
        if (Recorded[i] == Now[i])
            continue;
        // A null name means a walker slot, numbered by its distance from SumFirstWalker, so index
        // 7 reads "walker 3".
        if (const char* name = PartName(i))
            add(name);
        else
            add(i == SumFirstWalker ? std::string("the player (walker 0)")
                                    : "walker " + std::to_string(i - SumFirstWalker));
    }
    return text;
}
