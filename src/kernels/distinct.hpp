// Distinct values of a column (its missing entries: buffer_checks.hpp).
//
// Values are equal as pandas' hash tables take them: 0.0 and -0.0 are one
// value, and every NaN (or every occurrence of an integer column's missing
// marker, such as NaT) is one and the same missing value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kernels {

// Number of distinct values; with `count_missing` the missing value counts as
// one more value when present (Series.unique()), without it it is left out
// (Series.nunique()).
std::size_t count_distinct(const double* x, std::size_t n, bool count_missing);
std::size_t count_distinct(const std::int64_t* x, std::size_t n,
                           std::optional<std::int64_t> missing, bool count_missing);

// The same count, given up as soon as it exceeds `limit`: the exact count when
// it is at most `limit`, otherwise `limit + 1`. A column of many values is
// told from one of at most `limit` values after reading as few rows as it
// takes to meet `limit + 1` of them, and nothing is copied or sorted.
std::size_t count_distinct_upto(const double* x, std::size_t n, bool count_missing,
                                std::size_t limit);
std::size_t count_distinct_upto(const std::int64_t* x, std::size_t n,
                                std::optional<std::int64_t> missing, bool count_missing,
                                std::size_t limit);

}  // namespace kernels
