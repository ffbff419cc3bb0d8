// Shared value types: vectors, colours and arrays indexed from 1.
#pragma once

#include <cstdint>

struct TVec3 {
    double X, Y, Z;
};

// A direction in the floor plane.
struct TVecXZ {
    double X, Z;
};

struct TColor4 {
    double r, g, b, a;
};

// Fixed array whose first element is index 1, so that code reads like the
// rules it implements (Keys[1] is the forward control, Faces[6] the ceiling).
template <typename T, int N>
struct Array1 {
    T Item[N];

    T& operator[](int i) { return Item[i - 1]; }
    const T& operator[](int i) const { return Item[i - 1]; }
    static constexpr int Count() { return N; }
    T* begin() { return Item; }
    T* end() { return Item + N; }
    const T* begin() const { return Item; }
    const T* end() const { return Item + N; }
};
