// Area under the ROC curve of scores against binary outcomes.
//
// Samples with equal scores form one step of the curve, a straight (diagonal)
// segment, as scikit-learn's roc_curve draws it; the trapezoidal area under
// that curve is then the share of (positive, negative) pairs in which the
// positive sample scores higher, ties counting one half. It is computed from
// exact integer counts, so the only rounding is the final division.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// How many labels are 0, 1 and -1, and how many are anything else (another
// number, NaN, infinity).
struct LabelTally {
    std::size_t zero = 0, one = 0, minus_one = 0, other = 0;
};

struct RocArea {
    LabelTally labels;
    bool finite_scores = true;  // no score is NaN or infinite
    // Computed only for finite scores and labels among -1, 0 and 1; NaN when
    // either class has no sample.
    bool computed = false;
    double area = 0;
    std::size_t positives = 0, negatives = 0;
};

// Area under the ROC curve of `score`, the outcome being label[i] == 1. The
// first pass over the input also tallies the labels and checks the scores;
// with a NaN or infinite score, or a label other than -1, 0 and 1, the area is
// not computed. One distribution sort of the scores: samples go to buckets by
// their value's place between the smallest and the largest score, then each
// bucket is ordered on its own.
template <class S, class L>
RocArea roc_area(const S* score, const L* label, std::size_t n);

// Trapezoidal area under the points (x[i], y[i]), x not decreasing.
double trapezoid_area(const double* x, const double* y, std::size_t n);

}  // namespace kernels
