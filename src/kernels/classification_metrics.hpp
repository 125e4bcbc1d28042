// Classification measures over label buffers, for labels held as doubles or
// as 64-bit integers. Long buffers are cut into pieces spread over the cores.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// Smallest and largest label, and (for doubles) whether any value is NaN or
// infinite, or a finite value that is not a whole number.
template <class T>
struct LabelRange {
    T lo{}, hi{};
    bool empty = true;
    bool non_finite = false;
    bool fractional = false;
};

template <class T>
LabelRange<T> label_range(const T* x, std::size_t n);

// Values equal to neither lo nor hi.
template <class T>
std::size_t count_outside(const T* x, std::size_t n, T lo, T hi);

// Rows where a[i] == b[i].
template <class T>
std::size_t count_equal(const T* a, const T* b, std::size_t n);

// Confusion counts with `positive` as the positive class; the first buffer is
// the prediction, the second the ground truth.
struct BinaryCounts {
    std::size_t tp = 0, fp = 0, fn = 0, tn = 0;
};
template <class T>
BinaryCounts binary_counts(const T* predicted, const T* actual, std::size_t n, T positive);

// Mean cross-entropy of the outcomes (actual == positive) under the
// probabilities p of the positive class, each clipped to [eps, 1 - eps], its
// complement taken from the clipped value and the pair renormalised to sum 1.
template <class T>
double log_loss(const double* p, const T* actual, std::size_t n, T positive, double eps);

}  // namespace kernels
