// Feature-target association. Six single-column tests decide whether a feature
// column is related to the target: the linearity test (Pearson's r beyond
// +-0.3), three correlation tests (Pearson, Spearman, Kendall's tau-b against a
// correlation threshold) and two probability tests (scikit-learn's ANOVA F-test
// and chi-square score against a probability threshold). correlation_with_target
// types every column of a feature frame, runs the test that the column type,
// the target type and the linearity call for, and tabulates the columns that
// show no relation as columns to remove; a column of one value throughout is
// tested by none and listed as such, since it has no correlation with the
// target.
//
// The three coefficients are computed here over the numpy buffers. Inputs the
// statistics library treats specially (too short, constant, nearly constant,
// holding NaN or infinities, not one-dimensional numbers of the same length)
// are handed to scipy.stats itself, so that its result, its warnings and its
// errors are the ones the caller sees.
#include "adapters/adapters.hpp"
#include "kernels/buffer_checks.hpp"
#include "kernels/central_moments.hpp"
#include "kernels/contingency.hpp"
#include "kernels/correlation.hpp"
#include "kernels/parallel.hpp"
#include "pyglue/failures.hpp"
#include "pyglue/function.hpp"
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"
#include "reporting/reporting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// A sample as doubles beside another already read, when both are of one length.
std::optional<Pair> exact_pair_with(py::handle a, const F64& y) {
    auto x = adapters::lossless_doubles(a);
    if (!x) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(x->size());
    if (static_cast<std::size_t>(y.size()) != n) return std::nullopt;
    return Pair{*x, y, n};
}

// Both samples as doubles, before their values are looked at.
std::optional<Pair> exact_pair(py::handle a, py::handle b) {
    auto y = adapters::lossless_doubles(b);
    if (!y) return std::nullopt;
    return exact_pair_with(a, *y);
}

// Whether the coefficient of the pair is computed here: at least three values,
// all finite, neither sample constant. Reads the buffers only.
bool regular_values(const Pair& p) {
    return p.n >= 3 && regular(p.x.data(), p.n) && regular(p.y.data(), p.n);
}

// Pearson's r is left to the library for nearly constant samples too.
bool pearson_here(const Pair& p) {
    return regular_values(p) && !nearly_constant(p.x.data(), p.n) &&
           !nearly_constant(p.y.data(), p.n);
}

// Both samples, when the coefficient is computed here.
std::optional<Pair> regular_pair(py::handle a, py::handle b) {
    auto p = exact_pair(a, b);
    if (!p || !regular_values(*p)) return std::nullopt;
    return p;
}

// Item 0 of scipy.stats.<test>(a, b).
py::object library_coefficient(const char* test, py::handle a, py::handle b) {
    py::object result = global("sci_stat").attr(test)(a, b);
    return result[py::int_(0)];
}

py::object pearson_r(py::handle a, py::handle b) {
    auto p = exact_pair(a, b);
    if (!p || !pearson_here(*p)) return library_coefficient("pearsonr", a, b);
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

// Linear when Pearson's r lies beyond +-0.3 (strict); NaN is not.
bool linear_r(double r) { return r > 0.3 || r < -0.3; }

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

// The lists of flagged columns, in the order of the table's rows: one a test.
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
    const char* column_type;  // module constants, capitalised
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

// The module's own test functions, as made when it loaded. A name of the
// module that still refers to one of them is known to compute what the
// prepared pass below computes; a name patched to anything else is called.
struct OwnTests {
    PyObject* linearity = nullptr;
    PyObject* pearson = nullptr;
    PyObject* spearman = nullptr;
    PyObject* kendall = nullptr;
    PyObject* chi2 = nullptr;
};
OwnTests own_tests;  // strong references, kept for the life of the process

// The test a column would get once its linearity is known, when its
// statistic is computed ahead of the walk.
enum class Statistic { None, Pearson, Spearman, Kendall, Chi2 };

// What is computed for one column before the walk, off the interpreter and in
// parallel with the other columns: Pearson's r for the linearity test and, for
// the test that r and the column's type call for, its statistic. Only pure
// computation moves: the walk below makes every call, comparison and lookup
// in column order as before, and uses a prepared value only where the
// module's own function would have computed exactly that value here.
struct Prepared {
    std::optional<Pair> values;   // column.values and target.values, for r and Spearman's rho
    std::optional<Pair> objects;  // the column and the target themselves, for Kendall's tau
    Statistic if_linear = Statistic::None, if_non_linear = Statistic::None;
    bool has_r = false;
    double r = 0.0;
    Statistic kind = Statistic::None;  // the statistic computed, if any
    double statistic = 0.0;  // a coefficient, or the chi-square score
};

// The target as doubles, read once for every column: its values, and the
// object itself as the Kendall test reads it.
struct TargetBuffers {
    std::optional<F64> values, object;
};

TargetBuffers target_buffers(py::handle target) {
    TargetBuffers t;
    auto values = guarded([&] { return adapters::lossless_doubles(target.attr("values")); });
    if (values && *values) t.values = std::move(*values);
    auto object = guarded([&] { return adapters::lossless_doubles(target); });
    if (object && *object) t.object = std::move(*object);
    return t;
}

// The buffers of a column, when reading them raises nothing; an input that
// raises is left for the walk, where the call that reads it raises in turn.
void prepare_buffers(Prepared& p, py::handle column, const TargetBuffers& target) {
    if (target.values) {
        auto values = guarded([&] { return exact_pair_with(column.attr("values"), *target.values); });
        if (values && *values) p.values = std::move(*values);
    }
    if (target.object && (p.if_linear == Statistic::Kendall || p.if_non_linear == Statistic::Kendall)) {
        auto objects = guarded([&] { return exact_pair_with(column, *target.object); });
        if (objects && *objects) p.objects = std::move(*objects);
    }
}

// Whether helper_chi2 would call scikit-learn's own chi-square score: the
// module's sk_fs is the library's feature_selection and its chi2 the
// library's function.
bool library_chi2() {
    auto same = guarded([] {
        py::object fs = global("sk_fs");
        return fs.is(py::module_::import("sklearn.feature_selection")) &&
               fs.attr("chi2").is(
                   py::module_::import("sklearn.feature_selection._univariate_selection").attr("chi2"));
    });
    return same && *same;
}

// Bytes of working memory per row that a column's statistic may take: the
// ranks of the column and the sort that makes them, or the two sorted halves
// of the column against two values.
std::size_t scratch_per_row(const Prepared& p) {
    auto bytes = [](Statistic s) -> std::size_t {
        return s == Statistic::Spearman ? 48 : s == Statistic::Kendall ? 26 : 0;
    };
    return std::max(bytes(p.if_linear), bytes(p.if_non_linear));
}

// Average ranks of the target, made once for every Spearman's rho of a call.
class TargetRanks {
   public:
    explicit TargetRanks(const double* y, std::size_t n) : y_(y), n_(n) {}
    std::size_t size() const { return n_; }
    const std::vector<double>& get() {
        std::call_once(once_, [&] {
            ranks_.resize(n_);
            kernels::average_ranks(y_, n_, ranks_.data());
        });
        return ranks_;
    }

   private:
    const double* y_;
    std::size_t n_;
    std::once_flag once_;
    std::vector<double> ranks_;
};

// scikit-learn's chi-square score of a column against class labels of two
// whole-number values, when it is computed here to the last bit; other labels
// (text, more classes, fractions that the library refuses) are left to it.
bool chi2_score(const Pair& v, double& score) {
    if (v.n == 0) return false;
    const auto classes = kernels::two_values(v.y.data(), v.n);
    if (!classes || classes->low != std::floor(classes->low) ||
        classes->high != std::floor(classes->high))
        return false;
    return kernels::two_class_chi2(v.x.data(), v.y.data(), v.n, classes->high, score);
}

void compute(Prepared& p, TargetRanks* target_ranks) {
    if (!p.values) return;
    const Pair& v = *p.values;
    if (pearson_here(v)) {
        p.r = kernels::pearson(v.x.data(), v.y.data(), v.n);
        p.has_r = true;
    }
    Statistic kind = Statistic::None;
    if (p.if_linear == p.if_non_linear) {
        kind = p.if_linear;
    } else if (p.has_r) {
        kind = linear_r(p.r) ? p.if_linear : p.if_non_linear;
    }
    if (kind == Statistic::Pearson) {
        if (!p.has_r) return;
        p.statistic = p.r;
    } else if (kind == Statistic::Chi2) {
        if (!chi2_score(v, p.statistic)) return;
    } else if (kind == Statistic::Spearman) {
        if (!regular_values(v)) return;
        // rho of finite samples: Pearson's r of their average ranks.
        std::vector<double> ranks(v.n);
        kernels::average_ranks(v.x.data(), v.n, ranks.data());
        const std::vector<double>& target = target_ranks->get();
        p.statistic = kernels::pearson(ranks.data(), target.data(), v.n);
    } else if (kind == Statistic::Kendall) {
        if (!p.objects || !regular_values(*p.objects)) return;
        p.statistic = kernels::kendall_tau_b(p.objects->x.data(), p.objects->y.data(), v.n);
    } else {
        return;
    }
    p.kind = kind;
}

// Which of the selected columns hold one value throughout (two rows or more,
// each paired with a value of the target). Such a column has no correlation
// with the target to measure: no test runs on it (their libraries would only
// warn that the statistic is undefined), and no row lists it for removal. It
// costs a model fitted with its own intercept nothing, and it is the
// intercept of a model fitted without one.
std::vector<char> constant_columns(const std::vector<std::optional<py::object>>& selected, py::handle target) {
    std::vector<char> constant(selected.size(), 0);
    auto target_values = guarded([&] { return adapters::lossless_doubles(target.attr("values")); });
    if (!target_values || !*target_values) return constant;
    for (std::size_t k = 0; k < selected.size(); ++k) {
        if (!selected[k]) continue;
        auto pair = guarded([&] { return exact_pair_with(selected[k]->attr("values"), **target_values); });
        if (!pair || !*pair) continue;
        const Pair& p = **pair;
        constant[k] = p.n >= 2 && kernels::all_finite(p.x.data(), p.n) && kernels::all_equal(p.x.data(), p.n);
    }
    return constant;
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

    // The columns, then what can be computed for them ahead of the walk. A
    // column whose selection fails is selected again in the walk, where it
    // fails in its turn.
    std::vector<py::object> labels;
    std::vector<std::optional<py::object>> selected;
    for (py::handle label : columns) labels.push_back(py::reinterpret_borrow<py::object>(label));
    for (const py::object& label : labels) {
        selected.push_back(guarded([&] { return py::object(dataframe[label]); }));
        if (!selected.back()) break;
    }
    selected.resize(labels.size());
    const std::vector<char> constant = constant_columns(selected, target);
    std::vector<Prepared> prepared(labels.size());
    auto is_own = [&](const char* n, PyObject* own) { return own && global(n).ptr() == own; };
    if (types && is_own("helper_find_linearity", own_tests.linearity)) {
        const bool pearson = is_own("helper_pearson", own_tests.pearson);
        const bool spearman = is_own("helper_spearman", own_tests.spearman);
        const bool kendall = is_own("helper_kendall", own_tests.kendall);
        const bool chi2 = is_own("helper_chi2", own_tests.chi2) && library_chi2();
        auto own = [](bool mine, Statistic c) { return mine ? c : Statistic::None; };
        // The routes of the walk below, for the two linearity results of the
        // module's own test. The walk makes the same choice again with the
        // module's names as they are then, and uses a prepared value only for
        // the test it chooses.
        auto plan = guarded([&] {
            const TargetBuffers target_values = target_buffers(target);
            const bool numeric = eq_true(target_type, global("const_numeric"));
            const bool categorical = eq_true(target_type, global("const_categorical"));
            for (std::size_t k = 0; k < labels.size(); ++k) {
                Prepared& p = prepared[k];
                if (constant[k]) continue;
                if (contains(types->second, labels[k]) && numeric) {
                    p.if_linear = own(pearson, Statistic::Pearson);
                    p.if_non_linear = own(spearman, Statistic::Spearman);
                } else if (contains(types->second, labels[k]) && categorical) {
                    p.if_non_linear = own(kendall, Statistic::Kendall);
                } else if (contains(types->first, labels[k]) && numeric) {
                    p.if_non_linear = own(kendall, Statistic::Kendall);
                } else if (contains(types->first, labels[k]) && categorical) {
                    p.if_linear = p.if_non_linear = own(chi2, Statistic::Chi2);
                }
                if (selected[k]) prepare_buffers(p, *selected[k], target_values);
            }
            return true;
        });
        if (plan) {
            std::optional<TargetRanks> target_ranks;
            for (const Prepared& p : prepared) {
                if (p.values) {
                    target_ranks.emplace(p.values->y.data(), p.values->n);
                    break;
                }
            }
            // The rank statistics sort a copy of their column: at most as
            // many run at once as keeps that working memory within the
            // size of the columns themselves.
            const std::size_t rows = target_ranks ? target_ranks->size() : 0;
            std::size_t per_row = 0;
            for (const Prepared& p : prepared) per_row = std::max(per_row, scratch_per_row(p));
            const std::size_t at_once = prepared.size() * rows * sizeof(double) / (per_row * rows + (1 << 20));
            py::gil_scoped_release release;
            kernels::parallel_for_at_most(prepared.size(), at_once, [&](std::size_t k) {
                compute(prepared[k], target_ranks ? &*target_ranks : nullptr);
            });
        }
    }

    std::array<py::list, kRows.size()> flagged;
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const py::object& label = labels[k];
        const py::object column = selected[k] ? *selected[k] : py::object(dataframe[label]);
        const Prepared& ready = prepared[k];
        py::object linearity;
        if (!constant[k]) in_column(label, [&] {
            if (ready.has_r && is_own("helper_find_linearity", own_tests.linearity)) {
                linearity = global(linear_r(ready.r) ? "const_linear" : "const_non_linear");
            } else {
                linearity = global("helper_find_linearity")(column, target);
            }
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

            // The test for a linear and for a non-linear relation; the
            // chi-square test whatever the linearity.
            std::optional<std::pair<Route, Route>> tests;
            if (contains(numerical, label) && target_is("const_numeric")) {
                tests = {{"helper_pearson", false, kPearson}, {"helper_spearman", false, kSpearman}};
            } else if (contains(numerical, label) && target_is("const_categorical")) {
                tests = {{"helper_anova", true, kAnovaLeft}, {"helper_kendall", false, kKendallLeft}};
            } else if (contains(categorical, label) && target_is("const_numeric")) {
                tests = {{"helper_anova", true, kAnovaRight}, {"helper_kendall", false, kKendallRight}};
            } else if (contains(categorical, label) && target_is("const_categorical")) {
                const Route chi2{"helper_chi2", true, kChi2};
                tests = {chi2, chi2};
            }
            if (!tests) return;
            if (constant[k]) return;
            const std::optional<Route> route = tests->first.list == kChi2
                                                   ? std::optional<Route>(tests->first)
                                                   : by_linearity(tests->first, tests->second);
            if (!route) return;

            py::object test = global(route->test);
            py::object threshold = route->probability ? probability_threshold : correlation_threshold;
            auto prepared_for = [&](Statistic kind, PyObject* own) {
                return ready.kind == kind && test.ptr() == own;
            };
            py::object bool_out;
            if (prepared_for(Statistic::Chi2, own_tests.chi2) && library_chi2()) {
                // The library's p-value of the score, with its two classes.
                py::object p = py::module_::import("scipy.special").attr("chdtrc")(1, ready.statistic);
                bool_out = py::int_(truth(lt(p, threshold)) ? 1 : 0);
            } else if (prepared_for(Statistic::Pearson, own_tests.pearson) ||
                prepared_for(Statistic::Spearman, own_tests.spearman) ||
                prepared_for(Statistic::Kendall, own_tests.kendall)) {
                bool_out = beyond(py::float_(ready.statistic), threshold);
            } else if (route->list == kAnovaRight) {
                // For a categorical column against a numeric target, the column's
                // categories are the groups whose target values the ANOVA compares.
                bool_out = test(target, column, threshold);
            } else {
                bool_out = test(column, target, threshold);
            }
            if (eq_true(bool_out, py::int_(0))) flagged[route->list].append(label);
        });
    }

    py::list names;
    for (const char* c : kTableColumns) names.append(c);
    py::object summary_df = global("pd").attr("DataFrame")(py::arg("columns") = names);
    py::list summary_columns = summary_df.attr("columns").attr("values").attr("tolist")();
    py::list rows;
    py::dict labels_of_cell;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (flagged[i].empty()) continue;
        const Row& row = kRows[i];
        auto type = [](const char* constant) { return global(constant).attr("capitalize")(); };
        std::array<py::object, 5> cells = {
            py::str(row.method),
            row.linearity ? global(row.linearity) : py::str("Either"),
            type(row.column_type),
            type(row.target_type),
            py::str(reporting::join_names(flagged[i])),
        };
        py::dict temp;
        for (std::size_t c = 0; c < cells.size(); ++c) temp[summary_columns[c]] = cells[c];
        rows.append(temp);
        // Rows of two tests can write the same text ("a,b" for the label
        // "a,b" in one, the labels a and b in the other): that text keeps
        // the labels of both.
        if (labels_of_cell.contains(cells[4])) {
            labels_of_cell[cells[4]].attr("extend")(flagged[i]);
        } else {
            labels_of_cell[cells[4]] = py::list(flagged[i].attr("copy")());
        }
    }
    // One frame built from the rows equals the empty frame with each row
    // appended in turn (ignore_index=True): object columns, rows labelled 0..n-1.
    if (!rows.empty())
        summary_df = global("pd").attr("DataFrame")(rows, py::arg("columns") = summary_columns);
    // The flagged labels themselves, a list for each "Columns to Remove" text
    // (of every row that writes it), for the caller that removes them: the
    // text cannot tell the label "a,b" from the labels "a" and "b".
    summary_df.attr("attrs")[py::str("Columns to Remove")] = labels_of_cell;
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

    const auto column = py::arg("column");
    const auto target = py::arg("target");
    def_function(m, "helper_find_linearity", &helper_find_linearity, column, target,
                 py::doc(kLinearityDoc));
    def_function(m, "helper_pearson", &helper_pearson, column, target,
                 py::arg("correlation_threshold"), py::doc(kPearsonDoc));
    def_function(m, "helper_spearman", &helper_spearman, column, target,
                 py::arg("correlation_threshold"), py::doc(kSpearmanDoc));
    def_function(m, "helper_anova", &helper_anova, column, target,
                 py::arg("probability_threshold"), py::doc(kAnovaDoc));
    def_function(m, "helper_kendall", &helper_kendall, column, target,
                 py::arg("correlation_threshold"), py::doc(kKendallDoc));
    def_function(m, "helper_chi2", &helper_chi2, column, target,
                 py::arg("probability_threshold"), py::doc(kChi2Doc));
    def_function(m, "correlation_with_target", &correlation_with_target, py::arg("dataframe"),
                 target, py::arg("detect_type"), py::arg("target_type"),
                 py::arg("probability_threshold") = 0.5, py::arg("correlation_threshold") = 0.9,
                 py::doc(kTableDoc));

    auto keep = [&](const char* n) { return py::object(m.attr(n)).release().ptr(); };
    own_tests = {keep("helper_find_linearity"), keep("helper_pearson"), keep("helper_spearman"),
                 keep("helper_kendall"), keep("helper_chi2")};
}
