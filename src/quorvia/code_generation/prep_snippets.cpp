// The preprocessing functions: column typing, three column summaries, the
// Pearson, chi-square, p-value and variance-inflation filters, and the
// standard, one-hot and robust encoders.
//
// Like notebook helpers, the functions keep no state and import what they use
// when they are called; none writes to the frame it is given. Distinct counts,
// describe statistics, skewness and kurtosis, correlation matrices and
// contingency tables with their tests are computed by the kernels over the
// columns' buffers, with the data-frame library's arithmetic to the last bit
// where results are rounded or sorted; the variance-inflation factors come
// from the selected columns' cross products, taken once for every pass. The
// statistics libraries' estimators (F test, scalers, one-hot encoder) are
// called as they are, and tables and frames are assembled with pandas.
//
// Each function also exists as code text (prep_snippets_texts.hpp), from which
// it takes its name, parameters and documentation; code_text() hands the texts
// out (the code-text registry, pyglue/code_texts.hpp).
#include "adapters/adapters.hpp"
#include "kernels/buffer_checks.hpp"
#include "kernels/contingency.hpp"
#include "kernels/correlation.hpp"
#include "kernels/distinct.hpp"
#include "kernels/inflation.hpp"
#include "kernels/summaries.hpp"
#include "pyglue/code_texts.hpp"
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "quorvia/code_generation/prep_snippets_texts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace adapters;
using namespace pyglue;

namespace {

const char* const kStatistics[] = {"count", "mean", "std", "min", "25%", "50%", "75%", "max"};

py::object import(const char* name) { return py::module_::import(name); }

[[noreturn]] void raise_listing(PyObject* type, const char* message, py::handle items) {
    raise(type, py::str(message).attr("format")(items).cast<std::string>());
}

double number(py::handle value, const char* name) {
    PyObject* f = PyNumber_Float(value.ptr());
    if (!f || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
        Py_XDECREF(f);
        PyErr_Clear();
        raise(PyExc_TypeError, std::string(name) + " must be a number");
    }
    double v = PyFloat_AsDouble(f);
    Py_DECREF(f);
    return v;
}

// ---------------------------------------------------------------- argument checks
//
// In the order, with the errors and messages, of the code texts.

void check_named_once(py::handle dataframe, const py::list& columns, const char* param) {
    py::object index = dataframe.attr("columns");
    if (!truth(index.attr("is_unique")) || py::len(py::set(columns)) != py::len(columns)) {
        raise(PyExc_ValueError,
              std::string("Column names must be unique in the dataframe and in ") + param);
    }
    py::list unknown;
    for (py::handle col : columns) {
        if (!contains(index, col)) unknown.append(col);
    }
    if (py::len(unknown)) raise_listing(PyExc_KeyError, "Columns not in the dataframe: {}", unknown);
}

// A list of column labels of the frame, each named once.
py::list selection(py::handle dataframe, py::handle columns, const char* param) {
    if (py::isinstance<py::str>(columns) || !py::hasattr(columns, "__iter__")) {
        raise(PyExc_TypeError, std::string(param) + " must be a list of column names");
    }
    py::list list = as_list(columns);
    check_named_once(dataframe, list, param);
    return list;
}

// The encoders' rule: anything that is not exactly a list is one label.
py::list labels_to_encode(py::handle dataframe, py::handle columns_to_encode) {
    py::list list;
    if (Py_TYPE(columns_to_encode.ptr()) != &PyList_Type) {
        list.append(columns_to_encode);
    } else {
        list = py::reinterpret_borrow<py::list>(columns_to_encode);
    }
    check_named_once(dataframe, list, "columns_to_encode");
    return list;
}

char kind_of(py::handle column) {
    return column.attr("dtype").attr("kind").cast<std::string>().at(0);
}

void check_numeric(py::handle dataframe, const py::list& columns) {
    py::list non_numeric;
    for (py::handle col : columns) {
        if (!std::strchr("biuf", kind_of(dataframe[col]))) non_numeric.append(col);
    }
    if (py::len(non_numeric)) raise_listing(PyExc_TypeError, "Columns that are not numeric: {}", non_numeric);
}

// ---------------------------------------------------------------- column buffers

kernels::Description describe(const Numbers& v) {
    const auto n = static_cast<std::size_t>(v.values.size());
    if (v.kind == 'f') return kernels::describe(static_cast<const double*>(v.values.data()), n);
    if (v.kind == 'i') return kernels::describe(static_cast<const std::int64_t*>(v.values.data()), n);
    return kernels::describe(static_cast<const std::uint64_t*>(v.values.data()), n);
}

// Series.nunique() and the number of missing entries of a column.
std::pair<py::object, py::object> nunique_and_missing(py::handle column) {
    if (auto v = comparable_values(column))
        return {py::int_(distinct(*v, false)), py::int_(missing(*v))};
    return {column.attr("nunique")(), column.attr("isna")().attr("sum")()};
}

py::array_t<double> doubles(const std::vector<double>& v) {
    return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

py::array_t<std::int64_t> int64s(const std::vector<std::int64_t>& v) {
    return py::array_t<std::int64_t>(static_cast<py::ssize_t>(v.size()), v.data());
}

// 100 * (missing / rows), as pandas divides (0 / 0 is NaN).
double missing_percent(std::int64_t missing, std::int64_t rows) {
    return 100 * (static_cast<double>(missing) / static_cast<double>(rows));
}

// The columns of the frame that are not selected, in the frame's order.
py::list other_columns(py::handle dataframe, const py::list& selected) {
    py::set chosen(selected);
    py::list others;
    for (py::handle col : dataframe.attr("columns")) {
        if (!chosen.contains(col)) others.append(col);
    }
    return others;
}

// The count table: "column" (the labels, as an index of the library's type
// for them) and "count_corr_cols", one row per label.
py::object count_table(py::object labels, const std::vector<std::int64_t>& counts) {
    py::object per_column = import("pandas").attr("Series")(int64s(counts), py::arg("index") = labels);
    return per_column.attr("rename")("count_corr_cols").attr("rename_axis")("column").attr("reset_index")();
}

// The working frame without the counted columns, the unselected columns after it.
py::object filtered_by_counts(py::handle dataframe, const py::list& columns, const py::list& labels,
                              const std::vector<std::int64_t>& counts) {
    py::list drop;
    for (std::size_t k = 0; k < counts.size(); ++k)
        if (counts[k] > 0) drop.append(labels[k]);
    py::list others = other_columns(dataframe, columns);
    py::object filtered = dataframe[columns].attr("copy")().attr("drop")(py::arg("columns") = drop);
    filtered[others] = dataframe[others];
    return filtered;
}

// ---------------------------------------------------------------- column typing

// While a report runs it asks for the typing of its one frame several times
// (the association with the target, its own chi-square section, the
// chi-square getter), each through a module name that callers may patch.
// Between _shared_typing_begin and _shared_typing_end on one thread, a frame
// is typed once per threshold and later calls with that frame object and
// threshold get the same lists again (as new list objects). The frames are
// held until the end, so that no other frame can take their identity;
// nothing is kept once the outermost end is reached.
struct TypedFrame {
    py::object frame;
    std::optional<long long> threshold;  // none: typed by data type
    py::list categorical, numerical;
};

struct SharedTyping {
    std::size_t depth = 0;
    std::vector<TypedFrame> typed;
};

thread_local SharedTyping shared_typing;  // holds interpreter objects only between begin and end

// The threshold as a key of the shared typing: none, or a whole number held
// as Python's int; any other threshold is typed anew each time.
std::optional<std::optional<long long>> typing_key(py::handle threshold) {
    if (threshold.is_none()) return std::optional<long long>{};
    if (!PyLong_CheckExact(threshold.ptr())) return std::nullopt;
    int overflow = 0;
    const long long t = PyLong_AsLongLongAndOverflow(threshold.ptr(), &overflow);
    if (t == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0) return std::nullopt;
    return std::optional<long long>{t};
}

py::list copy_of(const py::list& list) {
    return py::reinterpret_steal<py::list>(PyList_GetSlice(list.ptr(), 0, PyList_GET_SIZE(list.ptr())));
}

void shared_typing_begin() { ++shared_typing.depth; }

void shared_typing_end() {
    if (shared_typing.depth > 0 && --shared_typing.depth == 0) shared_typing.typed.clear();
}

py::object type_columns(py::object dataframe, py::object unique_no_threshold);

py::object find_columns_type(py::object dataframe, py::object unique_no_threshold) {
    if (dataframe.is_none()) {
        raise(PyExc_AttributeError,
              "the frame is missing: dataframe is None; pass the DataFrame whose columns are to be typed");
    }
    const auto key = shared_typing.depth > 0 ? typing_key(unique_no_threshold) : std::nullopt;
    if (key) {
        for (const TypedFrame& t : shared_typing.typed)
            if (t.frame.is(dataframe) && t.threshold == *key)
                return py::make_tuple(copy_of(t.categorical), copy_of(t.numerical));
    }
    py::object pair = type_columns(dataframe, unique_no_threshold);
    if (key) {
        py::tuple lists = pair;
        shared_typing.typed.push_back({dataframe, *key, copy_of(lists[0]), copy_of(lists[1])});
    }
    return pair;
}

py::object type_columns(py::object dataframe, py::object unique_no_threshold) {
    py::list categorical_columns, numerical_columns;
    if (unique_no_threshold.is_none()) {
        py::object dtypes = dataframe.attr("dtypes");
        py::list labels = dtypes.attr("index").attr("tolist")();
        py::list types = dtypes.attr("tolist")();
        py::str object_type("object");
        for (std::size_t k = 0; k < py::len(labels); ++k) {
            (eq_true(types[k], object_type) ? categorical_columns : numerical_columns).append(labels[k]);
        }
        return py::make_tuple(categorical_columns, numerical_columns);
    }
    // Whether a column has at most `threshold` distinct values is settled by
    // counting up to threshold + 1 of them, for a whole-number threshold.
    std::optional<std::size_t> limit;
    if (PyLong_Check(unique_no_threshold.ptr())) {
        int overflow = 0;
        const long long t = PyLong_AsLongLongAndOverflow(unique_no_threshold.ptr(), &overflow);
        if (t == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow == 0 && t >= 0 && t < (1LL << 62)) limit = static_cast<std::size_t>(t);
    }
    for (py::handle feature : dataframe.attr("columns")) {
        py::object column = dataframe[feature];
        // A label naming several columns selects a frame, which has no unique().
        py::object unique = column.attr("unique");
        py::object count;
        if (auto v = comparable_values(column)) {
            std::size_t counted = 0;
            {
                py::gil_scoped_release release;
                counted = limit ? distinct_upto(*v, *limit) : distinct(*v, true);
            }
            count = py::int_(counted);
        } else {
            count = unique().attr("shape")[py::int_(0)];
        }
        (truth(le(count, unique_no_threshold)) ? categorical_columns : numerical_columns).append(feature);
    }
    return py::make_tuple(categorical_columns, numerical_columns);
}

// ---------------------------------------------------------------- summaries

// describe() reports on the columns of numeric type (numbers and durations,
// booleans excepted); on every column when there is none.
bool described_as_number(py::handle column) {
    if (auto kind = numpy_kind(column)) return std::strchr("iufcm", *kind) != nullptr;
    py::object dtype = column.attr("dtype");
    return truth(py::getattr(dtype, "_is_numeric", py::bool_(false))) &&
           !truth(import("pandas").attr("api").attr("types").attr("is_bool_dtype")(dtype));
}

py::object numericals_summary(py::object dataframe, py::object numerical_columns) {
    py::object pd = import("pandas");
    py::list columns = selection(dataframe, numerical_columns, "numerical_columns");
    if (py::len(columns) == 0) raise(PyExc_ValueError, "Cannot describe a DataFrame without columns");

    py::list described;
    std::vector<Numbers> buffers;
    bool computed_here = true;
    for (py::handle col : columns) {
        py::object column = dataframe[col];
        if (!described_as_number(column)) continue;
        described.append(col);
        auto values = described_numbers(column);
        if (values) buffers.push_back(*values);
        computed_here = computed_here && values.has_value();
    }
    const std::int64_t rows = py::len(dataframe.attr("index"));

    if (py::len(described) == 0 || !computed_here) {
        // Text, dates, or numbers of other widths: the library's own describe.
        py::object temp = dataframe[columns].attr("copy")();
        py::object statistics = without_library_notices([&] { return temp.attr("describe")(); }).attr("T");
        py::list names(statistics.attr("index"));
        py::dict table;
        table["column"] = names;
        py::object summary = pd.attr("DataFrame")(table);
        for (py::handle statistic : statistics.attr("columns"))
            summary[statistic] = statistics[statistic].attr("values");
        std::vector<double> missing_share;
        py::list nuniques;
        for (py::handle col : names) {
            auto [n_unique, n_missing] = nunique_and_missing(dataframe[col]);
            missing_share.push_back(missing_percent(n_missing.cast<std::int64_t>(), rows));
            nuniques.append(n_unique);
        }
        summary["missing_%"] = doubles(missing_share);
        summary["nuniques"] = import("numpy").attr("array")(nuniques, py::arg("dtype") = "int64");
        return summary.attr("round")(3);
    }

    std::vector<std::vector<double>> statistics(8);
    std::vector<double> missing_share;
    std::vector<std::int64_t> nuniques;
    for (std::size_t k = 0; k < buffers.size(); ++k) {
        const kernels::Description d = describe(buffers[k]);
        const double row[8] = {d.count, d.mean, d.std, d.min, d.q25, d.q50, d.q75, d.max};
        for (int s = 0; s < 8; ++s) statistics[s].push_back(row[s]);
        auto v = comparable_values(dataframe[described[k]]);
        missing_share.push_back(missing_percent(static_cast<std::int64_t>(missing(*v)), rows));
        nuniques.push_back(static_cast<std::int64_t>(distinct(*v, false)));
    }
    py::dict table;
    table["column"] = described;
    for (int s = 0; s < 8; ++s) table[kStatistics[s]] = doubles(statistics[s]);
    table["missing_%"] = doubles(missing_share);
    table["nuniques"] = int64s(nuniques);
    return pd.attr("DataFrame")(table).attr("round")(3);
}

py::object categoricals_summary(py::object dataframe, py::object categorical_columns) {
    py::object pd = import("pandas");
    py::list columns = selection(dataframe, categorical_columns, "categorical_columns");
    const std::int64_t rows = py::len(dataframe.attr("index"));
    std::vector<std::int64_t> nuniques, counts;
    std::vector<double> missing_share;
    for (py::handle col : columns) {
        py::object column = dataframe[col];
        auto [n_unique, n_missing] = nunique_and_missing(column);
        const auto absent = n_missing.cast<std::int64_t>();
        nuniques.push_back(n_unique.cast<std::int64_t>());
        counts.push_back(rows - absent);
        missing_share.push_back(missing_percent(absent, rows));
    }
    py::dict table;
    table["column"] = columns;
    table["nuniques"] = int64s(nuniques);
    table["count"] = int64s(counts);
    table["missing_%"] = doubles(missing_share);
    return pd.attr("DataFrame")(table).attr("round")(3);
}

// Columns that skew() and kurtosis() reduce: numbers and booleans, in numpy or
// extension types.
bool reduced_as_number(py::handle column) {
    if (auto kind = numpy_kind(column)) return std::strchr("biufc", *kind) != nullptr;
    return truth(py::getattr(column.attr("dtype"), "_is_numeric", py::bool_(false)));
}

py::object skew_kurtosis_summary(py::object dataframe, py::object numerical_columns) {
    py::object pd = import("pandas");
    py::list columns = selection(dataframe, numerical_columns, "numerical_columns");

    py::list labels;
    std::vector<double> skews, kurtoses;
    bool computed_here = true;
    for (py::handle col : columns) {
        py::object column = dataframe[col];
        if (!reduced_as_number(column)) continue;
        auto values = column_doubles(column);
        if (!values) {
            computed_here = false;
            break;
        }
        labels.append(col);
        skews.push_back(kernels::nanskew(values->data(), values->size()));
        kurtoses.push_back(kernels::nankurt(values->data(), values->size()));
    }
    py::dict table;
    if (computed_here) {
        table["column"] = labels;
        table["Skew"] = doubles(skews);
        table["Kurtosis"] = doubles(kurtoses);
    } else {
        // Numbers of other widths and extension types: the library's reductions.
        py::object temp = dataframe[columns].attr("copy")();
        py::object skew = temp.attr("skew")(py::arg("axis") = 0, py::arg("skipna") = true,
                                            py::arg("numeric_only") = true);
        py::object kurtosis = temp.attr("kurtosis")(py::arg("axis") = 0, py::arg("skipna") = true,
                                                    py::arg("numeric_only") = true);
        table["column"] = py::list(skew.attr("index"));
        table["Skew"] = skew.attr("values").attr("astype")("float64");
        table["Kurtosis"] = kurtosis.attr("values").attr("astype")("float64");
    }
    py::list by;
    by.append("Skew");
    by.append("Kurtosis");
    py::list descending;
    descending.append(false);
    descending.append(false);
    return pd.attr("DataFrame")(table)
        .attr("sort_values")(py::arg("by") = by, py::arg("ascending") = descending)
        .attr("round")(3);
}

// ---------------------------------------------------------------- filters

py::object pearson_correlation_filter(py::object dataframe, py::object columns_arg,
                                      py::object pearson_threshold) {
    py::list columns = selection(dataframe, columns_arg, "columns");
    const double threshold = number(pearson_threshold, "pearson_threshold");

    // corr() takes the columns of numbers and booleans, as floats.
    py::list labels;
    std::vector<F64> buffers;
    for (py::handle col : columns) {
        py::object column = dataframe[col];
        if (!reduced_as_number(column)) continue;
        labels.append(col);
        buffers.push_back(column_floats(column));
    }
    const std::size_t k = buffers.size();
    const std::size_t n = static_cast<std::size_t>(py::len(dataframe.attr("index")));
    std::vector<const double*> table(k);
    for (std::size_t j = 0; j < k; ++j) table[j] = buffers[j].data();
    std::vector<double> r(k * k);
    if (k) {
        py::gil_scoped_release unlocked;  // the buffers are kept alive by `buffers`
        kernels::pearson_matrix(table, n, r.data());
    }

    // Each column's own correlation counts when above the threshold and is taken off again.
    std::vector<std::int64_t> counts(k, -1);
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < k; ++i)
            if (r[i * k + j] > threshold) ++counts[j];

    // The matrix is labelled as the frame labels its columns.
    py::object frame_labels = dataframe.attr("columns");
    py::object matrix_labels = frame_labels.attr("take")(frame_labels.attr("get_indexer")(labels));
    py::object filtered = filtered_by_counts(dataframe, columns, labels, counts);
    return py::make_tuple(count_table(matrix_labels, counts), filtered.attr("round")(3));
}

py::object chi_square_filter(py::object dataframe, py::object columns_arg, py::object chi_square_threshold) {
    py::object pd = import("pandas");
    py::list columns = selection(dataframe, columns_arg, "columns");
    const double threshold = number(chi_square_threshold, "chi_square_threshold");

    // Category codes as crosstab groups the values; missing values are -1.
    std::vector<I64> codes;
    for (py::handle col : columns) {
        codes.push_back(category_codes(dataframe[col], false));
    }
    const std::size_t k = codes.size();
    const std::size_t n = static_cast<std::size_t>(py::len(dataframe.attr("index")));
    // Column col1 counts the tables of col1 (rows) against every col2 whose
    // p-value is above the threshold, its own table included, less one.
    std::vector<std::int64_t> counts(k, -1);
    for (std::size_t c1 = 0; c1 < k; ++c1) {
        for (std::size_t c2 = 0; c2 < k; ++c2) {
            const kernels::Chi2 test = kernels::chi2_independence(codes[c1].data(), codes[c2].data(), n, true);
            if (test.rows == 0) {
                raise(PyExc_ValueError,
                      format("No row has values in both {!r} and {!r}", columns[c1], columns[c2])
                          .cast<std::string>());
            }
            if (kernels::chi2_p_value(test) > threshold) ++counts[c1];
        }
    }
    py::object filtered = filtered_by_counts(dataframe, columns, columns, counts);
    return py::make_tuple(count_table(pd.attr("Index")(columns), counts), filtered);
}

py::object p_val_filter(py::object dataframe, py::object target, py::object columns_arg, py::object p_threshold) {
    py::object pd = import("pandas");
    py::object f_regression = import("sklearn.feature_selection").attr("f_regression");
    py::list columns = selection(dataframe, columns_arg, "columns");
    check_numeric(dataframe, columns);

    py::list others = other_columns(dataframe, columns);
    py::object X = dataframe[columns].attr("copy")();
    py::object y = target.attr("copy")();
    py::tuple result = f_regression(X, y);
    const double threshold = number(p_threshold, "p_threshold");
    F64 p_values = F64::ensure(result[1]);
    if (!p_values) throw py::error_already_set();

    py::list hypothesis, kept;
    for (py::ssize_t k = 0; k < p_values.size(); ++k) {
        const bool fails_to_reject = p_values.data()[k] > threshold;
        hypothesis.append(fails_to_reject ? "Fail to Reject Null Hypothesis" : "Rejects Null Hypothesis");
        if (!fails_to_reject) kept.append(columns[k]);
    }
    py::dict table;
    table["Variables"] = X.attr("columns").attr("to_list")();
    table["F-score"] = result[0];
    table["P-values"] = result[1];
    py::object p_val_summary = pd.attr("DataFrame")(table);
    p_val_summary["Hypothesis"] = import("numpy").attr("array")(hypothesis, py::arg("dtype") = "object");

    py::object filtered = X[kept].attr("copy")();
    filtered[others] = dataframe[others];
    return py::make_tuple(p_val_summary, filtered);
}

// The factor of each active column among the active ones (indices into the
// selected columns, in working order), from the cross products taken once.
std::vector<double> inflation_factors(const kernels::CentredProducts& products, const std::vector<std::size_t>& active) {
    py::gil_scoped_release unlocked;
    return kernels::centred_inflation(products.C, products.k, active);
}

py::object vif_filter(py::object dataframe, py::object columns_arg, py::object vif_threshold) {
    py::object pd = import("pandas");
    py::list columns = selection(dataframe, columns_arg, "columns");
    check_numeric(dataframe, columns);
    if (py::len(columns) == 0) raise(PyExc_ValueError, "No columns to measure");
    if (py::len(dataframe.attr("index")) == 0) raise(PyExc_ValueError, "The dataframe has no rows");
    py::list not_finite;
    std::vector<F64> values;
    for (py::handle col : columns) {
        values.push_back(F64::ensure(dataframe[col].attr("to_numpy")(py::arg("dtype") = import("builtins").attr("float"))));
        const F64& v = values.back();
        if (!v) throw py::error_already_set();
        if (!kernels::all_finite(v.data(), static_cast<std::size_t>(v.size()))) not_finite.append(col);
    }
    if (py::len(not_finite)) raise_listing(PyExc_ValueError, "Columns with missing or infinite values: {}", not_finite);

    std::vector<const double*> ptr;
    for (const F64& v : values) ptr.push_back(v.data());
    const std::size_t n = static_cast<std::size_t>(values.front().size());
    kernels::CentredProducts products;
    {
        py::gil_scoped_release unlocked;  // `values` keeps the buffers alive
        products = kernels::centred_products(ptr, n);
    }

    py::list others = other_columns(dataframe, columns);
    py::object temp = dataframe[columns].attr("copy")();
    // Remove the column of the largest factor (the first of factors equal but
    // for rounding) while it is above the threshold. A column of one value has
    // no factor and stays; the last column with a factor is never removed.
    std::vector<std::size_t> active(values.size());
    for (std::size_t j = 0; j < active.size(); ++j) active[j] = j;
    for (;;) {
        const std::vector<double> vif = inflation_factors(products, active);
        const std::size_t measured = static_cast<std::size_t>(
            std::count_if(vif.begin(), vif.end(), [](double f) { return !std::isnan(f); }));
        if (measured < 2) break;
        const std::size_t chosen = kernels::largest_factor(vif);
        if (vif[chosen] <= number(vif_threshold, "vif_threshold")) break;
        py::list drop;
        drop.append(temp.attr("columns")[py::int_(chosen)]);
        temp.attr("drop")(py::arg("columns") = drop, py::arg("inplace") = true);
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(chosen));
    }

    py::dict table;
    table["column"] = temp.attr("columns").attr("tolist")();
    table["vif"] = doubles(inflation_factors(products, active));
    py::object vif = pd.attr("DataFrame")(table);
    vif.attr("sort_values")("vif", py::arg("ascending") = false, py::arg("inplace") = true);
    temp[others] = dataframe[others];
    return py::make_tuple(vif, temp);
}

// ---------------------------------------------------------------- encoders

py::object scale(py::object dataframe, py::object columns_to_encode, const char* scaler) {
    py::object scaler_class = import("sklearn.preprocessing").attr(scaler);
    py::object np = import("numpy");
    py::list columns = labels_to_encode(dataframe, columns_to_encode);
    check_numeric(dataframe, columns);
    py::object scaler_object = scaler_class().attr("fit")(dataframe[columns].attr("values"));
    py::object filtered = dataframe.attr("copy")();
    filtered[columns] =
        np.attr("nan_to_num")(scaler_object.attr("transform")(filtered[columns].attr("values")));
    return filtered;
}

py::object standardize_encoder(py::object dataframe, py::object columns_to_encode) {
    return scale(std::move(dataframe), std::move(columns_to_encode), "StandardScaler");
}

py::object robust_encoder(py::object dataframe, py::object columns_to_encode) {
    return scale(std::move(dataframe), std::move(columns_to_encode), "RobustScaler");
}

py::object onehot_encoder(py::object dataframe, py::object columns_to_encode) {
    py::object one_hot = import("sklearn.preprocessing").attr("OneHotEncoder");
    py::list columns = labels_to_encode(dataframe, columns_to_encode);
    py::list not_text;
    for (py::handle col : columns)
        if (!py::isinstance<py::str>(col)) not_text.append(col);
    if (py::len(not_text)) {
        raise_listing(PyExc_TypeError, "Column names must be text to name the indicator columns: {}", not_text);
    }
    py::object scaler_object = one_hot(py::arg("handle_unknown") = "ignore", py::arg("sparse") = false)
                                   .attr("fit")(dataframe[columns].attr("values"));
    py::object filtered = dataframe.attr("copy")();
    py::object new_columns = py::hasattr(scaler_object, "get_feature_names")
                                 ? without_library_notices([&] { return scaler_object.attr("get_feature_names")(columns); })
                                 : scaler_object.attr("get_feature_names_out")(columns);
    filtered[new_columns] = scaler_object.attr("transform")(filtered[columns].attr("values"));
    filtered.attr("drop")(py::arg("columns") = columns, py::arg("inplace") = true);
    return filtered;
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "The preprocessing functions: column typing, three column summaries, the Pearson, chi-square, p-value and variance-inflation filters, and the standard, one-hot and robust encoders, each also held as its code text.";

    // Names, parameters, defaults and documentation come from the code texts.
    def_snippet(m, prep_texts::kFindColumnsType, &find_columns_type);
    def_snippet(m, prep_texts::kNumericalsSummary, &numericals_summary);
    def_snippet(m, prep_texts::kCategoricalsSummary, &categoricals_summary);
    def_snippet(m, prep_texts::kSkewKurtosisSummary, &skew_kurtosis_summary);
    def_snippet(m, prep_texts::kPearsonCorrelationFilter, &pearson_correlation_filter);
    def_snippet(m, prep_texts::kChiSquareFilter, &chi_square_filter);
    def_snippet(m, prep_texts::kPValFilter, &p_val_filter);
    def_snippet(m, prep_texts::kVifFilter, &vif_filter);
    def_snippet(m, prep_texts::kStandardizeEncoder, &standardize_encoder);
    def_snippet(m, prep_texts::kOnehotEncoder, &onehot_encoder);
    def_snippet(m, prep_texts::kRobustEncoder, &robust_encoder);

    def_function(
        m, "code_text", [](py::object function) { return code_text(function, kModule); },
        py::arg("function"),
        py::doc("Return the code text of a snippet function: a self-contained Python definition of it, "
        "imports inside its body, ending with a line break.\n"
        "\n"
        "`function` is a snippet function of any module, or the name of one of this module's "
        "functions; anything else raises ValueError."));

    def_function(m, "_shared_typing_begin", &shared_typing_begin,
                 py::doc("From now until the matching _shared_typing_end on this thread, "
                         "find_columns_type types each frame once per threshold (a report's "
                         "checks share it)."));
    def_function(m, "_shared_typing_end", &shared_typing_end,
                 py::doc("Ends what the matching _shared_typing_begin started; the outermost end "
                         "forgets every typing."));
}
