/*
 * Scans buffers of doubles for NaN and infinity, counts NaN per buffer or per column, finds the
 * largest magnitude, and handles integer missing markers and constant buffers. Each vectorised
 * piece kernel covers a range [b, e) eight values a step in two four-lane accumulators, then takes
 * the last few values one at a time. The public functions hand pieces of the buffer to sum_pieces,
 * map_pieces or parallel_for and fold the per-piece results into one answer.
 */
#include "kernels/buffer_checks.hpp"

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

// x * 0 is 0 for a finite x and NaN otherwise.
QUORVIA_LANES_PIECE(piece_zero_products, const double* x) {
    // Products of finite values are 0 or -0.0, both equal to 0, so the sum stays exactly 0 until a
    // NaN product appears; that NaN then stays in every later sum.
    v4d lo = lanes::splat(0.0), hi = lo;
    std::size_t i = b;
    for (; i + 8 <= e; i += 8) {
        lo += lanes::load(x + i) * 0.0;
        hi += lanes::load(x + i + 4) * 0.0;
    }
    double tail = 0.0;
    for (; i < e; ++i) tail += x[i] * 0.0;
    return lanes::total(lo + v4d{tail, 0.0, 0.0, 0.0}, hi);
}

QUORVIA_LANES_PIECE(piece_nan_count, const double* x) {
    const v4d one = lanes::splat(1.0), zero = lanes::splat(0.0);
    v4d lo = zero, hi = zero;
    std::size_t i = b;
    for (; i + 8 <= e; i += 8) {
        const v4d v0 = lanes::load(x + i), v1 = lanes::load(x + i + 4);
        // v != v holds only for NaN, so each NaN lane adds 1; the count is held as a double and
        // stays exact up to 2^53.
        lo += v0 != v0 ? one : zero;
        hi += v1 != v1 ? one : zero;
    }
    double tail = 0.0;
    for (; i < e; ++i) tail += x[i] != x[i] ? 1.0 : 0.0;
    return lanes::total(lo + v4d{tail, 0.0, 0.0, 0.0}, hi);
}

// |x| compared lane by lane: NaN compares false and leaves the largest alone.
QUORVIA_LANES_PIECE(piece_largest_magnitude, const double* x) {
    // Starting at 0 makes an empty or all-NaN piece report 0.
    v4d lo = lanes::splat(0.0), hi = lo;
    std::size_t i = b;
    for (; i + 8 <= e; i += 8) {
        lo = lanes::larger(lo, lanes::abs(lanes::load(x + i)));
        hi = lanes::larger(hi, lanes::abs(lanes::load(x + i + 4)));
    }
    double largest = lanes::largest(lanes::larger(lo, hi));
    // std::max(largest, NaN) keeps largest because the NaN comparison is false, so the tail skips
    // NaN just as the lanes do.
    for (; i < e; ++i) largest = std::max(largest, std::fabs(x[i]));
    return largest;
}

}  // namespace

bool all_finite(const double* x, std::size_t n) {
    // The total is exactly 0 only when no value was NaN or infinite; one such value makes its
    // piece, and so the total, NaN, which compares unequal to 0.
    return sum_pieces(n, [&](std::size_t b, std::size_t e) { return piece_zero_products(x, b, e); }) == 0.0;
}

bool all_finite(const MatrixView& m) {
    // A contiguous block, row- or column-major, in one pass; else row by row.
    if ((m.col_stride == 1 && m.row_stride == static_cast<std::ptrdiff_t>(m.cols)) ||
        (m.row_stride == 1 && m.col_stride == static_cast<std::ptrdiff_t>(m.rows)))
        return all_finite(m.base, m.rows * m.cols);
    // Any other stride layout is read element by element through at, and the scan stops at the
    // first non-finite value.
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j)
            if (!std::isfinite(m.at(i, j))) return false;
    return true;
}

bool any_nan(const double* x, std::size_t n) { return count_nan(x, n) > 0; }

bool any_infinite(const double* x, std::size_t n) {
    // fabs turns -infinity into +infinity and NaN never wins the maximum, so equality with
    // +infinity means some value was infinite.
    return largest_magnitude(x, n) == std::numeric_limits<double>::infinity();
}

std::size_t count_nan(const double* x, std::size_t n) {
    return static_cast<std::size_t>(
        sum_pieces(n, [&](std::size_t b, std::size_t e) { return piece_nan_count(x, b, e); }));
}

std::vector<std::size_t> count_nan_columns(const double* rows, std::size_t n, std::size_t k) {
    // Rows per piece shrink as k grows so that a piece holds about kRowPiece values, but never
    // fewer than 1024 rows; k = 0 is treated as 1 to avoid dividing by zero.
    const std::size_t piece = std::max<std::size_t>(1024, kRowPiece / (k ? k : 1));
    std::vector<std::size_t> out(k, 0);
    for (const auto& part : map_pieces<std::vector<std::size_t>>(n, piece, [&](std::size_t b, std::size_t e) {
             std::vector<std::size_t> counts(k, 0);
             for (std::size_t i = b; i < e; ++i) {
                 const double* r = rows + i * k;
                 // The bool r[j] != r[j] adds 1 for a NaN and 0 otherwise.
                 for (std::size_t j = 0; j < k; ++j) counts[j] += r[j] != r[j];
             }
             return counts;
         }))
        for (std::size_t j = 0; j < k; ++j) out[j] += part[j];
    return out;
}

std::vector<std::size_t> count_nan_columns(const std::vector<const double*>& cols, std::size_t n) {
    const std::size_t pieces = piece_count(n, kRowPiece);
    std::vector<std::size_t> counts(cols.size() * pieces, 0);
    parallel_for(counts.size(), [&](std::size_t t) {
        // Task t is column t / pieces at piece t % pieces: with pieces = 3, task 7 is column 2,
        // piece 1.
        const std::size_t i = t / pieces, p = t % pieces;
        const std::size_t begin = p * kRowPiece, end = std::min(n, begin + kRowPiece);
        counts[t] = count_nan(cols[i] + begin, end - begin);
    });
    std::vector<std::size_t> out(cols.size(), 0);
    for (std::size_t t = 0; t < counts.size(); ++t) out[t / pieces] += counts[t];
    return out;
}

double largest_magnitude(const double* x, std::size_t n) {
    double largest = 0.0;
    for (double piece : map_pieces<double>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
             return piece_largest_magnitude(x, b, e);
         }))
        largest = std::max(largest, piece);
    return largest;
}

std::vector<double> largest_magnitudes(const std::vector<const double*>& cols, std::size_t n) {
    const std::size_t pieces = piece_count(n, kRowPiece);
    std::vector<double> parts(cols.size() * pieces, 0.0);
    parallel_for(parts.size(), [&](std::size_t t) {
        const std::size_t j = t / pieces, begin = (t % pieces) * kRowPiece, end = std::min(n, begin + kRowPiece);
        parts[t] = piece_largest_magnitude(cols[j], begin, end);
    });
    std::vector<double> out(cols.size(), 0.0);
    // Each column keeps the largest value among its pieces.
    for (std::size_t t = 0; t < parts.size(); ++t) out[t / pieces] = std::max(out[t / pieces], parts[t]);
    return out;
}

std::size_t count_missing(const std::int64_t* x, std::size_t n, std::optional<std::int64_t> missing) {
    // Without a marker nothing counts as missing; with one, plain equality counts it.
    if (!missing) return 0;
    return static_cast<std::size_t>(std::count(x, x + n, *missing));
}

bool all_equal(const double* x, std::size_t n) {
    // With n = 0, all_of returns true without reading x[0]; a NaN first value makes every
    // comparison false.
    return std::all_of(x, x + n, [&](double v) { return v == x[0]; });
}

}  // namespace kernels
