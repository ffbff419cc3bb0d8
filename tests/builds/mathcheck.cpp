// Compares sin, cos, sincos and atan of two implementations bit for bit over
// large sets of arguments: the C library of this build ("libc") and glibc's
// code compiled into the program ("auto": the variant glibc would pick on this
// processor, or "sse2", "fma", "fma4"); "game" is what common/maths.h gives
// the game on this build (the C library on Linux, glibc's code on Windows).
//
//   quandor_mathcheck hash IMPL COUNT       one line "set block hash" for each
//                                           block of 2^20 arguments of each set
//   quandor_mathcheck compare A B COUNT     differences between A and B in this
//                                           process; status 1 if there are any
//   quandor_mathcheck detail IMPL SET BLOCK every argument of one block with its
//                                           results, to find what differs
//
// COUNT is the number of random arguments of each random set; the fixed sets
// (special values, branch edges, the simulation's angles) are always whole.
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "quandor_libm.h"

namespace {

struct TImpl {
    double (*Sin)(double);
    double (*Cos)(double);
    void (*SinCos)(double, double*, double*);
    double (*Atan)(double);
};

double LibcSin(double x)
{
    return std::sin(x);
}
double LibcCos(double x)
{
    return std::cos(x);
}
void LibcSinCos(double x, double* s, double* c)
{
    sincos(x, s, c);
}
double LibcAtan(double x)
{
    return std::atan(x);
}

bool FindImpl(const std::string& name, TImpl& impl)
{
#ifdef _WIN32
    if (name == "game")
        return FindImpl("auto", impl);
#else
    if (name == "game")
        return FindImpl("libc", impl);
#endif
    if (name == "libc")
        impl = {LibcSin, LibcCos, LibcSinCos, LibcAtan};
    else if (name == "auto")
        impl = {QuandorGlibcSin, QuandorGlibcCos, QuandorGlibcSinCos, QuandorGlibcAtan};
    else if (name == "sse2")
        impl = {QuandorGlibcSin_sse2, QuandorGlibcCos_sse2, QuandorGlibcSinCos_sse2, QuandorGlibcAtan_sse2};
    else if (name == "fma")
        impl = {QuandorGlibcSin_fma, QuandorGlibcCos_fma, QuandorGlibcSinCos_fma, QuandorGlibcAtan_fma};
    else if (name == "fma4")
        impl = {QuandorGlibcSin_fma4, QuandorGlibcCos_fma4, QuandorGlibcSinCos_fma4, QuandorGlibcAtan_fma4};
    else
        return false;
    return true;
}

uint64_t Bits(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

double FromBits(uint64_t u)
{
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// A fixed 64-bit generator, the same on every build.
struct TRng {
    uint64_t S;
    uint64_t Next()
    {
        S = S * 6364136223846793005ull + 1442695040888963407ull;
        uint64_t z = S;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
};

// Special values: signed zeros, subnormals, the normal limits, infinities,
// NaNs, and multiples of pi/2 where the reductions are hardest.
std::vector<double> SpecialValues()
{
    std::vector<double> v = {0.0,
                             std::numeric_limits<double>::denorm_min(),
                             DBL_MIN / 2,
                             FromBits(0x000fffffffffffffull),
                             DBL_MIN,
                             DBL_EPSILON,
                             1.0,
                             DBL_MAX,
                             1e300,
                             1e22,
                             0x1p1023,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             FromBits(0x7ff0000000000001ull),
                             FromBits(0x7ff8000000000123ull)};
    for (int k = 1; k <= 2000; ++k) {
        const double m = k * 1.5707963267948966;
        v.push_back(m);
        v.push_back(std::nextafter(m, 0.0));
        v.push_back(std::nextafter(m, 1e308));
    }
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i)
        v.push_back(-v[i]);
    return v;
}

// Arguments just around the edges of the branches of glibc's sin, cos and
// atan (by the upper word of the double) and around powers of two.
std::vector<double> EdgeValues()
{
    std::vector<double> v;
    const uint32_t highs[] = {0x3e400000, 0x3e500000, 0x3feb6000, 0x400368fd, 0x419921fb, 0x7ff00000,
                              0x3fb00000, 0x3f600000, 0x3e500000, 0x40300000, 0x43400000, 0x3fc00000};
    TRng r{77};
    for (uint32_t h : highs)
        for (int d = -2; d <= 1; ++d)
            for (int i = 0; i < 4096; ++i) {
                const uint64_t hi = static_cast<uint64_t>(h + static_cast<uint32_t>(d)) << 32;
                const uint64_t lo = i < 16 ? static_cast<uint64_t>(i) : (i < 32 ? 0xffffffffull - (i - 16) : r.Next() & 0xffffffffull);
                v.push_back(FromBits(hi | lo));
                v.push_back(-FromBits(hi | lo));
            }
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        v.push_back(p);
        v.push_back(std::nextafter(p, 0.0));
        v.push_back(-std::nextafter(p, 1e308));
    }
    return v;
}

// The angles the simulation takes sines and cosines of: turns of TurnStep
// times a momentum that grows and decays by 1.5, strafes of pi/2, and half
// angles (radians) of mouse moves of any whole number of pixels over 3, also
// from pitch corrections; and quotients of small directions for the headings.
std::vector<double> SimulationValues()
{
    std::vector<double> v;
    const double turnStep = static_cast<double>(0.02f);
    const double factor = static_cast<double>(1.5f);
    for (int up = 0; up < 12; ++up)
        for (int down = 0; down < 12; ++down) {
            double m = 1.0;
            for (int i = 0; i < up; ++i)
                m = m * factor > 5.0 ? 5.0 : m * factor;
            for (int i = 0; i < down; ++i)
                m /= factor;
            v.push_back(turnStep * m);
            v.push_back(-turnStep * m);
        }
    v.push_back(1.5707963267948966);
    v.push_back(-1.5707963267948966);
    for (int px = -300000; px <= 300000; ++px) {
        const double a = static_cast<double>(px) / 3;
        v.push_back(-a * 3.141592653589793 / 360.0);
    }
    TRng r{99};
    for (int i = 0; i < 200000; ++i) {
        const double x = (r.Unit() - 0.5) * 0.01, z = (r.Unit() - 0.5) * 0.01;
        if (x != 0)
            v.push_back(z / x);
    }
    return v;
}

// Random sets: uniform over ranges the simulation uses and beyond, uniform
// over the magnitude (every exponent alike), and uniform over the bits.
struct TRandomSet {
    const char* Name;
    int Kind;  // 0 uniform in [-Range, Range], 1 log-uniform magnitude, 2 any bits
    double Range;
};
const TRandomSet RandomSets[] = {
    {"pi", 0, 3.141592653589793},
    {"ten", 0, 10.0},
    {"thousand", 0, 1000.0},
    {"million", 0, 1e6},
    {"reduce", 0, 105414350.0 * 2},
    {"magnitude", 1, 0},
    {"bits", 2, 0},
};

double RandomArg(const TRandomSet& s, TRng& r)
{
    if (s.Kind == 0)
        return (2 * r.Unit() - 1) * s.Range;
    if (s.Kind == 1) {
        const double m = std::ldexp(1.0 + r.Unit(), static_cast<int>(r.Next() % 2098) - 1074);
        return r.Next() & 1 ? -m : m;
    }
    return FromBits(r.Next());
}

// The five results of one argument.
void Results(const TImpl& f, double x, uint64_t out[5])
{
    double s = 0, c = 0;
    f.SinCos(x, &s, &c);
    out[0] = Bits(f.Sin(x));
    out[1] = Bits(f.Cos(x));
    out[2] = Bits(s);
    out[3] = Bits(c);
    out[4] = Bits(f.Atan(x));
}

const char* const FunctionNames[5] = {"sin", "cos", "sincos.sin", "sincos.cos", "atan"};
constexpr uint64_t BlockSize = 1u << 20;

// Calls Visit(set name, index, argument) for every argument of every set.
template <typename TVisit>
void ForEachArgument(uint64_t count, TVisit&& Visit)
{
    const std::pair<const char*, std::vector<double>> fixed[] = {
        {"special", SpecialValues()}, {"edges", EdgeValues()}, {"simulation", SimulationValues()}};
    for (const auto& [name, values] : fixed)
        for (uint64_t i = 0; i < values.size(); ++i)
            Visit(name, i, values[i]);
    uint64_t seed = 1;
    for (const TRandomSet& s : RandomSets) {
        TRng r{seed++};
        for (uint64_t i = 0; i < count; ++i)
            Visit(s.Name, i, RandomArg(s, r));
    }
}

int Hash(const TImpl& f, uint64_t count)
{
    std::string set;
    uint64_t h = 0, n = 0, block = 0;
    auto flush = [&] {
        if (n > 0)
            std::printf("%s %" PRIu64 " %016" PRIx64 "\n", set.c_str(), block, h);
        h = 0;
        n = 0;
    };
    ForEachArgument(count, [&](const char* name, uint64_t i, double x) {
        if (set != name || i / BlockSize != block) {
            flush();
            set = name;
            block = i / BlockSize;
        }
        uint64_t r[5];
        Results(f, x, r);
        for (uint64_t b : r)
            h = (h ^ b) * 0x100000001b3ull + (h >> 29);
        ++n;
    });
    flush();
    return 0;
}

int Compare(const TImpl& a, const TImpl& b, uint64_t count)
{
    uint64_t total = 0, differ[5] = {}, shown = 0;
    ForEachArgument(count, [&](const char* name, uint64_t, double x) {
        uint64_t ra[5], rb[5];
        Results(a, x, ra);
        Results(b, x, rb);
        ++total;
        for (int k = 0; k < 5; ++k)
            if (ra[k] != rb[k]) {
                ++differ[k];
                if (shown++ < 20)
                    std::printf("differs: %s %s(%016" PRIx64 ") %016" PRIx64 " %016" PRIx64 "\n", name,
                                FunctionNames[k], Bits(x), ra[k], rb[k]);
            }
    });
    uint64_t all = 0;
    for (int k = 0; k < 5; ++k) {
        std::printf("%s: %" PRIu64 " of %" PRIu64 " arguments differ\n", FunctionNames[k], differ[k], total);
        all += differ[k];
    }
    return all == 0 ? 0 : 1;
}

int Detail(const TImpl& f, const std::string& set, uint64_t block, uint64_t count)
{
    ForEachArgument(count, [&](const char* name, uint64_t i, double x) {
        if (set != name || i / BlockSize != block)
            return;
        uint64_t r[5];
        Results(f, x, r);
        std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n",
                    Bits(x), r[0], r[1], r[2], r[3], r[4]);
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    TImpl a{}, b{};
    if (mode == "hash" && argc == 4 && FindImpl(argv[2], a))
        return Hash(a, std::strtoull(argv[3], nullptr, 10));
    if (mode == "compare" && argc == 5 && FindImpl(argv[2], a) && FindImpl(argv[3], b))
        return Compare(a, b, std::strtoull(argv[4], nullptr, 10));
    if (mode == "detail" && argc == 6 && FindImpl(argv[2], a))
        return Detail(a, argv[3], std::strtoull(argv[4], nullptr, 10), std::strtoull(argv[5], nullptr, 10));
    if (mode == "variant") {
        std::printf("%d\n", QuandorGlibcVariant());
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s hash IMPL COUNT | compare IMPL IMPL COUNT | detail IMPL SET BLOCK COUNT | variant\n"
                 "IMPL: libc, auto, sse2, fma, fma4, game\n",
                 argv[0]);
    return 2;
}
