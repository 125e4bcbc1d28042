/*
 * Rearranges tables of doubles. transpose lays a row-major table out column after column. It
 * splits the rows into bands of 4096, gives each band one task through parallel_for, and walks
 * each band in 32 x 32 tiles. copy_rows reads a strided view entry by entry into a dense row-major
 * buffer.
 */
#include "kernels/layout.hpp"

#include "kernels/parallel.hpp"

#include <algorithm>

namespace kernels {

void transpose(const double* src, std::size_t rows, std::size_t cols, double* dst) {
    // Square tiles keep both the rows read and the columns written in cache.
    constexpr std::size_t kTile = 32;
    const std::size_t band = 4096;  // rows per task
    // Each task writes only the dst entries of its own rows (index j * rows + i), so bands never
    // write the same place.
    parallel_for(piece_count(rows, band), [&](std::size_t task) {
        const std::size_t r0 = task * band, r1 = std::min(rows, r0 + band);
        for (std::size_t i0 = r0; i0 < r1; i0 += kTile) {
            const std::size_t i1 = std::min(r1, i0 + kTile);
            for (std::size_t j0 = 0; j0 < cols; j0 += kTile) {
                const std::size_t j1 = std::min(cols, j0 + kTile);
                for (std::size_t i = i0; i < i1; ++i)
                    for (std::size_t j = j0; j < j1; ++j) dst[j * rows + i] = src[i * cols + j];
            }
        }
    });
}

void copy_rows(const MatrixView& m, double* out) {
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) out[i * m.cols + j] = m.at(i, j);
}

}  // namespace kernels
