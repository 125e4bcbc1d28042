// gini_index: how well a binary classifier's scores separate the two classes,
// 2 * (area under the ROC curve) - 1, the curve being scikit-learn's
// roc_curve of the ground truth and the scores (positive class 1, tied scores
// forming one step) and the area its trapezoidal area.
//
// Numeric labels and scores of one dimension (or one column) are read straight
// from their buffers (adapters::own_kind_numbers) and the area is computed by
// the roc_area kernel with one sort. Anything else (labels as text, object arrays, missing values, lengths
// that differ, labels that are not binary) goes through scikit-learn's
// roc_curve, which refuses it with its own error or returns the curve, whose
// area is then taken here. A ground truth of one class has no curve: that is
// a ValueError rather than the library's warning and NaN.
//
// The function is also a snippet: its code text (metric_snippets_texts.hpp)
// is the same function in Python, placed into notebook cells by cell_writer,
// and gives the compiled function its name and parameters.
#include "adapters/adapters.hpp"
#include "kernels/roc_area.hpp"
#include "pyglue/code_texts.hpp"
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"
#include "quorvia/code_generation/metric_snippets_texts.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace py = pybind11;
using namespace pyglue;

namespace {

const char* const kNoNegatives =
    "The gini index is undefined when actual holds one class only: it has no negative samples";
const char* const kNoPositives =
    "The gini index is undefined when actual holds one class only: it has no positive samples";

template <class T>
using Buffer = py::array_t<T, py::array::c_style | py::array::forcecast>;

using Labels = std::variant<Buffer<double>, Buffer<std::int64_t>, Buffer<std::uint64_t>, Buffer<bool>>;
using Scores = std::variant<Buffer<double>, Buffer<std::int64_t>, Buffer<std::uint64_t>>;

template <class T>
T as(const py::array& values) {
    return py::reinterpret_borrow<T>(values);
}

Labels as_labels(const adapters::Numbers& y) {
    switch (y.kind) {
        case 'b': return as<Buffer<bool>>(y.values);
        case 'i': return as<Buffer<std::int64_t>>(y.values);
        case 'u': return as<Buffer<std::uint64_t>>(y.values);
        default: return as<Buffer<double>>(y.values);
    }
}

// Boolean scores rank as 0 and 1.
Scores as_scores(const adapters::Numbers& s) {
    switch (s.kind) {
        case 'b': return Buffer<std::int64_t>::ensure(s.values);
        case 'i': return as<Buffer<std::int64_t>>(s.values);
        case 'u': return as<Buffer<std::uint64_t>>(s.values);
        default: return as<Buffer<double>>(s.values);
    }
}

py::object gini_of_area(double area) {
    return py::module_::import("numpy").attr("float64")(2 * area - 1);
}

// The area through scikit-learn's own curve.
py::object gini_by_library(py::module_ metrics, py::handle actual, py::handle predicted_probability) {
    py::object curve;
    {
        WarningScope scope;
        scope.simple("ignore", py::module_::import("sklearn.exceptions").attr("UndefinedMetricWarning"));
        curve = metrics.attr("roc_curve")(actual, predicted_probability);
    }
    auto parts = unpack(curve, 3);
    auto fpr = as_f64(parts[0], "fpr");
    auto tpr = as_f64(parts[1], "tpr");
    const std::size_t n = static_cast<std::size_t>(fpr.size());
    if (std::isnan(fpr.data()[n - 1])) raise(PyExc_ValueError, kNoNegatives);
    if (std::isnan(tpr.data()[n - 1])) raise(PyExc_ValueError, kNoPositives);
    return gini_of_area(kernels::trapezoid_area(fpr.data(), tpr.data(), n));
}

py::object gini_index(py::object actual, py::object predicted_probability) {
    py::module_ metrics = py::module_::import("sklearn.metrics");

    // Numeric labels and scores of the same length go to the kernel, which
    // also tallies the labels and checks that the scores are finite.
    auto y = adapters::own_kind_numbers(actual);
    auto s = y ? adapters::own_kind_numbers(predicted_probability) : std::nullopt;
    if (!s || y->values.size() != s->values.size() || y->values.size() == 0)
        return gini_by_library(metrics, actual, predicted_probability);
    const Labels labels = as_labels(*y);
    const Scores scores = as_scores(*s);

    const std::size_t n = static_cast<std::size_t>(y->values.size());
    kernels::RocArea area;
    {
        py::gil_scoped_release unlocked;
        area = std::visit(
            [n](const auto& score, const auto& label) { return kernels::roc_area(score.data(), label.data(), n); },
            scores, labels);
    }
    // Labels coded 0 and 1, or -1 and 1: the codings whose positive class (1)
    // needs no naming. Anything else is the library's to refuse.
    const bool coded = area.labels.zero == 0 || area.labels.minus_one == 0;
    if (!area.computed || !coded) return gini_by_library(metrics, actual, predicted_probability);
    if (area.negatives == 0) raise(PyExc_ValueError, kNoNegatives);
    if (area.positives == 0) raise(PyExc_ValueError, kNoPositives);
    return gini_of_area(area.area);
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "The gini index of a binary classifier's scores: 2 * (area under the ROC curve) - 1.";
    def_snippet(m, metric_texts::kGiniIndex, &gini_index);
}
