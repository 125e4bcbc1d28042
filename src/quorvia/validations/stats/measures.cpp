// The statistics functions behind the routine object's metric and check
// getters. Each one reads its inputs through the adapters (src/adapters: None,
// no rows, unequal lengths, text where numbers are needed all raise), hands the
// numbers to a kernel in src/kernels and turns the kernel's result into the
// Python value callers read.
#include "adapters/adapters.hpp"
#include "pyglue/function.hpp"
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"

#include "kernels/buffer_checks.hpp"
#include "kernels/central_moments.hpp"
#include "kernels/classification_metrics.hpp"
#include "kernels/cluster_distances.hpp"
#include "kernels/collinearity.hpp"
#include "kernels/contingency.hpp"
#include "kernels/correlation.hpp"
#include "kernels/knn_mutual_info.hpp"
#include "kernels/layout.hpp"
#include "kernels/model_fit.hpp"
#include "kernels/moments.hpp"
#include "kernels/parallel.hpp"
#include "kernels/regression_metrics.hpp"
#include "kernels/math_functions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace adapters;
using namespace pyglue;

namespace {

// Settings of the checks.
constexpr double kSparseShare = 0.4;          // a column with more missing cells than this is sparse
constexpr double kWeakTargetCorrelation = 0.1;  // |r| with the target below this is weak
constexpr double kSignificance = 0.05;        // chi-square p-value below this: dependent
constexpr double kLogLossClip = 1e-15;
constexpr std::size_t kNeighbours = 3;
constexpr std::size_t kHosmerLemeshowGroups = 10;
constexpr double kNoise = 1e-10;

py::module_ numpy() { return py::module_::import("numpy"); }
py::module_ pandas() { return py::module_::import("pandas"); }

py::object empty_or(const py::list& names) {
    if (names.empty()) return py::str("Empty_list");
    return names;
}

void warn(const std::string& message) {
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) throw py::error_already_set();
}

// ---------------------------------------------------------------- classification

template <class T>
double share_equal(const T* p, const T* a, std::size_t n) {
    checked_range(p, n, "predicted");
    checked_range(a, n, "actual");
    return static_cast<double>(kernels::count_equal(p, a, n)) / static_cast<double>(n);
}

py::object accuracy(py::object predicted, py::object actual) {
    // Numbers are compared as they are; labels of other kinds by their codes.
    bool numeric = true;
    NumericLabels p, a;
    try {
        p = numeric_labels(predicted, "predicted");
        a = numeric_labels(actual, "actual");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
        if (predicted.is_none() || actual.is_none()) throw;
        numeric = false;
    }
    if (numeric) {
        same_length(p.n, a.n, "predicted", "actual");
        common_type(p, a);
        return py::float_(p.integer ? share_equal(p.whole, a.whole, p.n) : share_equal(p.real, a.real, p.n));
    }
    Codes cp = label_codes(predicted, "predicted"), ca = label_codes(actual, "actual");
    same_length(cp.n, ca.n, "predicted", "actual");
    py::module_ np = numpy();
    py::object object_type = py::module_::import("builtins").attr("object");
    py::object both = np.attr("concatenate")(py::make_tuple(
        np.attr("asarray")(predicted, py::arg("dtype") = object_type).attr("ravel")(),
        np.attr("asarray")(actual, py::arg("dtype") = object_type).attr("ravel")()));
    Codes joint = label_codes(both, "labels");
    const std::int64_t* c = joint.data();
    return py::float_(static_cast<double>(kernels::count_equal(c, c + cp.n, cp.n)) /
                      static_cast<double>(cp.n));
}

// Confusion counts for the two-class measures, positive class 1.
template <class T>
kernels::BinaryCounts typed_counts(const T* p, const T* a, std::size_t n) {
    auto rp = checked_range(p, n, "predicted");
    auto ra = checked_range(a, n, "actual");
    const T lo = std::min(rp.lo, ra.lo), hi = std::max(rp.hi, ra.hi);
    if (kernels::count_outside(p, n, lo, hi) + kernels::count_outside(a, n, lo, hi) > 0) {
        raise(PyExc_ValueError,
              "the labels hold more than two classes; this measure is for two classes with "
              "positive class 1");
    }
    if (lo != hi && lo != T(1) && hi != T(1)) {
        raise(PyExc_ValueError, "the positive class 1 is not among the labels " +
                                    text_of(py::repr(py::cast(lo))) + " and " + text_of(py::repr(py::cast(hi))));
    }
    return kernels::binary_counts(p, a, n, T(1));
}

kernels::BinaryCounts binary_counts(py::object predicted, py::object actual) {
    NumericLabels p = numeric_labels(predicted, "predicted"), a = numeric_labels(actual, "actual");
    same_length(p.n, a.n, "predicted", "actual");
    common_type(p, a);
    return p.integer ? typed_counts(p.whole, a.whole, p.n) : typed_counts(p.real, a.real, p.n);
}

double ratio_or_zero(std::size_t num, std::size_t den, const char* measure) {
    if (den == 0) {
        warn(std::string(measure) + " is ill-defined without positive cases and is set to 0.0");
        return 0.0;
    }
    return static_cast<double>(num) / static_cast<double>(den);
}

py::object precision(py::object predicted, py::object actual) {
    auto c = binary_counts(predicted, actual);
    return py::float_(ratio_or_zero(c.tp, c.tp + c.fp, "Precision"));
}

py::object recall(py::object predicted, py::object actual) {
    auto c = binary_counts(predicted, actual);
    return py::float_(ratio_or_zero(c.tp, c.tp + c.fn, "Recall"));
}

py::object f1_score(py::object predicted, py::object actual) {
    auto c = binary_counts(predicted, actual);
    const double p = c.tp + c.fp ? static_cast<double>(c.tp) / static_cast<double>(c.tp + c.fp) : 0.0;
    const double r = c.tp + c.fn ? static_cast<double>(c.tp) / static_cast<double>(c.tp + c.fn) : 0.0;
    if (p + r == 0.0) {
        warn("F1 score is ill-defined without true positives and is set to 0.0");
        return py::float_(0.0);
    }
    return py::float_(2.0 * p * r / (p + r));
}

template <class T>
double typed_log_loss(const Sample& p, const T* a, std::size_t n) {
    auto r = checked_range(a, n, "actual");
    if (kernels::count_outside(a, n, r.lo, r.hi) > 0) raise(PyExc_ValueError, "actual holds more than two classes");
    if (r.lo == r.hi) {
        raise(PyExc_ValueError,
              "actual holds a single class; the log loss needs both classes in the ground truth");
    }
    return kernels::log_loss(p.data(), a, n, r.hi, kLogLossClip);
}

py::object log_loss(py::object predicted, py::object actual) {
    Sample p = numbers(predicted, "predicted");
    NumericLabels a = numeric_labels(actual, "actual");
    same_length(p.n, a.n, "predicted", "actual");
    require_finite(p, "predicted");
    return py::float_(a.integer ? typed_log_loss(p, a.whole, a.n) : typed_log_loss(p, a.real, a.n));
}

// ---------------------------------------------------------------- regression

// Predictions and ground truth of a regression; when both are integers, also
// as integers, so that differences of values beyond 2**53 are taken exactly.
struct Regression {
    Sample p, a;
    std::optional<I64> whole_p, whole_a;
    std::size_t n() const { return p.n; }
    bool whole() const { return whole_p && whole_a; }
};

// Whole numbers that int64 does not hold (Python integers beyond 2**63 - 1,
// unsigned ones past it) as doubles would round apart values to one: 2**70
// and 2**70 + 1 would give an error of 0. When both samples are whole
// numbers, both are then taken exactly, relative to the first value of the
// ground truth, which changes none of the measures. Otherwise (the other
// sample holds fractions, or those differences do not fit int64) values that
// 64 bits hold, signed or unsigned, are read as doubles, as numpy's float
// conversion reads them; integers beyond 64 bits are refused there.
struct Flat {
    py::object values;  // one-dimensional (a single column flattened), or None
    bool integer = false;
    bool wide = false;      // integers beyond int64
    bool beyond_64 = false;  // integers that neither int64 nor uint64 holds
};

Flat flat_values(py::handle o) {
    Flat f;
    if (o.is_none()) return f;
    py::object values = adapters::one_column(o);
    // A plain list of integers on both sides of 2**63 becomes floats in numpy's
    // hands; its own items are read instead.
    const bool sequence = !py::hasattr(values, "dtype");
    py::module_ np = numpy();
    py::array arr = sequence ? np.attr("asarray")(values, py::arg("dtype") = py::module_::import("builtins").attr("object"))
                             : np.attr("asarray")(values);
    if (sequence && arr.ndim() == 2 && arr.shape(1) == 1) arr = arr.attr("reshape")(-1);
    if (arr.ndim() != 1) return f;
    f.values = arr;
    const char kind = arr.dtype().kind();
    if (kind == 'b' || kind == 'i') {
        f.integer = true;
    } else if (kind == 'u') {
        f.integer = true;
        f.wide = arr.dtype().itemsize() == 8 && arr.size() > 0 &&
                 arr.attr("max")().cast<std::uint64_t>() >
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    } else if (kind == 'O') {
        f.integer = arr.size() > 0;
        for (py::handle v : arr.attr("tolist")()) {
            if (!PyLong_Check(v.ptr())) {
                f.integer = false;
                continue;
            }
            int overflow = 0;
            PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
            if (!overflow) continue;
            f.wide = true;
            if (overflow > 0) {
                PyLong_AsUnsignedLongLong(v.ptr());
                if (!PyErr_Occurred()) continue;
                if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
                PyErr_Clear();
            }
            f.beyond_64 = true;
        }
    }
    return f;
}

// The values relative to `origin`, exactly; none when a difference does not
// fit int64.
std::optional<I64> relative_to(const py::list& values, py::handle origin) {
    I64 out(static_cast<py::ssize_t>(py::len(values)));
    std::int64_t* dst = out.mutable_data();
    py::ssize_t i = 0;
    for (py::handle v : values) {
        py::object d = py::reinterpret_steal<py::object>(PyNumber_Subtract(v.ptr(), origin.ptr()));
        if (!d) throw py::error_already_set();
        int overflow = 0;
        const long long x = PyLong_AsLongLongAndOverflow(d.ptr(), &overflow);
        if (overflow) return std::nullopt;
        if (x == -1 && PyErr_Occurred()) throw py::error_already_set();
        dst[i++] = x;
    }
    return out;
}

// Both samples taken exactly, relative to the first value of actual, when
// either holds integers beyond int64; none when they are read as doubles.
std::optional<std::pair<I64, I64>> wide_integers(py::handle predicted, py::handle actual) {
    Flat p = flat_values(predicted), a = flat_values(actual);
    if (!p.wide && !a.wide) return std::nullopt;
    const bool beyond_64 = p.beyond_64 || a.beyond_64;
    if (!p.integer || !a.integer) {
        if (!beyond_64) return std::nullopt;
        const bool p_wide = p.beyond_64;
        raise(PyExc_ValueError,
              std::string(p_wide ? "predicted" : "actual") +
                  " holds integers beyond 64 bits, which cannot be compared exactly with the "
                  "values of " + (p_wide ? "actual" : "predicted") + " that are not whole numbers");
    }
    py::list pv = p.values.attr("tolist")(), av = a.values.attr("tolist")();
    same_length(py::len(pv), py::len(av), "predicted", "actual");
    py::object origin = av[0];
    std::optional<I64> rp = relative_to(pv, origin), ra = relative_to(av, origin);
    if (rp && ra) return std::make_pair(*rp, *ra);
    if (!beyond_64) return std::nullopt;
    raise(PyExc_ValueError, std::string(rp ? "actual" : "predicted") +
                                " holds integers more than 2**63 away from the first value of "
                                "actual; the measure cannot be computed exactly");
}

Regression numeric_pair(py::object predicted, py::object actual) {
    Regression r;
    if (auto wide = wide_integers(predicted, actual)) {
        r.p = numbers(wide->first, "predicted");
        r.a = numbers(wide->second, "actual");
        r.whole_p = wide->first;
        r.whole_a = wide->second;
        return r;
    }
    r.p = numbers(predicted, "predicted");
    r.a = numbers(actual, "actual");
    same_length(r.p.n, r.a.n, "predicted", "actual");
    r.whole_p = whole_numbers(predicted);
    if (r.whole_p) r.whole_a = whole_numbers(actual);
    return r;
}

// A sum over both samples is finite unless a value is NaN or infinite (or the
// sum overflows, which the checks then leave as it is).
double checked(double sum, const Regression& r) {
    if (!std::isfinite(sum)) {
        require_finite(r.p, "predicted");
        require_finite(r.a, "actual");
    }
    return sum;
}

double squared_errors(const Regression& r) {
    if (r.whole()) return kernels::squared_error_sum(r.whole_p->data(), r.whole_a->data(), r.n());
    return kernels::squared_error_sum(r.p.data(), r.a.data(), r.n());
}

double absolute_errors(const Regression& r) {
    if (r.whole()) return kernels::absolute_error_sum(r.whole_p->data(), r.whole_a->data(), r.n());
    return kernels::absolute_error_sum(r.p.data(), r.a.data(), r.n());
}

// Sum of squares of the ground truth about its mean (0 when it is constant),
// of its values scaled by the power of two `scale` (a copy is scaled where it
// is not 1); integers are first taken relative to the first one, exactly, so
// that their spread survives where the doubles' spacing is coarser than it.
double total_squares(const Regression& r, double scale = 1.0) {
    if (r.whole()) return kernels::total_square_sum(r.whole_a->data(), r.n());
    std::vector<double> store;
    return kernels::central_moments(kernels::scaled_by(r.a.data(), r.n(), scale, store), r.n()).m2;
}

// Both samples scaled by the power of two `s`, as copies.
Regression scaled_by(const Regression& r, double s) {
    Regression scaled;
    for (auto [from, to] : {std::pair<const Sample*, Sample*>{&r.p, &scaled.p}, {&r.a, &scaled.a}}) {
        F64 values(static_cast<py::ssize_t>(r.n()));
        double* v = values.mutable_data();
        for (std::size_t i = 0; i < r.n(); ++i) v[i] = from->data()[i] * s;
        to->values = values;
        to->n = r.n();
    }
    return scaled;
}

// R square is 1 - SSE / SST, and each sum, taken on values scaled by a power
// of two, is the sum of the values as they are times that power squared. The
// pass over the squared errors also finds the largest magnitude on each side;
// only when one lies far from 1 (1e-310, 1e200) is a sum taken again, on
// copies scaled by the power that brings the values near 1, so that squares
// neither vanish nor overflow: SSE on both samples by the larger of the two
// magnitudes (predictions of 0 beside a truth of 1e-200 must still scale the
// truth), SST on the ground truth by its own (a truth of 1 beside predictions
// of 1e200 keeps its spread). The ratio takes the two powers back out
// (r_square_of_scaled): a model off by more than the double range gives -inf.
double r_square_value(const Regression& r) {
    if (r.n() < 2) raise(PyExc_ValueError, "R square needs at least two rows");
    if (r.whole()) {
        const double residual = squared_errors(r), total = total_squares(r);
        checked(residual + total, r);
        return kernels::r_square_of_scaled(residual, 1.0, total, 1.0);
    }
    const kernels::SquaredErrors e = kernels::squared_errors(r.p.data(), r.a.data(), r.n());
    const double residual_scale = kernels::far_scale_of(std::max(e.largest_predicted, e.largest_actual));
    const double total_scale = kernels::far_scale_of(e.largest_actual);
    const double residual = residual_scale == 1.0 ? e.sum : squared_errors(scaled_by(r, residual_scale));
    const double total = total_squares(r, total_scale);
    checked(residual + total, r);
    return kernels::r_square_of_scaled(residual, residual_scale, total, total_scale);
}

py::object r_square(py::object predicted, py::object actual) {
    return py::float_(r_square_value(numeric_pair(predicted, actual)));
}

py::object r_square_adjusted(py::object predicted, py::object actual, py::object features) {
    Regression r = numeric_pair(predicted, actual);
    const double k = real_number(features, "no_of_features");
    const double n = static_cast<double>(r.n());
    if (!(n - k - 1.0 > 0.0)) {
        raise(PyExc_ValueError, "adjusted R square needs more rows than features plus one (" +
                                    std::to_string(r.n()) + " rows, " + text_of(features) +
                                    " features)");
    }
    const double r2 = r_square_value(r);
    double adjusted = 1.0 - (1.0 - r2) * (n - 1.0) / (n - k - 1.0);
    // (1 - R square) * (n - 1) can overflow where the result does not (an R
    // square near -1e308 and no feature): the ratio of the counts goes first.
    if (std::isinf(adjusted) && std::isfinite(r2)) adjusted = 1.0 - (1.0 - r2) * ((n - 1.0) / (n - k - 1.0));
    return py::float_(adjusted);
}

double mean_squared(const Regression& r) { return checked(squared_errors(r), r) / static_cast<double>(r.n()); }

py::object mse(py::object predicted, py::object actual) {
    return py::float_(mean_squared(numeric_pair(predicted, actual)));
}

py::object mae(py::object predicted, py::object actual) {
    Regression r = numeric_pair(predicted, actual);
    return py::float_(checked(absolute_errors(r), r) / static_cast<double>(r.n()));
}

py::object rmse(py::object predicted, py::object actual) {
    return py::float_(std::sqrt(mean_squared(numeric_pair(predicted, actual))));
}

// ---------------------------------------------------------------- tests of fit

py::object f_test(py::object sample1, py::object sample2) {
    Sample a = numbers(sample1, "sample1"), b = numbers(sample2, "sample2");
    if (a.n < 2 || b.n < 2) raise(PyExc_ValueError, "the F test needs at least two values in each sample");
    // The moments skip NaN and keep each sample's extremes: a count short of
    // the size, or an extreme that is not finite, tells that a value is
    // missing or infinite. The extremes also tell whether a sample lies far
    // from 1 in magnitude (1e-300, 1e200): only then is it taken again,
    // scaled by a power of two that brings it near 1, so that its squares
    // neither vanish nor overflow; the ratio of the variances takes the two
    // scales back out.
    auto both = kernels::central_moments({a.data(), b.data()}, {a.n, b.n});
    auto finite_sample = [](const kernels::Moments& m, std::size_t n) {
        return m.n == n && std::isfinite(m.lo) && std::isfinite(m.hi);
    };
    if (!finite_sample(both[0], a.n)) require_finite(a, "sample1");
    if (!finite_sample(both[1], b.n)) require_finite(b, "sample2");
    const double sa = kernels::far_scale_of(kernels::largest_magnitude(both[0])),
                 sb = kernels::far_scale_of(kernels::largest_magnitude(both[1]));
    if (sa != 1.0 || sb != 1.0) {
        std::vector<double> scaled_a, scaled_b;
        both = kernels::central_moments(
            {kernels::scaled_by(a.data(), a.n, sa, scaled_a), kernels::scaled_by(b.data(), b.n, sb, scaled_b)},
            {a.n, b.n});
    }
    const kernels::Moments &ma = both[0], &mb = both[1];
    const double va = kernels::variance(ma, 1.0), vb = kernels::variance(mb, 1.0);
    if (!(vb > 0.0)) raise(PyExc_ValueError, "sample2 has no spread; the F statistic is undefined");
    const double f = va / vb * (sb / sa) * (sb / sa);
    const double p = kernels::f_sf(f, static_cast<double>(a.n - 1), static_cast<double>(b.n - 1));
    return py::make_tuple(f, p);
}

// Labels 0 and 1 only.
NumericLabels zero_one(py::object actual, const char* what) {
    NumericLabels y = numeric_labels(actual, what);
    const std::size_t odd = y.integer ? kernels::count_outside<std::int64_t>(y.whole, y.n, 0, 1)
                                      : kernels::count_outside<double>(y.real, y.n, 0.0, 1.0);
    if (odd > 0) raise(PyExc_ValueError, std::string(what) + " must hold the labels 0 and 1 only");
    return y;
}

// The log-likelihoods of the model data @ weight and of the intercept-only
// model; a target of one class has no intercept-only model to compare with.
kernels::LogLikelihoods log_likelihoods(py::object weight, py::object data, py::object actual) {
    if (weight.is_none()) raise(PyExc_TypeError, "weight is None");
    F64 w = as_f64(numpy().attr("ravel")(as_f64(weight, "weight")), "weight");
    Matrix X = numeric_matrix(data, "data");
    NumericLabels y = zero_one(actual, "actual");
    same_length(X.view.rows, y.n, "data", "actual");
    if (static_cast<std::size_t>(w.size()) != X.view.cols) {
        raise(PyExc_ValueError, "weight holds " + std::to_string(w.size()) +
                                    " coefficients for a table of " + std::to_string(X.view.cols) +
                                    " columns");
    }
    if (!kernels::all_finite(w.data(), static_cast<std::size_t>(w.size())))
        raise(PyExc_ValueError, "weight contains NaN or infinity");
    kernels::LogLikelihoods ll;
    {
        py::gil_scoped_release release;
        ll = y.integer ? kernels::logistic_log_likelihoods(X.view, w.data(), y.whole)
                       : kernels::logistic_log_likelihoods(X.view, w.data(), y.real);
    }
    if (ll.ones == 0 || ll.ones == y.n) {
        raise(PyExc_ValueError, std::string("actual holds the class ") + (ll.ones == 0 ? "0" : "1") +
                                    " only; the pseudo R square compares the model with the "
                                    "intercept-only model, which needs both classes 0 and 1");
    }
    return ll;
}

// McFadden: 1 - LL1/LL0, LL0 the log-likelihood of the intercept-only model.
py::object r_square_mcfadden(py::object weight, py::object data, py::object actual) {
    auto ll = log_likelihoods(weight, data, actual);
    return py::float_(1.0 - ll.model / ll.null);
}

// Cox and Snell: 1 - (L0/L1)^(2/n) on the likelihoods, that is
// 1 - exp(2 (LL0 - LL1) / n) on the log-likelihoods.
py::object r_square_cox_snell(py::object weight, py::object data, py::object actual) {
    auto ll = log_likelihoods(weight, data, actual);
    const double n = static_cast<double>(rows_of(table(data, "data")));
    return py::float_(-std::expm1(2.0 * (ll.null - ll.model) / n));
}

py::object hl_test(py::object data, py::object actual, py::object predicted_probability) {
    py::object frame = table(data, "data");
    NumericLabels y = zero_one(actual, "actual");
    Sample p = numbers(predicted_probability, "predicted_probability");
    same_length(rows_of(frame), y.n, "data", "actual");
    same_length(y.n, p.n, "actual", "predicted_probability");
    auto range = kernels::label_range(p.data(), p.n);
    if (range.non_finite) raise(PyExc_ValueError, "predicted_probability contains NaN or infinity");
    if (range.lo < 0.0 || range.hi > 1.0) raise(PyExc_ValueError, "predicted_probability must lie between 0 and 1");
    kernels::HosmerLemeshow hl;
    {
        py::gil_scoped_release release;
        hl = y.integer ? kernels::hosmer_lemeshow(y.whole, p.data(), y.n, kHosmerLemeshowGroups)
                       : kernels::hosmer_lemeshow(y.real, p.data(), y.n, kHosmerLemeshowGroups);
    }
    if (hl.groups < 3) {
        raise(PyExc_ValueError, "the probabilities fall into " + std::to_string(hl.groups) +
                                    " groups; the Hosmer-Lemeshow test needs at least 3");
    }
    if (!hl.valid) {
        raise(PyExc_ValueError,
              "a probability group has every expected count at 0 or 1; the Hosmer-Lemeshow "
              "statistic is undefined");
    }
    const double dof = static_cast<double>(hl.groups - 2);
    return py::make_tuple(hl.statistic, kernels::chi2_sf(hl.statistic, dof));
}

// ---------------------------------------------------------------- data checks

py::object check_sparsity(py::object data) {
    py::object frame = table(data, "data");
    const std::size_t n = rows_of(frame);
    py::object columns = frame.attr("columns");
    py::object dtypes = frame.attr("dtypes");
    py::object iloc = frame.attr("iloc");
    py::module_ np = numpy();
    const std::size_t k = py::len(columns);
    std::vector<std::size_t> missing(k, 0);
    auto sparse = [&] {
        py::list names;
        for (std::size_t j = 0; j < k; ++j)
            if (static_cast<double>(missing[j]) / static_cast<double>(n) > kSparseShare) names.append(columns[py::int_(j)]);
        return empty_or(names);
    };
    // A frame of one float block laid out row by row: count in one sweep.
    if (auto rows = row_major_block(frame)) {
        {
            py::gil_scoped_release release;
            missing = kernels::count_nan_columns(rows->data(), n, k);
        }
        return sparse();
    }
    std::vector<F64> floats;
    std::vector<std::size_t> float_column;
    std::vector<const double*> ptr;
    auto block = column_major_block(frame);
    if (block) {
        for (std::size_t j = 0; j < k; ++j) {
            ptr.push_back(block->data() + j * n);
            float_column.push_back(j);
        }
    }
    for (std::size_t j = 0; j < k && !block; ++j) {
        py::object dtype = dtypes.attr("iloc")[py::int_(j)];
        const std::string kind = py::str(dtype.attr("kind")).cast<std::string>();
        const bool plain = py::isinstance(dtype, np.attr("dtype"));
        if (plain && (kind == "b" || kind == "i" || kind == "u")) continue;  // cannot hold a missing value
        py::object column = iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(j))];
        if (plain && kind == "f") {
            floats.push_back(F64::ensure(column.attr("values")));
            float_column.push_back(j);
        } else {
            missing[j] = column.attr("isna")().attr("sum")().cast<std::size_t>();
        }
    }
    for (const F64& f : floats) ptr.push_back(f.data());
    std::vector<std::size_t> counts;
    {
        py::gil_scoped_release release;
        counts = kernels::count_nan_columns(ptr, n);
    }
    for (std::size_t i = 0; i < counts.size(); ++i) missing[float_column[i]] += counts[i];
    return sparse();
}

py::object check_correlation(py::object data, py::object actual, py::object correlation_threshold,
                             py::object vif_factor) {
    py::object frame = table(data, "data");
    Columns cols = numeric_columns(frame, false, "data");
    Sample y = numbers(actual, "actual");
    same_length(cols.n, y.n, "data", "actual");
    const double threshold = real_number(correlation_threshold, "correlation_threshold");
    const double factor = real_number(vif_factor, "vif_factor");
    const std::size_t n = cols.n, k = cols.size();

    const std::vector<double> largest = kernels::largest_magnitudes(cols.ptr, n);
    for (std::size_t j = 0; j < k; ++j)
        if (largest[j] == std::numeric_limits<double>::infinity())
            raise(PyExc_ValueError, "data column " + text_of(py::repr(cols.names[j])) + " contains infinity");
    kernels::CorrelationScreen screen;
    {
        py::gil_scoped_release release;
        screen = kernels::screen_correlations(cols.ptr, n, y.data());
    }

    py::list pearson_cols, vif_cols, weak_cols;
    for (std::size_t b = 0; b < k; ++b) {
        for (std::size_t a = 0; a < b; ++a) {
            if (std::fabs(screen.pearson[a * k + b]) > threshold) {
                pearson_cols.append(cols.names[b]);
                break;
            }
        }
    }
    for (std::size_t j = 0; j < k; ++j)
        if (screen.vif[j] > factor) vif_cols.append(cols.names[j]);
    for (std::size_t j = 0; j < k; ++j)
        if (std::fabs(screen.target[j]) < kWeakTargetCorrelation) weak_cols.append(cols.names[j]);

    py::dict result;
    result["Pearson"] = empty_or(pearson_cols);
    result["VIF"] = empty_or(vif_cols);
    result["Target Correlation"] = empty_or(weak_cols);
    return result;
}

py::object chi_square(py::object data, py::object cat_columns) {
    py::object frame = table(data, "data");
    if (cat_columns.is_none()) raise(PyExc_TypeError, "cat_columns is None");
    if (py::isinstance<py::str>(cat_columns))
        raise(PyExc_TypeError, "cat_columns must be a list of column names, not a string");
    py::list names(cat_columns);
    py::module_ pd = pandas();
    std::vector<I64> codes;
    for (py::handle name : names) {
        py::object column = frame[name];
        if (py::isinstance(column, pd.attr("DataFrame")))
            raise(PyExc_ValueError, "column " + text_of(py::repr(name)) + " appears more than once");
        codes.push_back(category_codes(column, true));
    }
    const std::size_t n = rows_of(frame);
    std::vector<const std::int64_t*> columns;
    for (const I64& c : codes) columns.push_back(c.data());
    std::vector<kernels::Chi2> tests;
    {
        py::gil_scoped_release release;
        tests = kernels::chi2_independence_pairs(columns, n, false);
    }
    py::list rows;
    std::size_t pair = 0;
    for (std::size_t a = 0; a < codes.size(); ++a) {
        for (std::size_t b = a + 1; b < codes.size(); ++b) {
            const kernels::Chi2& chi = tests[pair++];
            if (chi.rows == 0) {
                raise(PyExc_ValueError, "columns " + text_of(py::repr(names[a])) + " and " +
                                            text_of(py::repr(names[b])) + " share no row with both values present");
            }
            const double p = kernels::chi2_p_value(chi);
            py::str label(p < kSignificance ? "Dependent :" : "Independent :");
            py::list row;
            row.append(names[a]);
            row.append(names[b]);
            row.append(label + py::str(py::float_(chi.statistic)));
            rows.append(row);
        }
    }
    py::list header;
    header.append("Categorical Column 1");
    header.append("Categorical Column 2");
    header.append("Chi square value");
    return pd.attr("DataFrame")(rows, py::arg("columns") = header);
}

// (column, value) pairs, largest value first (NaN last), ties in column order.
py::list ranked_pairs(const Columns& cols, const std::vector<double>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double x = values[a], y = values[b];
        if (std::isnan(y)) return !std::isnan(x);
        if (std::isnan(x)) return false;
        return x > y;
    });
    py::list out;
    for (std::size_t j : order) out.append(py::make_tuple(cols.names[j], values[j]));
    return out;
}

// The moments of each numeric column. Skewness and kurtosis are the same on a
// column scaled by a power of two (exactly): the pass that takes the moments
// also finds each column's largest magnitude, and only when some column lies
// far from 1 (1e-300, 1e200), where its third and fourth powers would vanish
// or overflow, are the columns taken again, each brought near 1 by its power
// of two (far_scale_of).
std::vector<kernels::Moments> moments_of_columns(const Columns& cols) {
    const std::size_t k = cols.size(), n = cols.n;
    py::gil_scoped_release release;
    std::vector<kernels::Moments> moments = cols.rows ? kernels::column_moments(cols.rows, n, k)
                                                      : kernels::central_moments(cols.ptr, std::vector<std::size_t>(k, n));
    std::vector<double> scales(k);
    for (std::size_t j = 0; j < k; ++j) scales[j] = kernels::far_scale_of(kernels::largest_magnitude(moments[j]));
    if (std::all_of(scales.begin(), scales.end(), [](double s) { return s == 1.0; })) return moments;
    std::vector<std::vector<double>> scaled(k);
    std::vector<const double*> ptr(k);
    for (std::size_t j = 0; j < k; ++j) {
        if (cols.rows) {  // a column of a table laid out row by row
            scaled[j].resize(n);
            for (std::size_t i = 0; i < n; ++i) scaled[j][i] = cols.rows[i * k + j] * scales[j];
            ptr[j] = scaled[j].data();
        } else {
            ptr[j] = kernels::scaled_by(cols.ptr[j], n, scales[j], scaled[j]);
        }
    }
    return kernels::central_moments(ptr, std::vector<std::size_t>(k, n));
}

template <class Measure>
py::object moment_check(py::object data, Measure measure) {
    py::object frame = table(data, "data");
    Columns cols = numeric_columns(frame, false, "data", true);
    const std::vector<kernels::Moments> moments = moments_of_columns(cols);
    std::vector<double> values(cols.size());
    for (std::size_t j = 0; j < cols.size(); ++j) values[j] = measure(moments[j]);
    return ranked_pairs(cols, values);
}

py::object skew_check(py::object data) {
    return moment_check(data, [](const kernels::Moments& m) { return kernels::skew_population(m); });
}

py::object kurtosis_check(py::object data) {
    return moment_check(data, [](const kernels::Moments& m) { return kernels::kurtosis_population(m); });
}

// ---------------------------------------------------------------- mutual information

// Standard normal draws from numpy's global generator, as the estimator's
// perturbation takes them.
F64 normal_draws(py::tuple size) {
    return F64::ensure(numpy().attr("random").attr("standard_normal")(py::arg("size") = size));
}

// Feature columns scaled (for a numeric target) and perturbed by a tiny
// multiple of normal draws taken as one block of rows x columns, filled row by
// row, as the k-nearest-neighbour estimators want them. The block is drawn a
// few thousand rows at a time: the generator gives the same values in the same
// order, without holding a second copy of the table.
std::vector<std::vector<double>> perturbed_features(const Columns& cols, bool scale) {
    const std::size_t n = cols.n, k = cols.size();
    std::vector<std::vector<double>> x(k);
    std::vector<double> size(k);
    for (std::size_t j = 0; j < k; ++j) {
        x[j].assign(cols.ptr[j], cols.ptr[j] + n);
        size[j] = kernels::jitter_size(x[j].data(), n, scale, 10 * std::numeric_limits<double>::epsilon(), kNoise);
    }
    const std::size_t rows_per_draw = std::max<std::size_t>(1, (std::size_t{1} << 16) / std::max<std::size_t>(k, 1));
    for (std::size_t start = 0;; start += rows_per_draw) {
        const std::size_t rows = std::min(rows_per_draw, n - start);
        F64 z = normal_draws(py::make_tuple(rows, k));
        const double* zp = z.data();
        for (std::size_t j = 0; j < k; ++j)
            for (std::size_t i = 0; i < rows; ++i) x[j][start + i] += size[j] * zp[i * k + j];
        if (start + rows >= n) break;
    }
    return x;
}

// The columns' values once the perturbed copies hold them: converted
// columns and copied blocks are let go (what is read in place stays the
// caller's), the names stay for the table.
void release_values(Columns& cols) {
    cols.arrays.clear();
    cols.ptr.clear();
    cols.block.reset();
}

// How many features are estimated at once: as many as keep the working
// memory of the estimates running together within 5/8 of the features' own
// size (their perturbed copies take as much again), at least one.
std::size_t estimates_at_once(std::size_t features, std::size_t rows, std::size_t bytes_per_estimate) {
    return 5 * features * rows * sizeof(double) / 8 / bytes_per_estimate;
}

py::object mi_table(const Columns& cols, const std::vector<double>& scores) {
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    py::list names, values;
    for (std::size_t j : order) {
        names.append(cols.names[j]);
        values.append(scores[j]);
    }
    py::dict columns;
    columns["Features"] = names;
    columns["Mutual Information Score"] = values;
    return pandas().attr("DataFrame")(columns);
}

Columns mi_features(py::object data, std::size_t target_rows) {
    py::object frame = table(data, "data");
    Columns cols = numeric_columns(frame, true, "data");
    require_finite(cols, "data");
    same_length(cols.n, target_rows, "data", "actual");
    return cols;
}

py::object mutual_information_classification(py::object data, py::object actual) {
    if (data.is_none()) raise(PyExc_TypeError, "data is None");
    Codes labels = label_codes(actual, "actual");
    {
        // Numeric labels must be classes, not measurements.
        py::object arr = numpy().attr("asarray")(actual);
        const std::string kind = py::str(arr.attr("dtype").attr("kind")).cast<std::string>();
        if (kind == "f") {
            Sample values = numbers(actual, "actual");
            checked_range(values.data(), values.n, "actual");
        }
    }
    Columns cols = mi_features(data, labels.n);
    auto x = perturbed_features(cols, false);
    release_values(cols);
    std::vector<double> scores(cols.size());
    {
        py::gil_scoped_release release;
        const std::size_t at_once = estimates_at_once(cols.size(), labels.n, kernels::mi_mixed_bytes(labels.n));
        kernels::parallel_for_at_most(cols.size(), at_once, [&](std::size_t j) {
            scores[j] = kernels::mi_mixed(x[j].data(), labels.data(), labels.count, labels.n, kNeighbours);
        });
    }
    return mi_table(cols, scores);
}

py::object mutual_information_regression(py::object data, py::object actual) {
    if (data.is_none()) raise(PyExc_TypeError, "data is None");
    Sample target = numbers(actual, "actual");
    require_finite(target, "actual");
    Columns cols = mi_features(data, target.n);
    if (cols.n <= kNeighbours) {
        raise(PyExc_ValueError, "the estimate needs more than " + std::to_string(kNeighbours) +
                                    " rows, got " + std::to_string(cols.n));
    }
    auto x = perturbed_features(cols, true);
    release_values(cols);
    const std::size_t n = target.n;
    std::vector<double> y(target.data(), target.data() + n);
    {
        F64 z = normal_draws(py::make_tuple(n));
        kernels::jitter(y.data(), n, true, std::numeric_limits<double>::denorm_min(), z.data(), 1, kNoise);
    }
    std::vector<double> scores(cols.size());
    {
        py::gil_scoped_release release;
        const kernels::SortedSample y_sorted = kernels::sorted_sample(y.data(), n);
        const std::size_t at_once = estimates_at_once(cols.size(), n, kernels::mi_continuous_bytes(n));
        kernels::parallel_for_at_most(cols.size(), at_once, [&](std::size_t j) {
            scores[j] = kernels::mi_continuous(x[j].data(), y.data(), y_sorted, n, kNeighbours);
        });
    }
    return mi_table(cols, scores);
}

// ---------------------------------------------------------------- clustering

struct Clustering {
    std::vector<double> rows;
    std::size_t n = 0, dims = 0;
};

Clustering clustering_rows(py::object data) {
    Matrix m = numeric_matrix(data, "data");
    Clustering c;
    c.n = m.view.rows;
    c.dims = m.view.cols;
    c.rows.resize(c.n * c.dims);
    kernels::copy_rows(m.view, c.rows.data());
    return c;
}

Codes cluster_labels(py::object labels, const char* what, std::size_t rows) {
    Codes c = label_codes(labels, what);
    same_length(rows, c.n, "data", what);
    return c;
}

// Dunn indices of one labelling under the four pairings of diameter and
// distance, in the order of the result's rows.
std::vector<double> dunn_values(const Clustering& data, const Codes& labels, const char* what) {
    if (labels.count < 2) raise(PyExc_ValueError, std::string(what) + " must hold at least two clusters");
    kernels::DunnIndices d;
    {
        py::gil_scoped_release release;
        d = kernels::dunn_indices(
            kernels::group_rows(data.rows.data(), data.n, data.dims, labels.data(), labels.count));
    }
    if (!d.defined) {
        raise(PyExc_ValueError, std::string(what) +
                                    ": every cluster is a single point (or points at one place); the "
                                    "Dunn index is undefined");
    }
    return {d.values[0], d.values[1], d.values[2], d.values[3]};
}

py::object dunn_index(py::object data, py::object cluster_labels_predicted, py::object actual) {
    Clustering rows = clustering_rows(data);
    Codes predicted = cluster_labels(cluster_labels_predicted, "cluster_centroids", rows.n);
    Codes truth = cluster_labels(actual, "actual", rows.n);
    std::vector<double> by_prediction = dunn_values(rows, predicted, "cluster_centroids");
    const bool same = predicted.count == truth.count &&
                      std::equal(predicted.data(), predicted.data() + rows.n, truth.data());
    std::vector<double> by_truth = same ? by_prediction : dunn_values(rows, truth, "actual");
    const char* diameter[4] = {"mean_cluster", "mean_cluster", "farthest", "farthest"};
    const char* distance[4] = {"nearest", "farthest", "nearest", "farthest"};
    py::list result;
    for (int r = 0; r < 4; ++r) {
        py::list row;
        row.append(diameter[r]);
        row.append(distance[r]);
        row.append(by_prediction[r]);
        row.append(by_truth[r]);
        result.append(row);
    }
    return result;
}

py::object silhoutte_score(py::object data, py::object cluster_labels_predicted) {
    Clustering rows = clustering_rows(data);
    Codes labels = cluster_labels(cluster_labels_predicted, "cluster_centroids", rows.n);
    if (labels.count < 2 || labels.count > rows.n - 1) {
        raise(PyExc_ValueError, "the silhouette needs from 2 to " + std::to_string(rows.n - 1) +
                                    " clusters, got " + std::to_string(labels.count));
    }
    double score;
    {
        py::gil_scoped_release release;
        auto g = kernels::group_rows(rows.rows.data(), rows.n, rows.dims, labels.data(), labels.count);
        score = kernels::mean_silhouette(g);
    }
    return py::float_(score);
}

// ---------------------------------------------------------------- recommenders

py::object ranking_metrics() {
    py::module_ m = py::module_::import("cornac.metrics");
    py::list out;
    for (const char* name : {"Precision", "Recall", "FMeasure", "NDCG", "NCRR", "HitRatio"})
        out.append(m.attr(name)(py::arg("k") = 10));
    for (const char* name : {"AUC", "MAP", "MRR"}) out.append(m.attr(name)());
    return out;
}

py::object rating_metrics() {
    py::module_ m = py::module_::import("cornac.metrics");
    py::list out;
    for (const char* name : {"MAE", "MSE", "RMSE"}) out.append(m.attr(name)());
    return out;
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Statistics functions used by the routine object's metric and check getters.";

    const auto predicted = py::arg("predicted");
    const auto actual = py::arg("actual");
    const auto data = py::arg("data");
    def_function(m, "accuracy", &accuracy, predicted, actual,
                 py::doc("Share of rows whose prediction equals the ground truth."));
    def_function(m, "precision", &precision, predicted, actual,
                 py::doc("True positives over predicted positives (positive class 1)."));
    def_function(m, "recall", &recall, predicted, actual,
                 py::doc("True positives over actual positives (positive class 1)."));
    def_function(m, "f1_score", &f1_score, predicted, actual,
                 py::doc("Harmonic mean of precision and recall (positive class 1)."));
    def_function(m, "log_loss", &log_loss, predicted, actual,
                 py::doc("Mean cross-entropy of the ground truth under the predicted "
                         "probabilities of the larger class, clipped to [1e-15, 1 - 1e-15]."));
    def_function(m, "r_square", &r_square, predicted, actual,
                 py::doc("Coefficient of determination of the predictions."));
    def_function(m, "r_square_adjusted", &r_square_adjusted, predicted, actual,
                 py::arg("no_of_features"),
                 py::doc("1 - (1 - R^2)(n - 1)/(n - k - 1) for k features."));
    def_function(m, "check_sparsity", &check_sparsity, data,
                 py::doc("Columns with more than 40 percent missing cells, or \"Empty_list\"."));
    def_function(m, "check_correlation", &check_correlation, data, actual,
                 py::arg("correlation_threshold") = 0.8, py::arg("vif_factor") = 5,
                 py::doc("Mapping of \"Pearson\" (later column of each pair correlated beyond the "
                         "threshold), \"VIF\" (variance-inflation factor beyond vif_factor) and "
                         "\"Target Correlation\" (|r| with the target below 0.1) to column lists "
                         "or \"Empty_list\"."));
    def_function(m, "r_square_cox_snell", &r_square_cox_snell, py::arg("weight"), data, actual,
                 py::doc("1 - exp(2(LL0 - LL1)/n): LL1 the log-likelihood of the logistic model "
                         "data @ weight (no intercept added), LL0 that of the intercept-only model."));
    def_function(m, "r_square_mcfadden", &r_square_mcfadden, py::arg("weight"), data, actual,
                 py::doc("1 - LL1/LL0: LL1 the log-likelihood of the logistic model data @ weight "
                         "(no intercept added), LL0 that of the intercept-only model."));
    def_function(m, "f_test", &f_test, py::arg("sample1"), py::arg("sample2"),
                 py::doc("(F, p): the ratio of the sample variances and its upper-tail "
                         "probability with (n1 - 1, n2 - 1) degrees of freedom."));
    def_function(m, "mse", &mse, predicted, actual, py::doc("Mean squared error."));
    def_function(m, "mae", &mae, predicted, actual, py::doc("Mean absolute error."));
    def_function(m, "rmse", &rmse, predicted, actual, py::doc("Root mean squared error."));
    def_function(m, "dunn_index", &dunn_index, data, py::arg("cluster_centroids"), actual,
                 py::doc("Four rows [diameter, distance, index of the predicted labels, index of "
                         "the true labels] for the mean-cluster and farthest-point diameters with "
                         "the nearest-point and (whole-number) farthest-point distances."));
    def_function(m, "silhoutte_score", &silhoutte_score, data, py::arg("cluster_centroids"),
                 py::doc("Mean silhouette width over Euclidean distances."));
    def_function(m, "chi_square", &chi_square, data, py::arg("cat_columns"),
                 py::doc("Pearson's chi-square of every pair of the listed columns, as a table of "
                         "\"Categorical Column 1\", \"Categorical Column 2\" and \"Chi square "
                         "value\" (\"Dependent :\" or \"Independent :\" and the statistic; "
                         "dependent below p = 0.05)."));
    def_function(m, "hl_test", &hl_test, data, actual, py::arg("predicted_probability"),
                 py::doc("(statistic, p): the Hosmer-Lemeshow test over decile groups of the "
                         "probabilities, with groups - 2 degrees of freedom."));
    def_function(m, "kurtosis_check", &kurtosis_check, data,
                 py::doc("(column, excess kurtosis) pairs of the numeric columns, largest first."));
    def_function(m, "skew_check", &skew_check, data,
                 py::doc("(column, skewness) pairs of the numeric columns, largest first."));
    def_function(m, "mutual_information_classification", &mutual_information_classification,
                 data, actual,
                 py::doc("Table of \"Features\" and \"Mutual Information Score\" (nats, "
                         "3-nearest-neighbour estimate against class labels), largest first."));
    def_function(m, "mutual_information_regression", &mutual_information_regression, data,
                 actual,
                 py::doc("Table of \"Features\" and \"Mutual Information Score\" (nats, "
                         "3-nearest-neighbour estimate against a numeric target), largest first."));
    def_function(m, "ranking_metrics", &ranking_metrics,
                 py::doc("Cornac's ranking metrics (top 10 where a cut-off applies) as a list."));
    def_function(m, "rating_metrics", &rating_metrics,
                 py::doc("Cornac's rating metrics as a list."));
}
