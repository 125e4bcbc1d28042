/*
 * Computes label ranges and checks, agreement counts, binary confusion counts and mean log loss
 * over label buffers. Each function cuts the buffer into pieces of kRowPiece values through
 * map_pieces, computes a small partial result per piece, and folds the partials in order on the
 * calling thread. The templates are defined here and instantiated at the end for double and
 * std::int64_t only.
 */
#include "kernels/classification_metrics.hpp"

#include "kernels/parallel.hpp"

#include <algorithm>
#include <cmath>

namespace kernels {

namespace {

// The number of independent partial sums log_loss keeps per piece, filled eight terms a step.
constexpr int kLanes = 8;

template <class T>
void range_piece(const T* x, std::size_t begin, std::size_t end, LabelRange<T>& r) {
    // An empty range leaves r.empty set, so label_range skips that piece.
    if (begin >= end) return;
    T lo = x[begin], hi = x[begin];
    // odd marks a piece that needs a second pass: v - floor(v) is nonzero for a fraction and NaN
    // for NaN or infinity, and both compare unequal to 0.
    bool odd = false;
    for (std::size_t i = begin; i < end; ++i) {
        const T v = x[i];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        if constexpr (std::is_floating_point_v<T>) odd |= (v - std::floor(v)) != 0.0;  // NaN, inf, fractions
    }
    r.empty = false;
    r.lo = lo;
    r.hi = hi;
    if constexpr (std::is_floating_point_v<T>) {
        // Only a flagged piece is read again, to tell non-finite values from fractional ones, so a
        // piece of whole numbers costs one pass.
        if (odd) {
            for (std::size_t i = begin; i < end; ++i) {
                if (!std::isfinite(x[i])) {
                    r.non_finite = true;
                } else if (x[i] != std::floor(x[i])) {
                    r.fractional = true;
                }
            }
        }
    }
}

}  // namespace

template <class T>
LabelRange<T> label_range(const T* x, std::size_t n) {
    LabelRange<T> out;
    for (const auto& r : map_pieces<LabelRange<T>>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
             LabelRange<T> r;
             range_piece(x, b, e, r);
             return r;
         })) {
        // Empty pieces carry no bounds; the first non-empty piece seeds lo and hi, and later
        // pieces widen them.
        if (r.empty) continue;
        if (out.empty) {
            out.lo = r.lo;
            out.hi = r.hi;
            out.empty = false;
        } else {
            out.lo = std::min(out.lo, r.lo);
            out.hi = std::max(out.hi, r.hi);
        }
        out.non_finite |= r.non_finite;
        out.fractional |= r.fractional;
    }
    return out;
}

template <class T>
std::size_t count_outside(const T* x, std::size_t n, T lo, T hi) {
    std::size_t total = 0;
    for (std::size_t c : map_pieces<std::size_t>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
             std::size_t cnt = 0;
             // Bitwise & on the two bools adds 1 only when x[i] differs from both bounds.
             for (std::size_t i = b; i < e; ++i) cnt += (x[i] != lo) & (x[i] != hi);
             return cnt;
         }))
        total += c;
    return total;
}

template <class T>
std::size_t count_equal(const T* a, const T* b, std::size_t n) {
    std::size_t total = 0;
    for (std::size_t c : map_pieces<std::size_t>(n, kRowPiece, [&](std::size_t s, std::size_t e) {
             std::size_t cnt = 0;
             for (std::size_t i = s; i < e; ++i) cnt += a[i] == b[i];
             return cnt;
         }))
        total += c;
    return total;
}

template <class T>
BinaryCounts binary_counts(const T* predicted, const T* actual, std::size_t n, T positive) {
    struct Three {
        std::size_t pred = 0, act = 0, both = 0;
    };
    Three t;
    for (const Three& p : map_pieces<Three>(n, kRowPiece, [&](std::size_t s, std::size_t e) {
             Three c;
             for (std::size_t i = s; i < e; ++i) {
                 // pp and aa are each 0 or 1, so pp & aa counts rows that are positive in both
                 // buffers.
                 const std::size_t pp = predicted[i] == positive, aa = actual[i] == positive;
                 c.pred += pp;
                 c.act += aa;
                 c.both += pp & aa;
             }
             return c;
         })) {
        t.pred += p.pred;
        t.act += p.act;
        t.both += p.both;
    }
    BinaryCounts c;
    c.tp = t.both;
    // Three totals give all four cells: with n = 10, pred = 4, act = 5 and both = 3, tp = 3, fp =
    // 1, fn = 2 and tn = 10 - 4 - 5 + 3 = 4.
    c.fp = t.pred - t.both;
    c.fn = t.act - t.both;
    c.tn = n - t.pred - t.act + t.both;
    return c;
}

template <class T>
double log_loss(const double* p, const T* actual, std::size_t n, T positive, double eps) {
    const double hi = 1.0 - eps;
    double total = 0.0;
    for (double s : map_pieces<double>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
             double acc[kLanes] = {};
             std::size_t i = b;
             auto term = [&](std::size_t j) {
                 // With eps = 0.01, p = 1.2 clips to q1 = 0.99 and q0 = 0.01; dividing by q0 + q1
                 // rescales the chosen probability if rounding leaves the pair off 1.
                 const double q1 = std::min(std::max(p[j], eps), hi);
                 const double q0 = 1.0 - q1;
                 return -std::log((actual[j] == positive ? q1 : q0) / (q0 + q1));
             };
             // Full steps spread eight terms over the eight sums; the remaining (e - b) mod 8
             // terms all go to acc[0].
             for (; i + kLanes <= e; i += kLanes)
                 for (int t = 0; t < kLanes; ++t) acc[t] += term(i + t);
             for (; i < e; ++i) acc[0] += term(i);
             double sum = 0.0;
             for (int t = 0; t < kLanes; ++t) sum += acc[t];
             return sum;
         }))
        total += s;
    return total / static_cast<double>(n);
}

// Explicitly instantiates every template above for one label type.
#define QUORVIA_LABEL_KERNELS(T)                                                             \
    template LabelRange<T> label_range<T>(const T*, std::size_t);                            \
    template std::size_t count_outside<T>(const T*, std::size_t, T, T);                      \
    template std::size_t count_equal<T>(const T*, const T*, std::size_t);                    \
    template BinaryCounts binary_counts<T>(const T*, const T*, std::size_t, T);               \
    template double log_loss<T>(const double*, const T*, std::size_t, T, double);
QUORVIA_LABEL_KERNELS(double)
QUORVIA_LABEL_KERNELS(std::int64_t)
#undef QUORVIA_LABEL_KERNELS

}  // namespace kernels
