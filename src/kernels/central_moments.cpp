#include "kernels/central_moments.hpp"

#include "kernels/parallel.hpp"

#include <cmath>

namespace kernels {

namespace {

constexpr int kLanes = 8;

struct Sums {
    double s[4] = {0, 0, 0, 0};
    std::size_t count = 0;
};

// Sum and count of the present values of x[begin, end).
Sums first_pass(const double* x, std::size_t begin, std::size_t end) {
    double acc[kLanes] = {};
    std::size_t cnt[kLanes] = {};
    std::size_t i = begin;
    for (; i + kLanes <= end; i += kLanes) {
        for (int t = 0; t < kLanes; ++t) {
            const double v = x[i + t];
            const bool present = v == v;
            acc[t] += present ? v : 0.0;
            cnt[t] += present;
        }
    }
    for (; i < end; ++i)
        if (x[i] == x[i]) {
            acc[0] += x[i];
            ++cnt[0];
        }
    Sums out;
    for (int t = 0; t < kLanes; ++t) {
        out.s[0] += acc[t];
        out.count += cnt[t];
    }
    return out;
}

// Sums of the 2nd, 3rd and 4th powers of the deviations from `mean`.
Sums second_pass(const double* x, std::size_t begin, std::size_t end, double mean) {
    double a2[kLanes] = {}, a3[kLanes] = {}, a4[kLanes] = {};
    std::size_t i = begin;
    for (; i + kLanes <= end; i += kLanes) {
        for (int t = 0; t < kLanes; ++t) {
            const double v = x[i + t];
            const double d = v == v ? v - mean : 0.0;
            const double d2 = d * d;
            a2[t] += d2;
            a3[t] += d2 * d;
            a4[t] += d2 * d2;
        }
    }
    for (; i < end; ++i) {
        if (x[i] != x[i]) continue;
        const double d = x[i] - mean, d2 = d * d;
        a2[0] += d2;
        a3[0] += d2 * d;
        a4[0] += d2 * d2;
    }
    Sums out;
    for (int t = 0; t < kLanes; ++t) {
        out.s[1] += a2[t];
        out.s[2] += a3[t];
        out.s[3] += a4[t];
    }
    return out;
}

}  // namespace

Moments central_moments(const double* x, std::size_t n) {
    Moments m;
    double total = 0.0;
    for (const Sums& p : map_pieces<Sums>(n, kRowPiece, [&](std::size_t b, std::size_t e) { return first_pass(x, b, e); })) {
        total += p.s[0];
        m.n += p.count;
    }
    if (m.n == 0) return m;
    m.mean = total / static_cast<double>(m.n);
    for (const Sums& p :
         map_pieces<Sums>(n, kRowPiece, [&](std::size_t b, std::size_t e) { return second_pass(x, b, e, m.mean); })) {
        m.m2 += p.s[1];
        m.m3 += p.s[2];
        m.m4 += p.s[3];
    }
    return m;
}

}  // namespace kernels
