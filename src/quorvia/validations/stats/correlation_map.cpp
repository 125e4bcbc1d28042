// Feature-target association. Six single-column tests decide whether a feature
// column is related to the target: the linearity test (Pearson's r beyond
// +-0.3), three correlation tests (Pearson, Spearman, Kendall's tau-b against a
// correlation threshold) and two probability tests (scikit-learn's ANOVA F-test
// and chi-square score against a probability threshold). correlation_with_target
// types every column of a feature frame, runs the test that the column type,
// the target type and the linearity call for, and tabulates the columns that
// show no relation as columns to remove.
//
// The three coefficients are computed here over the numpy buffers. Inputs the
// statistics library treats specially (too short, constant, nearly constant,
// holding NaN or infinities, not one-dimensional numbers of the same length)
// are handed to scipy.stats itself, so that its result, its warnings and its
// errors are the ones the caller sees.
#include "adapters/adapters.hpp"
#include "kernels/buffer_checks.hpp"
#include "kernels/central_moments.hpp"
#include "kernels/correlation.hpp"
#include "pyglue/failures.hpp"
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace py = pybind11;
using namespace pyglue;

namespace {

constexpr const char* kLinearityDoc =
    "\n"
    "    This function is to find whether there is a linear or non linear relationships between "
    "two columns\n"
    "    :param column: Data Series - The feature column\n"
    "    :param target: Data Series - The target column\n"
    "    ";
constexpr const char* kPearsonDoc =
    "\n"
    "    This function is to find whether a column has a pearson correlation value with the "
    "target above the correlation threshold passed\n"
    "    :param column: Data Series - The feature column\n"
    "    :param target: Data Series - The target column\n"
    "    :param correlation_threshold: float (optional)\n"
    "    ";
constexpr const char* kSpearmanDoc =
    "\n"
    "    This function is to find whether a column has a spearman correlation value with the "
    "target above the correlation threshold passed\n"
    "    :param column: Data Series - The feature column\n"
    "    :param target: Data Series - The target column\n"
    "    :param correlation_threshold: float (optional)\n"
    "    ";
constexpr const char* kKendallDoc =
    "\n"
    "    This function is to find whether a column has a kendall threshold value with the target "
    "above the correlation threshold passed\n"
    "    :param column: Data Series - The feature column\n"
    "    :param target: Data Series - The target column\n"
    "    :param correlation_threshold: float (optional)\n"
    "    ";
constexpr const char* kAnovaDoc =
    "\n"
    "    This function is to find whether a column has a anova threshold value with the target "
    "below the probability threshold passed\n"
    "    :param column: Data Series - The feature column\n"
    "    :param target: Data Series - The target column\n"
    "    :param probability_threshold: float (optional)\n"
    "    ";
constexpr const char* kChi2Doc =
    "\n"
    "    This function is to find whether a column has a chi2 threshold value with the target "
    "below the probability threshold passed\n"
    "    :param column: Data Series - The feature column\n"
    "    :param target: Data Series - The target column\n"
    "    :param probability_threshold: float (optional)\n"
    "    ";
constexpr const char* kTableDoc =
    "\n"
    "    This function is used to implement the correlation filtering that depends upon the "
    "datatype and linearity relation\n"
    "    :param dataframe: Data Frame - Feature dataframe\n"
    "    :param target: Data Series - Target data\n"
    "    :param detect_type: str - Type of datatype detection (auto-x/datatype)\n"
    "    :param target_type: str - Type of target (numeric/categorical)\n"
    "    ";

// ---------------------------------------------------------------- samples

using adapters::F64;

// Finite and not constant.
bool regular(const double* v, std::size_t n) { return kernels::all_finite(v, n) && !kernels::all_equal(v, n); }

// scipy warns that r may be inaccurate when the spread is below 1e-13 of the mean.
bool nearly_constant(const double* v, std::size_t n) {
    const kernels::Moments m = kernels::central_moments(v, n);
    return std::sqrt(m.m2) < 1e-13 * std::fabs(m.mean);
}

struct Pair {
    F64 x, y;
    std::size_t n;
};

// Both samples, when the coefficient is computed here: same length, at least
// three values, all finite, neither constant.
std::optional<Pair> regular_pair(py::handle a, py::handle b) {
    auto x = adapters::lossless_doubles(a);
    if (!x) return std::nullopt;
    auto y = adapters::lossless_doubles(b);
    if (!y) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(x->size());
    if (static_cast<std::size_t>(y->size()) != n || n < 3) return std::nullopt;
    if (!regular(x->data(), n) || !regular(y->data(), n)) return std::nullopt;
    return Pair{*x, *y, n};
}

// Item 0 of scipy.stats.<test>(a, b).
py::object library_coefficient(const char* test, py::handle a, py::handle b) {
    py::object result = global("sci_stat").attr(test)(a, b);
    return result[py::int_(0)];
}

py::object pearson_r(py::handle a, py::handle b) {
    auto p = regular_pair(a, b);
    if (!p || nearly_constant(p->x.data(), p->n) || nearly_constant(p->y.data(), p->n))
        return library_coefficient("pearsonr", a, b);
    return py::float_(kernels::pearson(p->x.data(), p->y.data(), p->n));
}

py::object spearman_rho(py::handle a, py::handle b) {
    auto p = regular_pair(a, b);
    if (!p) return library_coefficient("spearmanr", a, b);
    return py::float_(kernels::spearman(p->x.data(), p->y.data(), p->n));
}

py::object kendall_tau(py::handle a, py::handle b) {
    auto p = regular_pair(a, b);
    if (!p) return library_coefficient("kendalltau", a, b);
    return py::float_(kernels::kendall_tau_b(p->x.data(), p->y.data(), p->n));
}

// ---------------------------------------------------------------- verdicts

// 1 when the coefficient lies beyond the threshold on either side (strict).
// The comparisons are Python's, so thresholds behave as in plain Python code.
py::int_ beyond(py::handle coefficient, py::handle threshold) {
    if (truth(gt(coefficient, threshold))) return py::int_(1);
    if (truth(lt(coefficient, negate(threshold)))) return py::int_(1);
    return py::int_(0);
}

// Item 0 of the p-values (item 1) of sk_fs.<test>(column as one feature, target).
py::int_ below(const char* test, py::handle column, py::handle target, py::handle threshold) {
    py::object score = global("sk_fs").attr(test);
    py::object features = column.attr("values").attr("reshape")(-1, 1);
    py::object result = score(features, target.attr("values"));
    py::object p = result[py::int_(1)][py::int_(0)];
    return py::int_(truth(lt(p, threshold)) ? 1 : 0);
}

py::object helper_find_linearity(py::object column, py::object target) {
    py::object r = pearson_r(column.attr("values"), target.attr("values"));
    if (truth(gt(r, py::float_(0.3)))) return global("const_linear");
    if (truth(lt(r, py::float_(-0.3)))) return global("const_linear");
    return global("const_non_linear");
}

py::int_ helper_pearson(py::object column, py::object target, py::object correlation_threshold) {
    return beyond(pearson_r(column.attr("values"), target.attr("values")), correlation_threshold);
}

py::int_ helper_spearman(py::object column, py::object target, py::object correlation_threshold) {
    return beyond(spearman_rho(column.attr("values"), target.attr("values")),
                  correlation_threshold);
}

py::int_ helper_anova(py::object column, py::object target, py::object probability_threshold) {
    return below("f_classif", column, target, probability_threshold);
}

py::int_ helper_kendall(py::object column, py::object target, py::object correlation_threshold) {
    return beyond(kendall_tau(column, target), correlation_threshold);
}

py::int_ helper_chi2(py::object column, py::object target, py::object probability_threshold) {
    return below("chi2", column, target, probability_threshold);
}

// ---------------------------------------------------------------- the table

// The seven lists of flagged columns, in the order of the table's rows.
enum Flagged { kPearson, kSpearman, kAnovaLeft, kKendallLeft, kAnovaRight, kKendallRight, kChi2 };

// The test a column gets, whether its threshold is the probability one, and
// the list that receives the column when the test finds no relation.
struct Route {
    const char* test;
    bool probability;
    Flagged list;
};

struct Row {
    const char* method;
    const char* linearity;  // a module constant, or nullptr for "Either"
    const char* column_type;
    const char* target_type;
};

constexpr std::array<Row, 7> kRows = {{
    {"Pearson Correlation", "const_linear", "const_numeric", "const_numeric"},
    {"Spearman Correlation", "const_non_linear", "const_numeric", "const_numeric"},
    {"Anova Test", "const_linear", "const_numeric", "const_categorical"},
    {"Kendall Correlation", "const_non_linear", "const_numeric", "const_categorical"},
    {"Anova Test", "const_linear", "const_categorical", "const_numeric"},
    {"Kendall Correlation", "const_non_linear", "const_categorical", "const_numeric"},
    {"Chi square test", nullptr, "const_categorical", "const_categorical"},
}};

constexpr std::array<const char*, 5> kTableColumns = {
    "Method used", "Linearity relation with target", "Column Type", "Target Type",
    "Columns to Remove"};

// The flagged names joined by ",", each as str() writes it, so that names
// that are not text (integers, tuples) are listed too.
std::string joined_names(const py::list& names) {
    std::string joined;
    bool first = true;
    for (py::handle name : names) {
        if (!first) joined += ',';
        joined += text_of(name);
        first = false;
    }
    return joined;
}

// Runs the tests of one column; a TypeError or ValueError they raise names
// the column (the message gains "column <label>: " in front, the type and
// the first error as its context stay), since the library's own words rarely
// say which column they were given.
template <class F>
void in_column(py::handle label, F&& tests) {
    try {
        tests();
    } catch (py::error_already_set& e) {
        const bool reworded = e.matches(PyExc_TypeError) || e.matches(PyExc_ValueError);
        if (!reworded) throw;
        py::object first = e.value();
        PyObject* type = e.type().ptr();
        const std::string message = "column " + text_of(py::repr(label)) + ": " + pyglue::error_message(e);
        PyErr_SetString(type, message.c_str());
        PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
        PyErr_Fetch(&t, &v, &tb);
        PyErr_NormalizeException(&t, &v, &tb);
        PyException_SetContext(v, first.release().ptr());
        PyErr_Restore(t, v, tb);
        throw py::error_already_set();
    }
}

// `categorical, numerical = pair`
std::pair<py::object, py::object> unpack_two(py::handle pair) {
    auto items = unpack(pair, 2);
    return {items[0], items[1]};
}

py::object correlation_with_target(py::object dataframe, py::object target, py::object detect_type,
                                   py::object target_type, py::object probability_threshold,
                                   py::object correlation_threshold) {
    py::object columns = dataframe.attr("columns").attr("values");
    // A target given as one column (a one-column frame, or the (n, 1) array the
    // routine object makes of one) is that column.
    target = global("pd").attr("Series")(adapters::one_column(target));

    std::optional<std::pair<py::object, py::object>> types;
    if (eq_true(detect_type, py::str("datatype"))) {
        types = unpack_two(global("find_columns_type")(dataframe));
    } else if (contains(detect_type, py::str("auto"))) {
        py::list pieces = detect_type.attr("split")("-");
        py::object unique_threshold = global("int")(pieces[py::int_(-1)]);
        types = unpack_two(global("find_columns_type")(dataframe, unique_threshold));
    } else {
        print("Enter the name of detect type for columns properly");
    }

    std::array<py::list, 7> flagged;
    for (py::handle label : columns) {
        py::object column, linearity;
        in_column(label, [&] {
            column = dataframe[label];
            linearity = global("helper_find_linearity")(column, target);
        });
        if (!types) {
            // Without column types no test can be chosen; an empty table here
            // would read as "nothing to remove".
            raise(PyExc_ValueError,
                  format("detect_type must equal 'datatype' or contain 'auto' followed by '-' and "
                         "a whole number (as in 'auto-2'), not {!r}",
                         detect_type)
                      .cast<std::string>());
        }
        in_column(label, [&] {
            const py::object& categorical = types->first;
            const py::object& numerical = types->second;
            auto target_is = [&](const char* constant) { return eq_true(target_type, global(constant)); };
            auto by_linearity = [&](Route linear, Route non_linear) -> std::optional<Route> {
                if (eq_true(linearity, global("const_linear"))) return linear;
                if (eq_true(linearity, global("const_non_linear"))) return non_linear;
                return std::nullopt;
            };

            std::optional<Route> route;
            if (contains(numerical, label) && target_is("const_numeric")) {
                route = by_linearity({"helper_pearson", false, kPearson},
                                     {"helper_spearman", false, kSpearman});
            } else if (contains(numerical, label) && target_is("const_categorical")) {
                route = by_linearity({"helper_anova", true, kAnovaLeft},
                                     {"helper_kendall", false, kKendallLeft});
            } else if (contains(categorical, label) && target_is("const_numeric")) {
                route = by_linearity({"helper_anova", true, kAnovaRight},
                                     {"helper_kendall", false, kKendallRight});
            } else if (contains(categorical, label) && target_is("const_categorical")) {
                route = Route{"helper_chi2", true, kChi2};
            }
            if (!route) return;

            py::object test = global(route->test);
            py::object threshold = route->probability ? probability_threshold : correlation_threshold;
            // For a categorical column against a numeric target, the column's
            // categories are the groups whose target values the ANOVA compares.
            py::object bool_out = route->list == kAnovaRight ? test(target, column, threshold)
                                                             : test(column, target, threshold);
            if (eq_true(bool_out, py::int_(0))) flagged[route->list].append(label);
        });
    }

    py::list names;
    for (const char* c : kTableColumns) names.append(c);
    py::object summary_df = global("pd").attr("DataFrame")(py::arg("columns") = names);
    py::list summary_columns = summary_df.attr("columns").attr("values").attr("tolist")();
    py::list rows;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (flagged[i].empty()) continue;
        const Row& row = kRows[i];
        std::array<py::object, 5> cells = {
            py::str(row.method),
            row.linearity ? global(row.linearity) : py::str("Either"),
            global(row.column_type).attr("capitalize")(),
            global(row.target_type).attr("capitalize")(),
            py::str(joined_names(flagged[i])),
        };
        py::dict temp;
        for (std::size_t c = 0; c < cells.size(); ++c) temp[summary_columns[c]] = cells[c];
        rows.append(temp);
    }
    // One frame built from the rows equals the empty frame with each row
    // appended in turn (ignore_index=True): object columns, rows labelled 0..n-1.
    if (!rows.empty())
        summary_df = global("pd").attr("DataFrame")(rows, py::arg("columns") = summary_columns);
    return summary_df;
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Feature-target association: six single-column tests of a feature's relation to the target, and the table of the columns that show none.";

    bind_module(m, "pd", "pandas");
    m.attr("pd").attr("set_option")("display.max_colwidth", py::none());
    bind_module(m, "sci_stat", "scipy.stats");
    bind_module(m, "sk_fs", "sklearn.feature_selection");
    bind_from(m, "quorvia.code_generation.prep_snippets", {"find_columns_type"});

    m.attr("const_linear") = "Linear";
    m.attr("const_non_linear") = "Non Linear";
    m.attr("const_numeric") = "numeric";
    m.attr("const_categorical") = "categorical";

    m.def("helper_find_linearity", &helper_find_linearity, kLinearityDoc, py::arg("column"),
          py::arg("target"));
    m.def("helper_pearson", &helper_pearson, kPearsonDoc, py::arg("column"), py::arg("target"),
          py::arg("correlation_threshold"));
    m.def("helper_spearman", &helper_spearman, kSpearmanDoc, py::arg("column"), py::arg("target"),
          py::arg("correlation_threshold"));
    m.def("helper_anova", &helper_anova, kAnovaDoc, py::arg("column"), py::arg("target"),
          py::arg("probability_threshold"));
    m.def("helper_kendall", &helper_kendall, kKendallDoc, py::arg("column"), py::arg("target"),
          py::arg("correlation_threshold"));
    m.def("helper_chi2", &helper_chi2, kChi2Doc, py::arg("column"), py::arg("target"),
          py::arg("probability_threshold"));
    m.def("correlation_with_target", &correlation_with_target, kTableDoc, py::arg("dataframe"),
          py::arg("target"), py::arg("detect_type"), py::arg("target_type"),
          py::arg("probability_threshold") = 0.5, py::arg("correlation_threshold") = 0.9);
}
