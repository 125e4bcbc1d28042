// Feature tables: frames with rows, their numeric columns and matrices.
#include "adapters/adapters.hpp"

#include "kernels/buffer_checks.hpp"
#include "kernels/layout.hpp"

namespace adapters {

using pyglue::raise;
using pyglue::text_of;

namespace {

py::module_ numpy() { return py::module_::import("numpy"); }

// Booleans, signed and unsigned integers and floats count as numeric; complex, object, string,
// date and extension kinds do not.
bool numeric_kind(const std::string& kind) { return kind == "b" || kind == "i" || kind == "u" || kind == "f"; }

[[noreturn]] void not_numeric(const char* what, py::handle label, py::handle dtype) {
    // The TypeError names the column by its repr and shows its dtype.
    raise(PyExc_TypeError, std::string(what) + " column " + text_of(py::repr(label)) +
                               " must hold numbers, not " + text_of(dtype));
}

// The frame's values as one float64 array when it has two or more columns,
// all float64.
std::optional<py::array_t<double>> float_block(py::handle frame) {
    py::object dtypes = frame.attr("dtypes");
    const std::size_t k = py::len(dtypes);
    // Frames with fewer than 2 columns, or with any column that is not float64, give nothing, and
    // the caller reads their columns one by one.
    if (k < 2) return std::nullopt;
    for (std::size_t j = 0; j < k; ++j)
        if (!is_float64(dtypes.attr("iloc")[py::int_(j)])) return std::nullopt;
    auto values = py::array_t<double>::ensure(frame.attr("to_numpy")());
    // The strides of this array are not checked here; each caller tests them for its own layout.
    if (!values || values.ndim() != 2) return std::nullopt;
    return values;
}

}  // namespace

py::object table(py::handle o, const char* what) {
    if (o.is_none()) raise(PyExc_TypeError, std::string(what) + " is None");
    py::module_ pd = py::module_::import("pandas");
    // Anything that is not already a frame is passed to the DataFrame constructor, so a dict, list
    // or array is converted and existing frames are reused as they are.
    py::object frame = py::isinstance(o, pd.attr("DataFrame")) ? py::reinterpret_borrow<py::object>(o)
                                                               : pd.attr("DataFrame")(o);
    if (rows_of(frame) == 0) raise(PyExc_ValueError, std::string(what) + " has no rows");
    return frame;
}

std::size_t rows_of(py::handle frame) { return frame.attr("shape")[py::int_(0)].cast<std::size_t>(); }

// A frame made from a 2-d array holds one block laid out row by row.
std::optional<F64> row_major_block(py::handle frame) {
    auto values = float_block(frame);
    // Row order means each value is 8 bytes after the one before it and each row k * 8 bytes after
    // the last: a 1000 x 3 block has strides (24, 8).
    if (!values || values->strides(1) != sizeof(double) ||
        values->strides(0) != static_cast<py::ssize_t>(values->shape(1) * sizeof(double)))
        return std::nullopt;
    return F64::ensure(*values);
}

// A frame made from a mapping of float columns, or copied, holds one block
// laid out column by column: each column can be read in place.
std::optional<py::array_t<double>> column_major_block(py::handle frame) {
    auto values = float_block(frame);
    // Column order means strides (8, n * 8): a 1000 x 3 block has (8, 8000), so column j starts j
    // * n doubles into the block.
    if (!values || values->strides(0) != sizeof(double) ||
        values->strides(1) != static_cast<py::ssize_t>(values->shape(0) * sizeof(double)))
        return std::nullopt;
    return values;
}

Columns numeric_columns(py::handle frame, bool all_required, const char* what, bool keep_rows) {
    Columns c;
    c.n = rows_of(frame);
    py::object columns = frame.attr("columns");
    py::object dtypes = frame.attr("dtypes");
    py::object iloc = frame.attr("iloc");
    const std::size_t k = py::len(columns);
    // Each block path only ever holds float64 columns, so `all_required` can refuse nothing there,
    // and every column is named.
    if (auto values = row_major_block(frame)) {
        // One block of floats laid out row by row: its columns are strided,
        // so copy them out in one blocked pass.
        for (std::size_t j = 0; j < k; ++j) c.names.push_back(columns[py::int_(j)]);
        if (keep_rows) {
            // With `keep_rows`, only `rows` and `row_array` are set; `ptr` and `block` stay empty.
            c.row_array = *values;
            c.rows = c.row_array.data();
            return c;
        }
        c.block.reset(new double[c.n * k]);  // every value is written by the transpose
        {
            // The transpose is plain C++ over memory that `values` keeps alive, so other Python
            // threads may run while it works.
            py::gil_scoped_release release;
            kernels::transpose(values->data(), c.n, k, c.block.get());
        }
        for (std::size_t j = 0; j < k; ++j) c.ptr.push_back(c.block.get() + j * c.n);
        return c;
    }
    if (auto values = column_major_block(frame)) {
        for (std::size_t j = 0; j < k; ++j) {
            c.names.push_back(columns[py::int_(j)]);
            c.ptr.push_back(values->data() + j * c.n);
        }
        // `keep` holds the block the column pointers read from, so they stay valid as long as the
        // Columns value lives.
        c.keep = *values;
        return c;
    }
    for (std::size_t j = 0; j < k; ++j) {
        py::object dtype = dtypes.attr("iloc")[py::int_(j)];
        if (!numeric_kind(py::str(dtype.attr("kind")).cast<std::string>())) {
            if (all_required) not_numeric(what, columns[py::int_(j)], dtype);
            continue;
        }
        c.names.push_back(columns[py::int_(j)]);
        // iloc[:, j] selects by position, so frames with duplicate column labels still give one
        // column per j; column_floats converts each one into its own float64 buffer.
        c.arrays.push_back(column_floats(iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(j))]));
        c.ptr.push_back(c.arrays.back().data());
    }
    return c;
}

void require_finite(const Columns& c, const char* what) {
    for (std::size_t j = 0; j < c.size(); ++j)
        if (!kernels::all_finite(c.ptr[j], c.n))
            raise(PyExc_ValueError, std::string(what) + " column " + text_of(py::repr(c.names[j])) +
                                        " contains NaN or infinity");
}

Matrix numeric_matrix(py::handle data, const char* what) {
    py::object frame = table(data, what);
    py::object dtypes = frame.attr("dtypes");
    const std::size_t k = py::len(frame.attr("columns"));
    for (std::size_t j = 0; j < k; ++j) {
        py::object dtype = dtypes.attr("iloc")[py::int_(j)];
        // Every column is checked before the empty case, and a non-numeric column raises TypeError
        // naming it.
        if (!numeric_kind(py::str(dtype.attr("kind")).cast<std::string>()))
            not_numeric(what, frame.attr("columns")[py::int_(j)], dtype);
    }
    if (k == 0) raise(PyExc_ValueError, std::string(what) + " has no columns");
    py::object values = frame.attr("to_numpy")(py::arg("dtype") = numpy().attr("float64"));
    // forcecast alone does not require contiguity, so the matrix may be strided; the view records
    // those strides instead of copying.
    auto arr = py::array_t<double, py::array::forcecast>::ensure(values);
    if (!arr || arr.ndim() != 2) raise(PyExc_TypeError, std::string(what) + " cannot be read as a table of numbers");
    Matrix m;
    m.keep = arr;
    m.view.base = arr.data();
    m.view.rows = static_cast<std::size_t>(arr.shape(0));
    m.view.cols = static_cast<std::size_t>(arr.shape(1));
    // Byte strides are turned into steps counted in doubles, which is what the MatrixView fields
    // hold.
    m.view.row_stride = arr.strides(0) / static_cast<py::ssize_t>(sizeof(double));
    m.view.col_stride = arr.strides(1) / static_cast<py::ssize_t>(sizeof(double));
    if (!kernels::all_finite(m.view)) raise(PyExc_ValueError, std::string(what) + " contains NaN or infinity");
    return m;
}

}  // namespace adapters
