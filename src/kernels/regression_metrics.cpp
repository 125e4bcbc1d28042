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
    // Per piece: its mean of `actual`, the squares about that mean and the
    // squared errors; the totals about the overall mean follow exactly from
    // the pieces' means (sum of squares about m = about m_p + n_p (m_p - m)^2).
    struct Piece {
        std::size_t n = 0;
        double mean = 0.0, total = 0.0, residual = 0.0;
    };
    const auto parts = map_pieces<Piece>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
        Piece p;
        p.n = e - b;
        p.mean = lane_sum(b, e, [&](std::size_t i) { return actual[i]; }) / static_cast<double>(p.n);
        p.total = lane_sum(b, e, [&](std::size_t i) {
            const double d = actual[i] - p.mean;
            return d * d;
        });
        p.residual = lane_sum(b, e, [&](std::size_t i) {
            const double d = actual[i] - predicted[i];
            return d * d;
        });
        return p;
    });
    double sum = 0.0;
    for (const Piece& p : parts) sum += p.mean * static_cast<double>(p.n);
    const double mean = sum / static_cast<double>(n);
    SquareSums out;
    for (const Piece& p : parts) {
        const double shift = p.mean - mean;
        out.total += p.total + static_cast<double>(p.n) * shift * shift;
        out.residual += p.residual;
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
