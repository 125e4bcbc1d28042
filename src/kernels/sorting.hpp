// Sorting doubles by their bits (radix sort), for the long samples of the rank
// statistics. Neither function takes NaN.
#pragma once

#include <cstddef>

namespace kernels {

// Sorts v[0..n) in increasing order (-0.0 and 0.0 compare equal and keep no
// particular order between them).
void sort_values(double* v, std::size_t n);

// order[0..n) receives the positions of v in increasing order of their values,
// equal values (-0.0 and 0.0 among them) in increasing order of position: the
// order std::stable_sort gives with `<`.
void sort_order(const double* v, std::size_t n, std::size_t* order);

}  // namespace kernels
