#include "kernels/regression_metrics.hpp"

#include "kernels/parallel.hpp"

#include <cmath>

namespace kernels {

namespace {

// Eight running sums per piece break the dependency chain of one accumulator
// and map onto vector lanes; they are always combined in the same order, so
// the result does not depend on the machine or the number of cores.
constexpr int kLanes = 8;

template <class Term>
double lane_sum(std::size_t begin, std::size_t end, Term term) {
    double acc[kLanes] = {};
    std::size_t i = begin;
    for (; i + kLanes <= end; i += kLanes)
        for (int t = 0; t < kLanes; ++t) acc[t] += term(i + t);
    for (; i < end; ++i) acc[0] += term(i);
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

template <class Term>
double piece_sum(std::size_t n, Term term) {
    double total = 0.0;
    for (double s : map_pieces<double>(n, kRowPiece, [&](std::size_t b, std::size_t e) { return lane_sum(b, e, term); }))
        total += s;
    return total;
}

}  // namespace

double squared_error_sum(const double* predicted, const double* actual, std::size_t n) {
    return piece_sum(n, [&](std::size_t i) {
        const double d = actual[i] - predicted[i];
        return d * d;
    });
}

double absolute_error_sum(const double* predicted, const double* actual, std::size_t n) {
    return piece_sum(n, [&](std::size_t i) { return std::fabs(actual[i] - predicted[i]); });
}

SquareSums square_sums(const double* predicted, const double* actual, std::size_t n) {
    const double mean = piece_sum(n, [&](std::size_t i) { return actual[i]; }) / static_cast<double>(n);
    SquareSums out;
    for (const SquareSums& p : map_pieces<SquareSums>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
             SquareSums s;
             s.residual = lane_sum(b, e, [&](std::size_t i) {
                 const double d = actual[i] - predicted[i];
                 return d * d;
             });
             s.total = lane_sum(b, e, [&](std::size_t i) {
                 const double d = actual[i] - mean;
                 return d * d;
             });
             return s;
         })) {
        out.residual += p.residual;
        out.total += p.total;
    }
    return out;
}

bool all_finite(const double* x, std::size_t n) {
    // Finite values times 0 give 0; NaN and infinity give NaN.
    return piece_sum(n, [&](std::size_t i) { return x[i] * 0.0; }) == 0.0;
}

std::size_t count_nan(const double* x, std::size_t n) {
    return static_cast<std::size_t>(piece_sum(n, [&](std::size_t i) { return x[i] != x[i] ? 1.0 : 0.0; }));
}

}  // namespace kernels
