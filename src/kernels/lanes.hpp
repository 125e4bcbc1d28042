// Eight running sums held in two vectors of four doubles (GCC vector
// extensions: AVX registers where the machine has them, pairs of SSE2
// registers elsewhere). Value i of a buffer always goes to lane i % 8 and the
// lanes are combined in one fixed order, so every build gives the same sums.
#pragma once

#include <cstddef>
#include <cstring>

// The helpers are always inlined into their (AVX2 or plain) callers; the
// warning about passing AVX-sized vectors without AVX does not apply then.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kernels {
namespace lanes {

#define QUORVIA_LANE inline __attribute__((always_inline))

typedef double v4d __attribute__((vector_size(32)));

QUORVIA_LANE v4d load(const double* p) {
    v4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QUORVIA_LANE v4d splat(double x) { return v4d{x, x, x, x}; }

QUORVIA_LANE double total(const v4d& lo, const v4d& hi) {
    return ((lo[0] + lo[1]) + (lo[2] + lo[3])) + ((hi[0] + hi[1]) + (hi[2] + hi[3]));
}

typedef long long v4i __attribute__((vector_size(32)));

// |v| lane by lane: the sign bit cleared, in one operation.
QUORVIA_LANE v4d abs(const v4d& v) {
    constexpr long long magnitude = 0x7fffffffffffffffLL;
    return (v4d)((v4i)v & v4i{magnitude, magnitude, magnitude, magnitude});
}

// The larger of a and b lane by lane; a where b is NaN.
QUORVIA_LANE v4d larger(const v4d& a, const v4d& b) { return a < b ? b : a; }

// The largest of the four lanes (none of them NaN).
QUORVIA_LANE double largest(const v4d& v) {
    const double x = v[0] < v[1] ? v[1] : v[0], y = v[2] < v[3] ? v[3] : v[2];
    return x < y ? y : x;
}

// v where v is a number, 0 where it is NaN.
QUORVIA_LANE v4d present(const v4d& v) { return v == v ? v : splat(0.0); }

#undef QUORVIA_LANE

}  // namespace lanes
}  // namespace kernels

// A kernel over one piece [b, e) of its buffers, compiled for AVX2 machines
// and for any other: QUORVIA_LANES_PIECE(name, const double* x) { ... }.
#define QUORVIA_LANES_PIECE(name, ...)                                                         \
    __attribute__((target_clones("avx2", "default"))) double name(__VA_ARGS__, std::size_t b, \
                                                                  std::size_t e)

#pragma GCC diagnostic pop
