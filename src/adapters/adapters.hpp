// Input adapters: the caller's pandas and numpy values read as the buffers the
// kernels take.
//
// Every module reads its inputs through these, so that a list, an array, a
// series or a one-column frame is taken the same way everywhere, and refused
// with the same words. `what` names the argument in error messages. The
// checks on the buffers themselves (finite, NaN and missing counts) are the
// kernels' (kernels/buffer_checks.hpp).
//
// Samples and labels
//   numbers(o, what)          one-dimensional numbers as float64 (read in place
//                             when they already are); None, text, several
//                             columns or no value raise.
//   same_length(a, b, ...)    ValueError when two inputs differ in length.
//   require_finite(s, what)   ValueError when a value is NaN or infinite.
//   whole_numbers(o)          integers (not booleans) as int64, when they are.
//   lossless_doubles(o)       one-dimensional values as float64 when that loses
//                             nothing (booleans, integers within 2**53, floats).
//   numeric_labels(o, what)   class labels given as numbers: int64 where that
//                             holds them exactly, else float64; common_type()
//                             brings two to one type; checked_range() refuses
//                             NaN, infinity and fractions.
//   label_codes(o, what)      labels of any kind as codes 0 .. count - 1.
//   category_codes(column, sorted)  a column's categories as codes (-1 missing).
//   real_number(o, what)      a single real number.
//   one_column(o)             a one-column frame as its column (a series, index
//                             kept), an (n, 1) array as a flat one; anything
//                             else unchanged: a target given as a column.
//   own_kind_numbers(o)       one-dimensional (or one-column) booleans, integers
//                             or floats in their own kind (bool, int64, uint64,
//                             float64), or nothing, never an error: for callers
//                             that leave every other input to a library's own
//                             checks and words.
//
// Tables
//   table(o, what)            a frame with rows; rows_of(frame).
//   numeric_columns(frame, ...)  the numeric columns as float64 buffers, read in
//                             place where the frame's layout allows.
//   numeric_matrix(data, what)   every column numeric and finite, read through
//                             strides.
//   row_major_block / column_major_block(frame)  the frame's one float64 block.
//
// pandas columns
//   numpy_kind(column), is_float64(dtype)
//   comparable_values(column) values where equal values stay equal (floats as
//                             doubles, integers, booleans, dates as int64 with
//                             NaT as the missing marker); distinct(), missing().
//   column_doubles(column)    float64, integer or boolean values as doubles.
//   column_floats(column)     any numeric column as doubles, missing as NaN.
//   described_numbers(column) float64 or whole-number values kept in their kind.
#pragma once

#include "kernels/classification_metrics.hpp"
#include "kernels/layout.hpp"
#include "pyglue/pyglue.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace adapters {

namespace py = pybind11;

using F64 = py::array_t<double, py::array::c_style | py::array::forcecast>;
using I64 = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using U64 = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>;

// ---------------------------------------------------------------- samples

struct Sample {
    F64 values;
    std::size_t n = 0;
    const double* data() const { return values.data(); }
};

Sample numbers(py::handle o, const char* what);
void same_length(std::size_t a, std::size_t b, const char* what_a, const char* what_b);
void require_finite(const Sample& s, const char* what);
std::optional<I64> whole_numbers(py::handle o);
std::optional<F64> lossless_doubles(py::handle values);
double real_number(py::handle o, const char* what);
py::object one_column(py::handle o);

struct Numbers;
std::optional<Numbers> own_kind_numbers(py::handle o);

// ---------------------------------------------------------------- labels

struct NumericLabels {
    py::object keep;
    bool integer = false;
    const double* real = nullptr;
    const std::int64_t* whole = nullptr;
    std::size_t n = 0;
};

NumericLabels numeric_labels(py::handle o, const char* what);
void common_type(NumericLabels& a, NumericLabels& b);

// The labels' range; ValueError for NaN, infinity or a value that is not whole.
template <class T>
kernels::LabelRange<T> checked_range(const T* x, std::size_t n, const char* what) {
    auto r = kernels::label_range(x, n);
    if (r.non_finite) pyglue::raise(PyExc_ValueError, std::string(what) + " contains NaN or infinity");
    if (r.fractional)
        pyglue::raise(PyExc_ValueError, std::string(what) + " must hold class labels, not continuous values");
    return r;
}

struct Codes {
    I64 codes;
    std::size_t count = 0;
    std::size_t n = 0;
    const std::int64_t* data() const { return codes.data(); }
};

Codes label_codes(py::handle o, const char* what);

// Codes of a column's categories, missing values -1: with `sorted` numbered in
// the sorted order of the categories (categories that cannot be ordered in
// order of appearance), without it in order of appearance (pandas.factorize).
I64 category_codes(py::handle column, bool sorted);

// ---------------------------------------------------------------- tables

py::object table(py::handle o, const char* what);
std::size_t rows_of(py::handle frame);

// The numeric columns (booleans, integers, floats; missing values as NaN) of a
// table, each as a contiguous float64 buffer (ptr[j]), or with `keep_rows` and
// a table of one float64 block laid out row by row, that block (rows).
struct Columns {
    std::vector<py::object> names;
    std::vector<F64> arrays;
    std::vector<const double*> ptr;
    std::unique_ptr<double[]> block;  // columns laid out one after another, when copied at once
    F64 row_array;                    // or the table itself, row by row, when left in place
    py::object keep;                  // a block whose columns are read in place
    const double* rows = nullptr;
    std::size_t n = 0;
    std::size_t size() const { return names.size(); }
};

// With `all_required` a column that does not hold numbers raises TypeError;
// without it such columns are left out.
Columns numeric_columns(py::handle frame, bool all_required, const char* what, bool keep_rows = false);
void require_finite(const Columns& c, const char* what);

std::optional<F64> row_major_block(py::handle frame);
std::optional<py::array_t<double>> column_major_block(py::handle frame);

struct Matrix {
    py::object keep;
    kernels::MatrixView view;
};

Matrix numeric_matrix(py::handle data, const char* what);

// ---------------------------------------------------------------- pandas columns

std::optional<char> numpy_kind(py::handle column);
bool is_float64(py::handle dtype);

struct Values {
    bool is_float = false;
    F64 f;
    I64 i;
    std::optional<std::int64_t> missing;
};

std::optional<Values> comparable_values(py::handle column);
std::size_t distinct(const Values& v, bool count_missing);
// The distinct count of Series.unique() (a missing value counted once), or
// limit + 1 as soon as it exceeds `limit`.
std::size_t distinct_upto(const Values& v, std::size_t limit);
std::size_t missing(const Values& v);

std::optional<F64> column_doubles(py::handle column);
F64 column_floats(py::handle column);

struct Numbers {
    char kind;  // 'f' (float64), 'i' (int64) or 'u' (uint64); own_kind_numbers also 'b' (bool)
    py::array values;
};

std::optional<Numbers> described_numbers(py::handle column);

}  // namespace adapters
