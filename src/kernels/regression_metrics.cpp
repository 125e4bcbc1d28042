#include "kernels/regression_metrics.hpp"

#include "kernels/lanes.hpp"
#include "kernels/parallel.hpp"

#include <algorithm>
#include <cmath>

// Vectors of lanes.hpp stay inside these functions (see there).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kernels {

namespace {

using lanes::v4d;

// The sums of one piece [b, e), compiled for AVX2 machines and for any other.
#define QUORVIA_PIECE(name, ...)                                                               \
    __attribute__((target_clones("avx2", "default"))) double name(__VA_ARGS__, std::size_t b, \
                                                                  std::size_t e)

QUORVIA_PIECE(piece_squared_error, const double* p, const double* a) {
    v4d lo = lanes::splat(0.0), hi = lo;
    std::size_t i = b;
    for (; i + 8 <= e; i += 8) {
        const v4d d0 = lanes::load(a + i) - lanes::load(p + i), d1 = lanes::load(a + i + 4) - lanes::load(p + i + 4);
        lo += d0 * d0;
        hi += d1 * d1;
    }
    double tail = 0.0;
    for (; i < e; ++i) tail += (a[i] - p[i]) * (a[i] - p[i]);
    return lanes::total(lo + v4d{tail, 0.0, 0.0, 0.0}, hi);
}

QUORVIA_PIECE(piece_absolute_error, const double* p, const double* a) {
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

// x * 0 is 0 for a finite x and NaN otherwise.
QUORVIA_PIECE(piece_zero_products, const double* x) {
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

QUORVIA_PIECE(piece_nan_count, const double* x) {
    const v4d one = lanes::splat(1.0), zero = lanes::splat(0.0);
    v4d lo = zero, hi = zero;
    std::size_t i = b;
    for (; i + 8 <= e; i += 8) {
        const v4d v0 = lanes::load(x + i), v1 = lanes::load(x + i + 4);
        lo += v0 != v0 ? one : zero;
        hi += v1 != v1 ? one : zero;
    }
    double tail = 0.0;
    for (; i < e; ++i) tail += x[i] != x[i] ? 1.0 : 0.0;
    return lanes::total(lo + v4d{tail, 0.0, 0.0, 0.0}, hi);
}

#undef QUORVIA_PIECE

// Sum of f(exact difference) over a piece of whole numbers, in eight lanes.
template <class F>
double whole_piece(const std::int64_t* p, const std::int64_t* a, std::size_t b, std::size_t e, F f) {
    double acc[8] = {};
    std::size_t i = b;
    auto term = [&](std::size_t j) { return f(static_cast<double>(static_cast<__int128>(a[j]) - p[j])); };
    for (; i + 8 <= e; i += 8)
        for (int l = 0; l < 8; ++l) acc[l] += term(i + l);
    for (; i < e; ++i) acc[0] += term(i);
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

template <class Piece>
double piece_total(std::size_t n, Piece piece) {
    double total = 0.0;
    for (double s : map_pieces<double>(n, kRowPiece, piece)) total += s;
    return total;
}

}  // namespace

double squared_error_sum(const double* predicted, const double* actual, std::size_t n) {
    return piece_total(n, [&](std::size_t b, std::size_t e) { return piece_squared_error(predicted, actual, b, e); });
}

double absolute_error_sum(const double* predicted, const double* actual, std::size_t n) {
    return piece_total(n, [&](std::size_t b, std::size_t e) { return piece_absolute_error(predicted, actual, b, e); });
}

double squared_error_sum(const std::int64_t* predicted, const std::int64_t* actual, std::size_t n) {
    return piece_total(n, [&](std::size_t b, std::size_t e) {
        return whole_piece(predicted, actual, b, e, [](double d) { return d * d; });
    });
}

double absolute_error_sum(const std::int64_t* predicted, const std::int64_t* actual, std::size_t n) {
    return piece_total(n, [&](std::size_t b, std::size_t e) {
        return whole_piece(predicted, actual, b, e, [](double d) { return std::fabs(d); });
    });
}

bool all_finite(const double* x, std::size_t n) {
    return piece_total(n, [&](std::size_t b, std::size_t e) { return piece_zero_products(x, b, e); }) == 0.0;
}

std::size_t count_nan(const double* x, std::size_t n) {
    return static_cast<std::size_t>(piece_total(n, [&](std::size_t b, std::size_t e) { return piece_nan_count(x, b, e); }));
}

}  // namespace kernels

namespace kernels {

std::vector<std::size_t> count_nan_columns(const double* rows, std::size_t n, std::size_t k) {
    const std::size_t piece = std::max<std::size_t>(1024, kRowPiece / (k ? k : 1));
    std::vector<std::size_t> out(k, 0);
    for (const auto& part : map_pieces<std::vector<std::size_t>>(n, piece, [&](std::size_t b, std::size_t e) {
             std::vector<std::size_t> counts(k, 0);
             for (std::size_t i = b; i < e; ++i) {
                 const double* r = rows + i * k;
                 for (std::size_t j = 0; j < k; ++j) counts[j] += r[j] != r[j];
             }
             return counts;
         }))
        for (std::size_t j = 0; j < k; ++j) out[j] += part[j];
    return out;
}

}  // namespace kernels
