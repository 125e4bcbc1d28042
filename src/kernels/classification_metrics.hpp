// Binary and multi-class classification measures over label buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// What a scan of a label buffer found: up to `kMaxDistinct` distinct values in
// ascending order (more are only counted as `more`), and whether any value is
// NaN/infinite or not a whole number.
struct LabelScan {
    static constexpr std::size_t kMaxDistinct = 2;
    double values[kMaxDistinct] = {0.0, 0.0};
    std::size_t distinct = 0;
    bool more = false;         // a third distinct value was seen
    bool non_finite = false;   // NaN or infinity
    bool fractional = false;   // a finite value that is not a whole number
};

// One pass over x, merging into `scan` (so two buffers can share one scan).
void scan_labels(const double* x, std::size_t n, LabelScan& scan);

// Rows where a[i] == b[i].
std::size_t count_equal(const double* a, const double* b, std::size_t n);
std::size_t count_equal(const std::int64_t* a, const std::int64_t* b, std::size_t n);

// Confusion counts with `positive` as the positive class; the first buffer is
// the prediction, the second the ground truth.
struct BinaryCounts {
    std::size_t tp = 0, fp = 0, fn = 0, tn = 0;
};
BinaryCounts binary_counts(const double* predicted, const double* actual, std::size_t n,
                           double positive);

// Mean cross-entropy of 0/1 outcomes (actual == positive) under the
// probabilities p of the positive class, each clipped to [eps, 1 - eps] and
// its complement taken from the clipped value, both renormalised to sum to 1.
double log_loss(const double* p, const double* actual, std::size_t n, double positive, double eps);

}  // namespace kernels
