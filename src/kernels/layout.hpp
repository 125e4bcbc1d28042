// Changing the memory layout of tables of doubles.
#pragma once

#include <cstddef>

namespace kernels {

// A matrix of doubles read through strides (in elements): entry (i, j) is
// base[i * row_stride + j * col_stride].
struct MatrixView {
    const double* base = nullptr;
    std::size_t rows = 0, cols = 0;
    std::ptrdiff_t row_stride = 0, col_stride = 0;
    double at(std::size_t i, std::size_t j) const {
        return base[static_cast<std::ptrdiff_t>(i) * row_stride + static_cast<std::ptrdiff_t>(j) * col_stride];
    }
};

// out (rows x cols, row-major) receives the matrix's values.
void copy_rows(const MatrixView& m, double* out);

// dst (cols x rows, row-major) receives the transpose of src (rows x cols,
// row-major): the columns of a row-major table laid out one after another.
void transpose(const double* src, std::size_t rows, std::size_t cols, double* dst);

}  // namespace kernels
