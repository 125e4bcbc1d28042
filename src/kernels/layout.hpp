// Changing the memory layout of tables of doubles.
#pragma once

#include <cstddef>

namespace kernels {

// dst (cols x rows, row-major) receives the transpose of src (rows x cols,
// row-major): the columns of a row-major table laid out one after another.
void transpose(const double* src, std::size_t rows, std::size_t cols, double* dst);

}  // namespace kernels
