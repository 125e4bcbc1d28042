/*
 * Computes error sums of predictions against ground truth by cutting n items into pieces of
 * kRowPiece through map_pieces or sum_pieces, summing each piece in vector lanes and adding the
 * partial results in piece order, so the total does not depend on the number of cores. The
 * squared-error pass can also report each side's largest magnitude in the same sweep. Whole-number
 * inputs take each difference exactly in 128 bits before it becomes a double, and
 * r_square_of_scaled turns sums taken on scaled samples back into the plain ratio.
 */
#include "kernels/regression_metrics.hpp"

#include "kernels/central_moments.hpp"
#include "kernels/lanes.hpp"
#include "kernels/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

// Vectors of lanes.hpp stay inside these functions (see there).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kernels {

namespace {

using lanes::v4d;

// The squared differences of one piece, in the same order either way, and
// with kMagnitudes the largest magnitude on each side too (which the error
// sums of mse and rmse do not need, and do not pay for).
template <bool kMagnitudes>
inline __attribute__((always_inline)) SquaredErrors squared_errors_of_piece(const double* p, const double* a, std::size_t b, std::size_t e) {
    // Two four-lane accumulators take the first and second halves of every eight items. The
    // remainder goes to `tail`, which is folded into lane 0 of `lo`, so the order of additions
    // depends only on b and e.
    v4d lo = lanes::splat(0.0), hi = lo, largest_p = lo, largest_a = lo;
    std::size_t i = b;
    for (; i + 8 <= e; i += 8) {
        const v4d p0 = lanes::load(p + i), p1 = lanes::load(p + i + 4);
        const v4d a0 = lanes::load(a + i), a1 = lanes::load(a + i + 4);
        const v4d d0 = a0 - p0, d1 = a1 - p1;
        lo += d0 * d0;
        hi += d1 * d1;
        if constexpr (kMagnitudes) {
            largest_p = lanes::larger(lanes::larger(largest_p, lanes::abs(p0)), lanes::abs(p1));
            largest_a = lanes::larger(lanes::larger(largest_a, lanes::abs(a0)), lanes::abs(a1));
        }
    }
    SquaredErrors out;
    double tail = 0.0;
    for (; i < e; ++i) tail += (a[i] - p[i]) * (a[i] - p[i]);
    if constexpr (kMagnitudes) {
        out.largest_predicted = lanes::largest(largest_p);
        out.largest_actual = lanes::largest(largest_a);
        // The vector loop stopped at b + (e - b) / 8 * 8; for b = 0 and e = 13 that leaves items 8
        // to 12 for this scalar pass.
        for (i = b + (e - b) / 8 * 8; i < e; ++i) {
            out.largest_predicted = std::max(out.largest_predicted, std::fabs(p[i]));
            out.largest_actual = std::max(out.largest_actual, std::fabs(a[i]));
        }
    }
    out.sum = lanes::total(lo + v4d{tail, 0.0, 0.0, 0.0}, hi);
    return out;
}

// GCC builds an AVX2 version and a default one and picks between them by the processor at load
// time. This is the only piece kernel that tracks magnitudes.
__attribute__((target_clones("avx2", "default"))) SquaredErrors piece_squared_errors(const double* p, const double* a,
                                                                                    std::size_t b, std::size_t e) {
    return squared_errors_of_piece<true>(p, a, b, e);
}

QUORVIA_LANES_PIECE(piece_squared_error, const double* p, const double* a) {
    return squared_errors_of_piece<false>(p, a, b, e).sum;
}

QUORVIA_LANES_PIECE(piece_absolute_error, const double* p, const double* a) {
    v4d lo = lanes::splat(0.0), hi = lo;
    std::size_t i = b;
    for (; i + 8 <= e; i += 8) {
        lo += lanes::abs(lanes::load(a + i) - lanes::load(p + i));
        hi += lanes::abs(lanes::load(a + i + 4) - lanes::load(p + i + 4));
    }
    double tail = 0.0;
    for (; i < e; ++i) tail += std::fabs(a[i] - p[i]);
    return lanes::total(lo + v4d{tail, 0.0, 0.0, 0.0}, hi);
}


// Sum of f(exact difference) over a piece of whole numbers, in eight lanes.
template <class F>
double whole_piece(const std::int64_t* p, const std::int64_t* a, std::size_t b, std::size_t e, F f) {
    double acc[8] = {};
    std::size_t i = b;
    // Subtracting in __int128 keeps differences such as INT64_MAX - INT64_MIN from overflowing.
    // The exact result is rounded to a double once, and only then squared or made absolute.
    auto term = [&](std::size_t j) { return f(static_cast<double>(static_cast<__int128>(a[j]) - p[j])); };
    // Item i + l always goes to acc[l] and leftovers go to acc[0], and the fixed pairing below
    // sums the eight accumulators, so the result is the same on every run.
    for (; i + 8 <= e; i += 8)
        for (int l = 0; l < 8; ++l) acc[l] += term(i + l);
    for (; i < e; ++i) acc[0] += term(i);
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

}  // namespace

SquaredErrors squared_errors(const double* predicted, const double* actual, std::size_t n) {
    SquaredErrors out;
    // Maxima start at 0, which works because magnitudes are never negative; piece sums are added
    // in piece order.
    for (const SquaredErrors& piece : map_pieces<SquaredErrors>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
             return piece_squared_errors(predicted, actual, b, e);
         })) {
        out.sum += piece.sum;
        out.largest_predicted = std::max(out.largest_predicted, piece.largest_predicted);
        out.largest_actual = std::max(out.largest_actual, piece.largest_actual);
    }
    return out;
}

double squared_error_sum(const double* predicted, const double* actual, std::size_t n) {
    return sum_pieces(n, [&](std::size_t b, std::size_t e) { return piece_squared_error(predicted, actual, b, e); });
}

double absolute_error_sum(const double* predicted, const double* actual, std::size_t n) {
    return sum_pieces(n, [&](std::size_t b, std::size_t e) { return piece_absolute_error(predicted, actual, b, e); });
}

double squared_error_sum(const std::int64_t* predicted, const std::int64_t* actual, std::size_t n) {
    return sum_pieces(n, [&](std::size_t b, std::size_t e) {
        return whole_piece(predicted, actual, b, e, [](double d) { return d * d; });
    });
}

double absolute_error_sum(const std::int64_t* predicted, const std::int64_t* actual, std::size_t n) {
    return sum_pieces(n, [&](std::size_t b, std::size_t e) {
        return whole_piece(predicted, actual, b, e, [](double d) { return std::fabs(d); });
    });
}

double r_square_of_scaled(double residual, double residual_scale, double total, double total_scale) {
    if (total == 0.0) return residual == 0.0 ? 1.0 : 0.0;
    // residual / total = (residual' / total') * (total_scale / residual_scale)**2
    const int shift = 2 * (std::ilogb(total_scale) - std::ilogb(residual_scale));
    return 1.0 - std::ldexp(residual / total, shift);
}

double total_square_sum(const std::int64_t* x, std::size_t n) {
    std::vector<double> shifted(n);
    // Shifting every value by x[0] leaves the sum of squares about the mean unchanged, and it
    // brings values near 2^63 to small, exactly representable differences.
    for (std::size_t i = 0; i < n; ++i) shifted[i] = static_cast<double>(static_cast<__int128>(x[i]) - x[0]);
    return central_moments(shifted.data(), n).m2;
}

}  // namespace kernels
