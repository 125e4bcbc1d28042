#include "kernels/central_moments.hpp"

#include "kernels/lanes.hpp"
#include "kernels/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// Vectors of lanes.hpp stay inside these functions (see there).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kernels {

namespace {

using lanes::v4d;

// a + b as the rounded sum and what the rounding left out (Knuth's TwoSum).
struct Exact {
    double sum, low;
};
Exact two_sum(double a, double b) {
    const double s = a + b, bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// The moments of a piece from its count, its first-pass mean `m`, its smallest
// and largest value and the sums s1 .. s4 of the powers of the deviations from
// `m`. The first-pass mean is off by rounding; the sum of the deviations tells
// by how much, and the sums are moved to the corrected mean, so that pieces
// merge without carrying that error into their spread. A piece whose values
// are all equal has no spread at all, whatever the rounding of its mean.
Moments corrected(std::size_t n, double m, double lo, double hi, double s1, double s2, double s3, double s4) {
    Moments out;
    out.n = n;
    if (n == 0) return out;
    out.lo = lo;
    out.hi = hi;
    if (lo == hi) {
        out.mean = lo;
        return out;
    }
    const double count = static_cast<double>(n), e = s1 / count, e2 = e * e;
    const Exact mean = two_sum(m, e);
    out.mean = mean.sum;
    out.mean_low = mean.low;
    // Rounding can leave an even power's sum a hair below 0; NaN stays NaN.
    const double m2 = s2 - s1 * e, m4 = s4 - 4.0 * e * s3 + 6.0 * e2 * s2 - 3.0 * count * e2 * e2;
    out.m2 = m2 < 0.0 ? 0.0 : m2;
    out.m3 = s3 - 3.0 * e * s2 + 2.0 * count * e2 * e;
    out.m4 = m4 < 0.0 ? 0.0 : m4;
    return out;
}

// Moments of the contiguous values x[begin, end), two passes over the piece.
__attribute__((target_clones("avx2", "default"))) Moments piece_moments(const double* x, std::size_t begin,
                                                                       std::size_t end) {
    const v4d one = lanes::splat(1.0), zero = lanes::splat(0.0);
    v4d s0 = zero, s1 = zero, c0 = zero, c1 = zero;
    v4d lo0 = lanes::splat(std::numeric_limits<double>::infinity()), lo1 = lo0, hi0 = -lo0, hi1 = hi0;
    std::size_t i = begin;
    for (; i + 8 <= end; i += 8) {
        const v4d v0 = lanes::load(x + i), v1 = lanes::load(x + i + 4);
        s0 += lanes::present(v0);
        s1 += lanes::present(v1);
        c0 += v0 == v0 ? one : zero;
        c1 += v1 == v1 ? one : zero;
        lo0 = v0 < lo0 ? v0 : lo0;  // NaN compares false and leaves the bounds alone
        lo1 = v1 < lo1 ? v1 : lo1;
        hi0 = v0 > hi0 ? v0 : hi0;
        hi1 = v1 > hi1 ? v1 : hi1;
    }
    double tail_sum = 0.0, tail_count = 0.0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (; i < end; ++i)
        if (x[i] == x[i]) {
            tail_sum += x[i];
            tail_count += 1.0;
            lo = std::min(lo, x[i]);
            hi = std::max(hi, x[i]);
        }
    for (int l = 0; l < 4; ++l) {
        lo = std::min({lo, lo0[l], lo1[l]});
        hi = std::max({hi, hi0[l], hi1[l]});
    }
    s0 += v4d{tail_sum, 0.0, 0.0, 0.0};
    c0 += v4d{tail_count, 0.0, 0.0, 0.0};
    const double count = lanes::total(c0, c1);
    const std::size_t n = static_cast<std::size_t>(count);
    if (n == 0) return Moments{};
    const double m = lanes::total(s0, s1) / count;
    const v4d mean = lanes::splat(m);
    v4d a1 = zero, b1 = zero, a2 = zero, b2 = zero, a3 = zero, b3 = zero, a4 = zero, b4 = zero;
    i = begin;
    for (; i + 8 <= end; i += 8) {
        const v4d v0 = lanes::load(x + i), v1 = lanes::load(x + i + 4);
        const v4d d0 = v0 == v0 ? v0 - mean : zero, d1 = v1 == v1 ? v1 - mean : zero;
        const v4d q0 = d0 * d0, q1 = d1 * d1;
        a1 += d0;
        b1 += d1;
        a2 += q0;
        b2 += q1;
        a3 += q0 * d0;
        b3 += q1 * d1;
        a4 += q0 * q0;
        b4 += q1 * q1;
    }
    double t1 = 0.0, t2 = 0.0, t3 = 0.0, t4 = 0.0;
    for (; i < end; ++i) {
        if (x[i] != x[i]) continue;
        const double d = x[i] - m, q = d * d;
        t1 += d;
        t2 += q;
        t3 += q * d;
        t4 += q * q;
    }
    a1 += v4d{t1, 0.0, 0.0, 0.0};
    a2 += v4d{t2, 0.0, 0.0, 0.0};
    a3 += v4d{t3, 0.0, 0.0, 0.0};
    a4 += v4d{t4, 0.0, 0.0, 0.0};
    return corrected(n, m, lo, hi, lanes::total(a1, b1), lanes::total(a2, b2), lanes::total(a3, b3),
                     lanes::total(a4, b4));
}

// The same for a column of a row-major table (values `stride` apart).
Moments strided_moments(const double* x, std::size_t begin, std::size_t end, std::size_t stride) {
    std::size_t n = 0;
    double sum = 0.0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = begin; i < end; ++i) {
        const double v = x[i * stride];
        if (v == v) {
            sum += v;
            ++n;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (n == 0) return Moments{};
    const double m = sum / static_cast<double>(n);
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double v = x[i * stride];
        if (v != v) continue;
        const double d = v - m, q = d * d;
        s1 += d;
        s2 += q;
        s3 += q * d;
        s4 += q * q;
    }
    return corrected(n, m, lo, hi, s1, s2, s3, s4);
}

// strided_moments of the four neighbouring columns j .. j + 3 at once, one
// column a lane: each lane's sums run down its column in order, value after
// value, exactly as strided_moments takes them, while a row's four values
// are read together. A missing value adds -0.0 (or, squared, +0.0 to sums of
// squares, which are never -0.0): either leaves the sum as it is.
__attribute__((target_clones("avx2", "default"))) void four_columns(const double* rows, std::size_t begin,
                                                                   std::size_t end, std::size_t k, std::size_t j,
                                                                   Moments* out) {
    const v4d zero = lanes::splat(0.0), one = lanes::splat(1.0), none = lanes::splat(-0.0);
    v4d sum = zero, count = zero, lo = lanes::splat(std::numeric_limits<double>::infinity()), hi = -lo;
    for (std::size_t i = begin; i < end; ++i) {
        const v4d v = lanes::load(rows + i * k + j);
        sum += v == v ? v : none;
        count += v == v ? one : zero;
        lo = v < lo ? v : lo;  // NaN compares false and leaves the bounds alone
        hi = hi < v ? v : hi;
    }
    const v4d m = sum / count;
    v4d s1 = zero, s2 = zero, s3 = zero, s4 = zero;
    for (std::size_t i = begin; i < end; ++i) {
        const v4d v = lanes::load(rows + i * k + j);
        const v4d d = v == v ? v - m : none, q = d * d;
        s1 += d;
        s2 += q;
        s3 += q * d;
        s4 += q * q;
    }
    for (int l = 0; l < 4; ++l) {
        const std::size_t n = static_cast<std::size_t>(count[l]);
        out[l] = n == 0 ? Moments{} : corrected(n, m[l], lo[l], hi[l], s1[l], s2[l], s3[l], s4[l]);
    }
}

// The moments of the k columns of a row-major table over rows [begin, end),
// into out[0 .. k - 1]: four neighbouring columns at a time, the last four
// columns of the table for the last ones (of which only those not yet taken
// are kept); a table of fewer than four columns column by column.
void row_piece_moments(const double* rows, std::size_t begin, std::size_t end, std::size_t k, Moments* out) {
    if (k < 4) {
        for (std::size_t j = 0; j < k; ++j) out[j] = strided_moments(rows + j, begin, end, k);
        return;
    }
    Moments four[4];
    for (std::size_t j = 0; j < k; j += 4) {
        const std::size_t first = std::min(j, k - 4);
        four_columns(rows, begin, end, k, first, four);
        for (std::size_t l = j - first; l < 4; ++l) out[first + l] = four[l];
    }
}

}  // namespace

Moments merge(const Moments& a, const Moments& b) {
    if (a.n == 0) return b;
    if (b.n == 0) return a;
    const double na = static_cast<double>(a.n), nb = static_cast<double>(b.n), n = na + nb;
    // The means differ by far less than they are large when the sample sits
    // far from 0: their low parts keep the difference exact enough.
    const double delta = (b.mean - a.mean) + (b.mean_low - a.mean_low), d2 = delta * delta;
    Moments m;
    m.n = a.n + b.n;
    m.lo = std::min(a.lo, b.lo);
    m.hi = std::max(a.hi, b.hi);
    const Exact mean = two_sum(a.mean, delta * nb / n);
    m.mean = mean.sum;
    m.mean_low = mean.low + a.mean_low;
    m.m2 = a.m2 + b.m2 + d2 * na * nb / n;
    m.m3 = a.m3 + b.m3 + d2 * delta * na * nb * (na - nb) / (n * n) + 3.0 * delta * (na * b.m2 - nb * a.m2) / n;
    m.m4 = a.m4 + b.m4 + d2 * d2 * na * nb * (na * na - na * nb + nb * nb) / (n * n * n) +
           6.0 * d2 * (na * na * b.m2 + nb * nb * a.m2) / (n * n) + 4.0 * delta * (na * b.m3 - nb * a.m3) / n;
    return m;
}

std::vector<Moments> central_moments(const std::vector<const double*>& samples,
                                     const std::vector<std::size_t>& sizes) {
    // One task per (sample, piece); each sample's pieces merged in order.
    std::vector<std::size_t> first(samples.size() + 1, 0);
    for (std::size_t s = 0; s < samples.size(); ++s) first[s + 1] = first[s] + piece_count(sizes[s], kRowPiece);
    std::vector<Moments> parts(first.back());
    parallel_for(parts.size(), [&](std::size_t task) {
        std::size_t s = 0;
        while (first[s + 1] <= task) ++s;
        const std::size_t p = task - first[s];
        const std::size_t begin = p * kRowPiece, end = std::min(sizes[s], begin + kRowPiece);
        parts[task] = piece_moments(samples[s], begin, end);
    });
    std::vector<Moments> out(samples.size());
    for (std::size_t s = 0; s < samples.size(); ++s)
        for (std::size_t t = first[s]; t < first[s + 1]; ++t) out[s] = merge(out[s], parts[t]);
    return out;
}

Moments central_moments(const double* x, std::size_t n) {
    return central_moments(std::vector<const double*>{x}, std::vector<std::size_t>{n})[0];
}

std::vector<Moments> column_moments(const double* rows, std::size_t n, std::size_t k) {
    // Pieces of rows; within a piece the columns are taken side by side.
    const std::size_t piece = std::max<std::size_t>(1024, kRowPiece / (k ? k : 1));
    const std::size_t pieces = piece_count(n, piece);
    std::vector<Moments> parts(pieces * k);
    parallel_for(pieces, [&](std::size_t p) {
        const std::size_t begin = p * piece, end = std::min(n, begin + piece);
        row_piece_moments(rows, begin, end, k, parts.data() + p * k);
    });
    std::vector<Moments> out(k);
    for (std::size_t p = 0; p < pieces; ++p)
        for (std::size_t j = 0; j < k; ++j) out[j] = merge(out[j], parts[p * k + j]);
    return out;
}

}  // namespace kernels
