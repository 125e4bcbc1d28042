// Single pandas columns read as buffers.
#include "adapters/adapters.hpp"

#include "kernels/buffer_checks.hpp"
#include "kernels/distinct.hpp"

#include <cstring>
#include <limits>

namespace adapters {

// Gives the dtype's numpy kind letter, or nothing when the column's dtype is not a numpy dtype, as
// with pandas' extension dtypes.
std::optional<char> numpy_kind(py::handle column) {
    py::object dtype = column.attr("dtype");
    if (!py::isinstance<py::dtype>(dtype)) return std::nullopt;
    return py::reinterpret_borrow<py::dtype>(dtype).kind();
}

bool is_float64(py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype)) return false;
    auto d = py::reinterpret_borrow<py::dtype>(dtype);
    // Only an 8-byte float counts: float16 and float32 give false.
    return d.kind() == 'f' && d.itemsize() == 8;
}

std::optional<Values> comparable_values(py::handle column) {
    auto kind = numpy_kind(column);
    // Floats, signed and unsigned integers, booleans, datetimes and timedeltas qualify; anything
    // wider than 8 bytes is refused, so each value fits a double or an int64.
    if (!kind || !std::strchr("fiubMm", *kind)) return std::nullopt;
    if (py::reinterpret_borrow<py::dtype>(column.attr("dtype")).itemsize() > 8) return std::nullopt;
    py::object array = column.attr("to_numpy")();
    Values v;
    if (*kind == 'f') {
        v.is_float = true;
        v.f = F64::ensure(array);
    } else if (*kind == 'M' || *kind == 'm') {
        // Dates and durations are read as their int64 ticks; NaT is stored as the int64 minimum,
        // which is why that value becomes the missing marker the counting kernels receive.
        v.i = I64::ensure(array.attr("view")("i8"));
        v.missing = std::numeric_limits<std::int64_t>::min();
    } else {
        // Integers and booleans are read as int64, booleans as 0 and 1; `missing` stays empty
        // here.
        v.i = I64::ensure(array);
    }
    // ensure gives an empty array with the Python error set when conversion fails, so that error
    // is raised again.
    if (!v.f && !v.i) throw py::error_already_set();
    return v;
}

std::size_t distinct(const Values& v, bool count_missing) {
    if (v.is_float) return kernels::count_distinct(v.f.data(), v.f.size(), count_missing);
    return kernels::count_distinct(v.i.data(), v.i.size(), v.missing, count_missing);
}

std::size_t distinct_upto(const Values& v, std::size_t limit) {
    // Missing values are always counted here, once, to match Series.unique().
    if (v.is_float) return kernels::count_distinct_upto(v.f.data(), v.f.size(), true, limit);
    return kernels::count_distinct_upto(v.i.data(), v.i.size(), v.missing, true, limit);
}

std::size_t missing(const Values& v) {
    if (v.is_float) return kernels::count_nan(v.f.data(), v.f.size());
    return kernels::count_missing(v.i.data(), v.i.size(), v.missing);
}

std::optional<F64> column_doubles(py::handle column) {
    auto kind = numpy_kind(column);
    if (!kind) return std::nullopt;
    // float64, any integer or boolean: each converts to doubles without going through a
    // missing-value marker; float32 is refused.
    const bool fits = is_float64(column.attr("dtype")) || *kind == 'i' || *kind == 'u' || *kind == 'b';
    if (!fits) return std::nullopt;
    F64 values = F64::ensure(column.attr("to_numpy")());
    if (!values) throw py::error_already_set();
    return values;
}

F64 column_floats(py::handle column) {
    py::module_ np = py::module_::import("numpy");
    py::object values;
    if (numpy_kind(column)) {
        values = np.attr("asarray")(column.attr("values"), np.attr("float64"));
    } else {  // pandas' nullable types: missing values become NaN
        // Extension dtypes are converted by to_numpy, with pandas' missing marker replaced by NaN.
        values = column.attr("to_numpy")(py::arg("dtype") = np.attr("float64"),
                                         py::arg("na_value") = np.attr("nan"));
    }
    F64 out = F64::ensure(values);
    if (!out) throw py::error_already_set();
    return out;
}

std::optional<Numbers> described_numbers(py::handle column) {
    auto kind = numpy_kind(column);
    if (!kind) return std::nullopt;
    const bool real = is_float64(column.attr("dtype"));
    py::object array = column.attr("to_numpy")();
    py::array values;
    if (real) {
        values = F64::ensure(array);
    } else if (*kind == 'i') {
        values = I64::ensure(array);
    } else if (*kind == 'u') {
        values = U64::ensure(array);
    } else {
        // Booleans, float32 and other kinds give nothing, so callers see only 'f', 'i' or 'u'.
        return std::nullopt;
    }
    if (!values) throw py::error_already_set();
    return Numbers{real ? 'f' : *kind, values};
}

}  // namespace adapters
