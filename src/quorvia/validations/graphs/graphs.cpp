// The diagnostic charts. Every chart but the elbow plot opens a new pyplot
// figure and leaves it current; nothing here shows, saves or closes a figure,
// since callers act on the current figure. The libraries are module-level
// names looked up at each call, so that tests can patch them.
#include "adapters/adapters.hpp"
#include "kernels/density_grid.hpp"
#include "kernels/distinct.hpp"
#include "kernels/elbow.hpp"
#include "kernels/line_band.hpp"
#include "pyglue/function.hpp"
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pyglue;

namespace {

// ---------------------------------------------------------------- help texts

constexpr const char* kCalibrationDoc =
    "This function generates a calibration_curve using sklearn API Reliability Diagram\n"
    "\n"
    ":param actual: DataSeries : Ground truth (0 or 1) of each sample\n"
    ":param predicted_probability: DataSeries : Probability of the positive class for each "
    "sample\n"
    ":param x_label: String : Label of the x axis\n"
    ":param y_label: String : Label of the y axis\n"
    ":param fig_width: Number : Width of the figure in inches\n"
    ":param fig_height: Number : Height of the figure in inches\n"
    ":param n_bins: Integer : Number of probability bins\n"
    ":return: List holding the line of the calibration curve";

constexpr const char* kRocDoc =
    "It is a plot of the false positive rate (x-axis) versus the true positive rate (y-axis) "
    "for a number of different candidate threshold values between 0.0 and 1.0. Put another way, "
    "it plots the false alarm rate versus the hit rate.\n"
    "\n"
    ":param two_class_probability: DataFrame : Probability of class 0 and of class 1 for each "
    "sample\n"
    ":param actual: DataSeries : Ground truth (0 or 1) of each sample\n"
    ":return: matplotlib.pyplot with the ROC chart in its current figure";

constexpr const char* kAucDoc =
    "It returns a plot with the area under the curve given by roc plotting.\n"
    "\n"
    ":param predicted_probability: DataSeries : Probability of the positive class for each "
    "sample\n"
    ":param actual: DataSeries : Ground truth (0 or 1) of each sample\n"
    ":return: matplotlib.pyplot with the chart in its current figure";

constexpr const char* kKsDoc =
    "K-S or Kolmogorov-Smirnov chart measures performance of classification models. More "
    "accurately, K-S is a measure of the degree of separation between the positive and negative "
    "distributions.\n"
    "\n"
    ":param two_class_probability: DataFrame : Probability of class 0 and of class 1 for each "
    "sample\n"
    ":param actual: DataSeries : Ground truth (0 or 1) of each sample\n"
    ":return: Axes of the KS chart";

constexpr const char* kElbowDoc =
    "Elbow plots the cluster number vs the overall inertia of the model\n"
    "\n"
    ":param data: Data used for training";

constexpr const char* kResidualDoc =
    "A residual plot is a graph that shows the residuals on the vertical axis and the "
    "independent variable on the horizontal axis. If the points in a residual plot are randomly "
    "dispersed around the horizontal axis, a linear regression model is appropriate for the "
    "data; otherwise, a nonlinear model is more appropriate.\n"
    "\n"
    ":param predicted: DataSeries : Values predicted by the model\n"
    ":param actual: DataSeries : Ground truth values\n"
    ":return: matplotlib.pyplot with the chart in its current figure";

constexpr const char* kCategoriesDoc =
    "This function is used to find whether a column is categorical or continuous\n"
    "\n"
    ":param feature: DataSeries : Individual feature column in the dataset\n"
    ":param target: DataSeries : Ground truth value";

constexpr const char* kDataRelationDoc =
    "This function plots the significant data relation between the individual feature with the "
    "target.\n"
    ":param df: DataFrame : Data used for training\n"
    ":param y_test: Actual ground truth";

constexpr const char* kConfusionDoc =
    "A confusion matrix is a summary of prediction results on a classification problem. The "
    "number of correct and incorrect predictions are summarized with count values and broken "
    "down by each class.\n"
    "It provides accurate insight into how correctly the model has classified the classes "
    "depending upon the data fed or how the classes are misclassified.\n"
    "\n"
    ":param predicted: DataSeries : Class labels predicted by the model\n"
    ":param actual: DataSeries : Ground truth class labels\n"
    ":return: matplotlib.pyplot with the chart in its current figure";

// ---------------------------------------------------------------- probability charts

py::object calibration_curve_plot(py::object actual, py::object predicted_probability,
                                  py::object x_label, py::object y_label, py::object fig_width,
                                  py::object fig_height, py::object n_bins) {
    py::object plt = global("plt");
    plt.attr("figure")(py::arg("figsize") = py::make_tuple(fig_width, fig_height));
    plt.attr("xlabel")(x_label);
    plt.attr("ylabel")(y_label);
    auto curve = unpack(
        global("calibration_curve")(actual, predicted_probability, py::arg("n_bins") = n_bins), 2);
    const py::object& prob_true = curve[0];
    const py::object& prob_pred = curve[1];
    plt.attr("title")("Reliability Diagrams.");
    plt.attr("plot")(py::make_tuple(0, 1), py::make_tuple(0, 1), "--");
    return plt.attr("plot")(prob_pred, prob_true, "s-");
}

py::object roc(py::object two_class_probability, py::object actual) {
    actual = adapters::one_column(actual);  // a target given as one column is that column
    without_library_notices([&] {
        global("skplt").attr("metrics").attr("plot_roc_curve")(actual, two_class_probability);
    });
    return global("plt");
}

py::object auc(py::object predicted_probability, py::object actual) {
    py::object plt = global("plt");
    py::object figure = plt.attr("figure")();
    figure.attr("add_axes")(py::make_tuple(0, 0, 1, 1));
    py::object metrics = global("metrics");
    auto curve = unpack(metrics.attr("roc_curve")(actual, predicted_probability), 3);
    py::object area = metrics.attr("roc_auc_score")(actual, predicted_probability);
    plt.attr("plot")(curve[0], curve[1], py::arg("label") = py::str("auc=") + py::str(area));
    plt.attr("legend")(py::arg("loc") = 4);
    return plt;
}

// scikit-plot's K-S curve walks the sorted probabilities of the positive
// class (the second column) in runs of equal values; a value that does not
// equal itself (NaN, NaT, a complex value with a NaN part) ends no run, so
// the walk stops advancing and fills memory until the process is killed.
// Such probabilities are refused before the library sees them. Values it
// cannot read as a table with a second column are left to the library's own
// errors.
bool equals_itself(py::handle value) {
    PyObject* same = PyObject_RichCompare(value.ptr(), value.ptr(), Py_EQ);
    if (!same) {
        PyErr_Clear();
        return false;
    }
    const int truth_value = PyObject_IsTrue(same);
    Py_DECREF(same);
    if (truth_value < 0) PyErr_Clear();  // an undecidable comparison (pandas' NA) orders nothing
    return truth_value == 1;
}

bool orderable(py::handle column) {
    py::object np = global("np");
    const std::string kind = py::str(column.attr("dtype").attr("kind")).cast<std::string>();
    if (kind == "f" || kind == "c") return !truth(np.attr("isnan")(column).attr("any")());
    if (kind == "M" || kind == "m") return !truth(np.attr("isnat")(column).attr("any")());
    if (kind == "O") {
        for (py::handle value : column.attr("tolist")())
            if (!equals_itself(value)) return false;
    }
    return true;
}

void refuse_unordered_probabilities(py::handle two_class_probability) {
    auto column = guarded([&] {
        py::object probas = global("np").attr("array")(two_class_probability);
        py::slice all{py::none(), py::none(), py::none()};
        return py::object(probas[py::make_tuple(all, 1)]);
    });
    if (column && !orderable(*column)) {
        raise(PyExc_ValueError,
              "two_class_probability holds values that cannot be ordered (NaN, NaT, or a complex "
              "value with a NaN part) where the K-S chart needs the probability of the second "
              "class for every sample");
    }
}

py::object ks_chart(py::object two_class_probability, py::object actual) {
    refuse_unordered_probabilities(two_class_probability);
    actual = adapters::one_column(actual);  // a target given as one column is that column
    return without_library_notices([&] {
        return global("skplt").attr("metrics").attr("plot_ks_statistic")(actual, two_class_probability);
    });
}

// ---------------------------------------------------------------- elbow

constexpr const char* kElbowX = "Values of K";
constexpr const char* kElbowY = "Distortion";
constexpr const char* kElbowTitle = "The Elbow Method using Distortion";

using Matrix = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The samples as a matrix of numbers. Their count is read from the data's
// shape first, so data without a shape (a plain list of rows) is refused.
Matrix sample_matrix(py::handle data) {
    data.attr("shape")[py::int_(0)];
    Matrix x = as_f64(data, "data");
    if (x.ndim() != 2) raise(PyExc_ValueError, "data must be two-dimensional");
    if (x.shape(0) == 0) raise(PyExc_ZeroDivisionError, "division by zero");
    return x;
}

// Mean distance of each sample to the nearest of the fitted centres.
py::object distortion(const Matrix& x, py::handle centres) {
    Matrix c = as_f64(centres, "cluster_centers_");
    if (c.ndim() != 2) raise(PyExc_ValueError, "cluster centres must be two-dimensional");
    if (x.shape(1) != c.shape(1)) {
        raise(PyExc_ValueError, "data and cluster centres must have the same number of columns");
    }
    if (c.shape(0) == 0) raise(PyExc_ValueError, "there are no cluster centres");
    return py::float_(kernels::mean_nearest_distance(
        x.data(), static_cast<std::size_t>(x.shape(0)), c.data(),
        static_cast<std::size_t>(c.shape(0)), static_cast<std::size_t>(x.shape(1))));
}

void elbow_labels(py::handle plt) {
    plt.attr("xlabel")(kElbowX);
    plt.attr("ylabel")(kElbowY);
    plt.attr("title")(kElbowTitle);
}

py::object elbow(py::object data, py::object train, py::object kvalues, py::object distortions) {
    if (is_true(train)) {
        py::list computed;
        std::optional<Matrix> samples;  // read once, after k-means has accepted the data
        for (int k = 1; k < 10; ++k) {
            py::object model = global("KMeans")(py::arg("n_clusters") = k);
            py::object kmean_model = model.attr("fit")(data);
            kmean_model.attr("fit")(data);
            if (!samples) samples = sample_matrix(data);
            computed.append(distortion(*samples, kmean_model.attr("cluster_centers_")));
        }
        py::object plt = global("plt");
        elbow_labels(plt);
        return plt.attr("plot")(global("range")(1, 10), computed, "bx-");
    }
    if (is_false(train)) {
        py::object plt = global("plt");
        plt.attr("plot")(kvalues, distortions, "bx-");
        elbow_labels(plt);
        return plt;
    }
    return py::none();
}

// ---------------------------------------------------------------- residual, confusion matrix

py::object residual_plot(py::object predicted, py::object actual) {
    // A column given as an (n, 1) array or a one-column frame is that column:
    // against a flat one it would broadcast into an n x n table of residuals.
    predicted = adapters::one_column(predicted);
    actual = adapters::one_column(actual);
    py::object plt = global("plt");
    plt.attr("figure")(py::arg("figsize") = py::make_tuple(10, 3));
    plt.attr("subplot")(1, 2, 1);
    py::object residual = actual - predicted;
    plt.attr("scatter")(predicted, residual);
    plt.attr("xlabel")("Prediction");
    plt.attr("ylabel")("Residual");
    plt.attr("subplot")(1, 2, 2);
    plt.attr("title")("Distribution of Residual");
    plt.attr("hist")(residual);
    return plt;
}

// Why the classes cannot be drawn: the classes found (the first ten of
// many), as the matrix orders them.
std::string not_two_classes(const py::list& classes) {
    const std::size_t count = py::len(classes);
    constexpr std::size_t kShown = 10;
    std::string named;
    for (std::size_t i = 0; i < count && i < kShown; ++i)
        named += (i ? ", " : "") + py::repr(classes[i]).cast<std::string>();
    if (count > kShown) named += ", ...";
    return "the confusion-matrix chart draws two classes, 0 and 1; actual and predicted hold " +
           std::to_string(count) + (count == 1 ? " class: " : " classes: ") + named;
}

// The classes of actual and predicted together, in sorted order.
py::list classes_of(py::object actual, py::object predicted) {
    return from_import("sklearn.utils.multiclass", "unique_labels")(actual, predicted).attr("tolist")();
}

// Two classes given as numbers (booleans included) must be 0 and 1: the
// chart names its classes 0 and 1 and takes the second as the positive one,
// which for others (1 and 2) would draw 1 as 0 and make 2 the positive class
// where the two-class measures take 1. Two text labels are drawn in their
// sorted order.
bool numbers_other_than_0_and_1(const py::list& classes) {
    for (py::handle c : classes)
        if (!PyLong_Check(c.ptr()) && !PyFloat_Check(c.ptr())) return false;
    return !eq_true(classes[0], py::int_(0)) || !eq_true(classes[1], py::int_(1));
}

py::object confusion_matrix(py::object predicted, py::object actual) {
    py::object cm_matrix = global("metrics").attr("confusion_matrix")(actual, predicted);
    const py::list classes = classes_of(actual, predicted);
    if (py::len(cm_matrix) != 2 || numbers_other_than_0_and_1(classes))
        raise(PyExc_ValueError, not_two_classes(classes));
    py::object df_cm = global("pd").attr("DataFrame")(cm_matrix, global("range")(2), global("range")(2));

    py::object plt = global("plt");
    plt.attr("figure")(py::arg("figsize") = py::make_tuple(10, 4));
    global("sns").attr("set")(py::arg("font_scale") = 1.4);

    plt.attr("subplot")(1, 2, 1);
    py::dict annot_size;
    annot_size["size"] = 16;
    global("sns").attr("heatmap")(df_cm, py::arg("annot") = true, py::arg("annot_kws") = annot_size,
                               py::arg("fmt") = "g");

    plt.attr("subplot")(1, 2, 2);
    // Each cell's name and its share of all samples, in row order.
    static const char* const group_names[4] = {"True Neg", "False Pos", "False Neg", "True Pos"};
    auto counts = as_f64(df_cm.attr("values"), "confusion matrix");
    // Four cells are read below; the frame is 2 x 2 unless the table library
    // bound here has been replaced by one that ignores the labels it is given.
    if (counts.size() != 4) {
        raise(PyExc_ValueError,
              "the confusion matrix must have two rows and two columns, not shape " +
                  py::str(df_cm.attr("shape")).cast<std::string>());
    }
    const double* cell = counts.data();
    const double total = cell[0] + cell[1] + cell[2] + cell[3];
    py::list texts;
    for (int i = 0; i < 4; ++i) {
        py::str share = format("{0:.2%}", py::float_(cell[i] / total));
        texts.append(py::str(group_names[i]) + py::str("\n") + share);
    }
    py::object labels = global("np").attr("asarray")(texts).attr("reshape")(2, 2);
    py::dict annot_size_again;
    annot_size_again["size"] = 16;
    global("sns").attr("heatmap")(df_cm, py::arg("annot") = labels, py::arg("fmt") = "",
                               py::arg("annot_kws") = annot_size_again);
    return plt;
}

// ---------------------------------------------------------------- category rule, relation grid

// More than four distinct values, as numpy's unique counts them: numbers are
// counted here up to the fifth distinct value (NaN counted once and 0.0 equal
// to -0.0, as unique counts them); anything else is left to unique itself.
bool more_than_four_values(py::handle values) {
    py::object np = global("np");
    py::array array = np.attr("asarray")(values);
    const char kind = array.dtype().kind();
    const bool number = kind == 'b' || kind == 'i' || kind == 'u' || (kind == 'f' && array.dtype().itemsize() <= 8);
    if (number) {
        using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
        using Int64s = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
        const bool as_int64 = kind == 'i' || (kind == 'u' && array.dtype().itemsize() < 8);
        if (as_int64) {
            Int64s v = Int64s::ensure(array);
            if (!v) throw py::error_already_set();
            const auto n = static_cast<std::size_t>(v.size());
            return kernels::count_distinct_upto(v.data(), n, std::nullopt, true, 4) > 4;
        }
        if (kind != 'u') {  // 64-bit unsigned values are left to unique: doubles would merge some
            Doubles v = Doubles::ensure(array);
            if (!v) throw py::error_already_set();
            const auto n = static_cast<std::size_t>(v.size());
            return kernels::count_distinct_upto(v.data(), n, true, 4) > 4;
        }
    }
    return py::len(np.attr("unique")(array)) > 4;
}

py::str category_of(py::handle values) {
    return more_than_four_values(values) ? py::str("continuous") : py::str("categorical");
}

py::dict categories(py::object feature, py::object target) {
    py::dict category;
    category["x"] = category_of(feature);
    category["y"] = category_of(target);
    return category;
}

// Raise `type(message)` while `handled` is being handled: the new error keeps
// the first one as its context, as a raise inside an except block does.
[[noreturn]] void raise_during(py::error_already_set& handled, PyObject* type,
                               const char* message) {
    py::object context = handled.value();
    PyErr_SetString(type, message);
    PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
    PyErr_Fetch(&t, &v, &tb);
    PyErr_NormalizeException(&t, &v, &tb);
    PyException_SetContext(v, context.release().ptr());
    PyErr_Restore(t, v, tb);
    throw py::error_already_set();
}

void check_target(py::handle y_test) {
    try {
        py::object entries = y_test.attr("shape")[py::int_(0)];
        if (truth(eq(entries, py::int_(0)))) print("The actual y_test don't have any entries.");
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) throw;
        raise_during(e, PyExc_TypeError, "None value is given for actual");
    }
}

// Every panel is drawn from summaries whose cost does not grow with a
// bootstrap over every row: the least-squares line over every row with its
// 95% band in closed form, means with their 95% intervals from their standard
// errors, and the two-variable density from binned counts. Tables of more than
// kSampleRows rows show the points and the density of a seeded sample of that
// many rows; smaller tables show every row.
constexpr py::ssize_t kSampleRows = 10000;
constexpr double kMaxPixels = 50e6;
constexpr double kZ95 = 1.959963984540054;  // the normal distribution's 97.5% point

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The same rows of a series (by position) or of an array.
py::object take(py::handle values, py::handle rows) {
    if (py::hasattr(values, "iloc")) return values.attr("iloc")[rows];
    return global("np").attr("asarray")(values)[rows];
}

// The rows a panel shows: the sample's, or all of them.
py::object shown(py::handle values, const std::optional<py::object>& rows) {
    return rows ? take(values, *rows) : py::reinterpret_borrow<py::object>(values);
}

py::array_t<double> as_array(const std::vector<double>& v) {
    return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// 95% intervals of means from their standard errors, for the point and bar plots.
py::tuple standard_error_bars() { return py::make_tuple("se", kZ95); }

// The colour next in the axes' cycle, taken as seaborn takes it: from a line
// drawn and removed (the cycle moves on by one).
py::object next_colour(py::handle cell) {
    py::object probe = cell.attr("plot")(py::list(), py::list(), py::arg("scalex") = false,
                                         py::arg("scaley") = false)[py::int_(0)];
    py::object colour = probe.attr("get_color")();
    probe.attr("remove")();
    return colour;
}

// A scatter of the rows shown, then the least-squares line over every row
// and its band, drawn as seaborn's regression plot draws them (the colour
// next in the axes' cycle, the line 1.5 times the default width, the band at
// alpha 0.15). Rows that give no line in closed form are drawn by the
// library from every row.
void draw_line_panel(py::handle cell, py::handle feature, py::handle y_test, const std::optional<py::object>& rows) {
    py::object np = global("np");
    auto x = guarded([&] { return Doubles::ensure(np.attr("asarray")(feature, py::arg("dtype") = "float64").attr("ravel")()); });
    auto y = guarded([&] { return Doubles::ensure(np.attr("asarray")(y_test, py::arg("dtype") = "float64").attr("ravel")()); });
    kernels::LineBand band;
    if (x && y && *x && *y && x->size() == y->size()) {
        py::gil_scoped_release release;
        band = kernels::line_band(x->data(), y->data(), static_cast<std::size_t>(x->size()), 100, kZ95);
    }
    py::object sns = global("sns");
    if (!band.ok) {
        sns.attr("regplot")(py::arg("ax") = cell, py::arg("x") = feature, py::arg("y") = y_test);
        return;
    }
    py::object mpl = py::module_::import("matplotlib");
    py::object colour = mpl.attr("colors").attr("rgb2hex")(
        mpl.attr("colors").attr("colorConverter").attr("to_rgb")(next_colour(cell)));
    sns.attr("regplot")(py::arg("ax") = cell, py::arg("x") = shown(feature, rows),
                        py::arg("y") = shown(y_test, rows), py::arg("fit_reg") = false,
                        py::arg("color") = colour);
    py::object grid = as_array(band.grid);
    py::object width = py::object(global("plt").attr("rcParams")["lines.linewidth"]) * py::float_(1.5);
    cell.attr("plot")(grid, as_array(band.fit), py::arg("color") = colour, py::arg("linewidth") = width);
    cell.attr("fill_between")(grid, as_array(band.lower), as_array(band.upper), py::arg("facecolor") = colour,
                              py::arg("alpha") = 0.15);
}

// seaborn's two-variable density plot: a grid of 200 points along each axis
// reaching 3 bandwidths past the data, and contours at 10 iso-proportion
// levels from 5% of the mass up. A target of more distinct values than
// kDensityValues is left to the library.
constexpr std::size_t kDensityPoints = 200;
constexpr double kDensityCut = 3;
constexpr double kDensityThresh = 0.05;
constexpr std::size_t kDensityLevels = 10;
constexpr std::size_t kDensityValues = 16;

// Values as the density kernel reads them: numbers of numpy's own types, in
// one dimension. Anything else (dates, pandas' categories and nullable
// numbers, objects) is read by seaborn in its own way.
std::optional<Doubles> plain_numbers(py::handle values) {
    py::object np = global("np");
    py::object dtype = py::getattr(values, "dtype", py::none());
    if (!py::isinstance(dtype, np.attr("dtype"))) return std::nullopt;
    const auto type = py::reinterpret_borrow<py::dtype>(dtype);
    const char kind = type.kind();
    if (!(kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f') || type.itemsize() > 8) return std::nullopt;
    py::array array = np.attr("asarray")(values, py::arg("dtype") = "float64");
    if (array.ndim() != 1) return std::nullopt;
    return Doubles::ensure(array);
}

// seaborn names an axis after its variable, and shows that name only where
// the axis shows its tick labels (not on the inner columns of the shared y
// axis), as the axis's tick settings say.
void name_axis(py::handle cell, const char* axis, py::handle values) {
    const std::string which(axis);
    if (truth(cell.attr(("get_" + which + "label").c_str())())) return;
    py::dict ticks = cell.attr((which + "axis").c_str()).attr("get_tick_params")();
    py::object settings = py::module_::import("matplotlib").attr("rcParams");
    bool visible = false;
    for (const char* side : which == "x" ? std::vector<const char*>{"bottom", "top"}
                                         : std::vector<const char*>{"left", "right"}) {
        const std::string key = std::string("label") + side;
        visible = visible || truth(ticks.contains(key) ? ticks[py::str(key)]
                                                       : settings[py::str(which + "tick." + key)]);
    }
    cell.attr(("set_" + which + "label").c_str())(py::getattr(values, "name", py::none()),
                                                  py::arg("visible") = visible);
}

// The two-variable density of a feature and a target of a few values, drawn
// as seaborn's kdeplot(ax=, x=, y=) draws it: the estimate of scipy's
// gaussian_kde with Scott's bandwidth over seaborn's grid, here from binned
// counts, and its contours at seaborn's levels in the colour next in the
// axes' cycle. False when the values are not plain numbers paired by position
// or give no estimate (the library then draws them, or says why it cannot).
bool draw_density_panel(py::handle cell, py::handle x, py::handle y) {
    // seaborn pairs two series by their index
    if (py::hasattr(x, "index") && py::hasattr(y, "index") &&
        !truth(x.attr("index").attr("equals")(y.attr("index")))) {
        return false;
    }
    auto xs = plain_numbers(x);
    auto ys = plain_numbers(y);
    if (!xs || !ys || xs->size() != ys->size()) return false;
    kernels::DensityGrid grid;
    std::vector<double> levels;
    {
        py::gil_scoped_release release;
        grid = kernels::density_grid(xs->data(), ys->data(), static_cast<std::size_t>(xs->size()), kDensityPoints,
                                     kDensityCut, kDensityValues);
        if (grid.ok) levels = kernels::iso_proportion_levels(grid.density, kDensityThresh, kDensityLevels);
    }
    if (!grid.ok) return false;
    py::object colour = next_colour(cell);
    const auto points = static_cast<py::ssize_t>(kDensityPoints);
    py::array_t<double> density({points, points}, grid.density.data());
    py::list colours;
    colours.append(colour);
    py::object contours = cell.attr("contour")(as_array(grid.xs), as_array(grid.ys), density,
                                               py::arg("levels") = as_array(levels), py::arg("colors") = colours);
    contours.attr("collections")[py::int_(0)].attr("set_label")(py::none());
    name_axis(cell, "x", x);
    name_axis(cell, "y", y);
    return true;
}

// The linear-algebra library's thread limit, one thread while the panels are
// drawn (their fits are too small to gain from more), restored afterwards.
class OneBlasThread {
   public:
    OneBlasThread() {
        limits_ = guarded([] {
            return py::module_::import("threadpoolctl").attr("threadpool_limits")(
                py::arg("limits") = 1, py::arg("user_api") = "blas");
        });
    }
    ~OneBlasThread() {
        if (!limits_) return;
        clean_up("restoring the thread limits", [&] { limits_->attr("restore_original_limits")(); });
    }
    OneBlasThread(const OneBlasThread&) = delete;
    OneBlasThread& operator=(const OneBlasThread&) = delete;

   private:
    std::optional<py::object> limits_;
};

// The interpreter's cyclic garbage collector paused while the grid is drawn,
// and resumed afterwards (whatever propagates) unless it was paused before.
// A panel makes thousands of objects, and the collector's full passes over
// every object the process holds (the libraries' own included) come the more
// often the wider the grid: a 200-column grid spent a fifth of its time in
// them. Objects freed by their reference counts are freed as usual; the
// collector takes any cycles left when it resumes.
class CollectorPaused {
   public:
    CollectorPaused() {
        gc_ = py::module_::import("gc");
        paused_ = truth(gc_.attr("isenabled")());
        if (paused_) gc_.attr("disable")();
    }
    ~CollectorPaused() {
        if (paused_) clean_up("resuming the garbage collector", [&] { gc_.attr("enable")(); });
    }
    CollectorPaused(const CollectorPaused&) = delete;
    CollectorPaused& operator=(const CollectorPaused&) = delete;

   private:
    py::object gc_;
    bool paused_ = false;
};

// The cells share one y axis, whose limits are worked out once, over every
// panel, when the panels are drawn: while they are being drawn no cell scales
// it, since each change of a shared axis's limits is passed on to every
// other cell, a cost that grows with the square of the cells. A grid left
// half drawn by an error gets its limits all the same; a grid without data
// keeps the limits it was made with.
class SharedLimitsOnceDrawn {
   public:
    explicit SharedLimitsOnceDrawn(std::vector<py::object> cells) : cells_(std::move(cells)) {
        for (const py::object& cell : cells_) cell.attr("set_autoscaley_on")(false);
    }
    void settle() {
        settled_ = true;
        bool drawn = false;
        for (const py::object& cell : cells_) {
            cell.attr("set_autoscaley_on")(true);
            drawn = drawn || truth(cell.attr("has_data")());
        }
        if (drawn) cells_.front().attr("autoscale_view")(py::arg("scalex") = false);
    }
    ~SharedLimitsOnceDrawn() {
        if (!settled_) clean_up("working out the grid's y limits", [&] { settle(); });
    }
    SharedLimitsOnceDrawn(const SharedLimitsOnceDrawn&) = delete;
    SharedLimitsOnceDrawn& operator=(const SharedLimitsOnceDrawn&) = delete;

   private:
    std::vector<py::object> cells_;
    bool settled_ = false;
};

// The width, in inches, that texts take side by side, about (a character is
// some 0.6 of the font size wide, digits and letters alike).
double side_by_side_inches(const py::list& texts, double font_size) {
    double characters = 0;
    for (py::handle text : texts) characters += static_cast<double>(py::len(text)) + 1;
    return characters * 0.6 * font_size / 72;
}

// Category names that are numbers, in four significant digits; nothing when a
// name is no number or two names would read the same.
std::optional<py::list> compact_numbers(const py::list& names) {
    py::list compact;
    py::set seen;
    for (py::handle name : names) {
        auto number = guarded([&] { return py::float_(py::reinterpret_borrow<py::object>(name)); });
        if (!number) return std::nullopt;
        py::str text = format("{:.4g}", *number);
        if (seen.contains(text)) return std::nullopt;
        seen.add(text);
        compact.append(text);
    }
    return compact;
}

// A categorical panel names its categories along its x axis (and, for the
// point plot, in its legend). Names too wide to stand side by side in the
// panel (a quarter of the figure's width), such as the long printed forms of a
// few distinct numbers, are shown in four significant digits when they are
// numbers, and stand upright when they still do not fit: they then print over
// neither each other nor the next panel.
void fit_category_names(py::handle cell, py::handle fig) {
    py::list labels = cell.attr("get_xticklabels")();
    if (py::len(labels) == 0) return;
    py::list names;
    for (py::handle label : labels) names.append(label.attr("get_text")());
    const double font_size = labels[0].attr("get_fontsize")().cast<double>();
    const double panel = 0.8 * fig.attr("get_figwidth")().cast<double>() / 4;
    if (side_by_side_inches(names, font_size) <= panel) return;
    if (auto compact = compact_numbers(names)) {
        cell.attr("set_xticks")(cell.attr("get_xticks")(), py::arg("labels") = *compact);
        py::object legend = cell.attr("get_legend")();
        if (!legend.is_none()) {
            for (py::handle text : legend.attr("get_texts")()) {
                py::object name = text.attr("get_text")();
                for (std::size_t k = 0; k < py::len(names); ++k) {
                    if (eq_true(name, names[k])) text.attr("set_text")((*compact)[k]);
                }
            }
        }
        names = *compact;
    }
    if (side_by_side_inches(names, font_size) > panel) {
        cell.attr("tick_params")(py::arg("axis") = "x", py::arg("labelrotation") = 90);
    }
}

// ------------------------------------------------ the grid's spacing

// A text's width in points, in its own font, from matplotlib's text metrics
// (about 0.65 of the font size a character when they cannot be had).
double text_points(py::handle label) {
    py::object text = label.attr("get_text")();
    auto measured = guarded([&] {
        py::object metrics = py::module_::import("matplotlib.textpath").attr("text_to_path").attr(
            "get_text_width_height_descent")(text, label.attr("get_fontproperties")(), py::arg("ismath") = false);
        return metrics[py::int_(0)].cast<double>();
    });
    if (measured) return *measured;
    return static_cast<double>(py::len(text)) * 0.65 * label.attr("get_fontsize")().cast<double>();
}

// A font size of matplotlib's settings ("medium", 10, ...) in points.
double font_points(const char* setting) {
    py::object mpl = py::module_::import("matplotlib");
    return mpl.attr("font_manager")
        .attr("FontProperties")(py::arg("size") = mpl.attr("rcParams")[py::str(setting)])
        .attr("get_size_in_points")()
        .cast<double>();
}

double setting(const char* name) {
    return py::module_::import("matplotlib").attr("rcParams")[py::str(name)].cast<double>();
}

constexpr double kLine = 1.2;  // a line of text is this many font sizes tall
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

// How far the x tick labels of the panels reach past their axes, in points:
// sideways half the widest label (labels are centred on their ticks), and
// down, row by row, the height of a line (the labels of an empty cell too),
// or of the widest label where labels stand upright.
struct LabelReach {
    double side = 0;
    std::vector<double> down;

    explicit LabelReach(py::ssize_t rows) : down(static_cast<std::size_t>(rows), kLine * font_points("xtick.labelsize")) {}

    void add(py::handle cell, py::ssize_t row) {
        py::list labels = cell.attr("get_xticklabels")();
        py::object widest;
        std::size_t most = 0;
        for (py::handle label : labels) {
            const std::size_t characters = py::len(label.attr("get_text")());
            if (widest && characters <= most) continue;
            widest = py::reinterpret_borrow<py::object>(label);
            most = characters;
        }
        if (!widest) return;
        const double width = text_points(widest);
        const double line = kLine * widest.attr("get_fontsize")().cast<double>();
        const double turn = std::fabs(std::sin(widest.attr("get_rotation")().cast<double>() * kRadiansPerDegree));
        const double across = turn * line + (1 - turn) * width, tall = turn * width + (1 - turn) * line;
        side = std::max(side, across / 2);
        double& reach = down[static_cast<std::size_t>(row)];
        reach = std::max(reach, tall);
    }
};

// Whether a panel right of the first column shows its y-axis label (a line
// panel does; a density panel, like seaborn's, hides it beside the shared
// axis, and then the columns need no room for it).
bool inner_y_label_shown(const std::vector<py::object>& cells) {
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (k % 4 == 0) continue;
        py::object label = cells[k].attr("yaxis").attr("label");
        if (is_true(label.attr("get_visible")()) && py::len(label.attr("get_text")()) > 0) return true;
    }
    return false;
}

// The grid's spacing worked out from its shape and the sizes of its texts,
// in place of matplotlib's layout search (which measures every panel, at a
// cost that grows faster than the panels): room on the left for the shared y
// axis's tick labels and the "Target" label, between the columns for the
// labels of the next panel and the tick labels that reach past a panel's
// sides, below each row for its tick labels and axis labels (the rows' gaps
// as tall as the tallest of the rows above the last needs), and above the
// first row for the figure's title where matplotlib puts it (its top at 98%
// of the figure's height). A figure too narrow (or short) for that room keeps
// matplotlib's own spacing along that side.
void lay_out_grid(py::handle fig, py::ssize_t rows, const std::vector<py::object>& cells, const LabelReach& x_labels) {
    py::handle first = cells.front();
    const double pad = 4;  // points between neighbouring texts
    double y_labels = 0;
    for (py::handle label : first.attr("get_yticklabels")()) y_labels = std::max(y_labels, text_points(label));
    const bool y_offset = py::len(first.attr("yaxis").attr("get_major_formatter")().attr("get_offset")()) > 0;
    const double offset_line = y_offset ? kLine * font_points("ytick.labelsize") : 0;
    const double axis_label = kLine * font_points("axes.labelsize") + setting("axes.labelpad");
    const double y_ticks = setting("ytick.major.size") + setting("ytick.major.pad");
    const double x_ticks = setting("xtick.major.size") + setting("xtick.major.pad");

    const double left = y_ticks + y_labels + axis_label + pad;
    const double inner_label = inner_y_label_shown(cells) ? axis_label : 0;
    const double right = x_labels.side + pad;
    const double gap = x_labels.side + std::max(setting("ytick.major.size") + inner_label, x_labels.side) + pad;
    const double below = x_ticks + x_labels.down.back() + axis_label + pad;
    double tallest = 0;  // the labels of the rows above the last
    for (std::size_t r = 0; r + 1 < x_labels.down.size(); ++r) tallest = std::max(tallest, x_labels.down[r]);
    const double width = fig.attr("get_figwidth")().cast<double>() * 72;
    const double height = fig.attr("get_figheight")().cast<double>() * 72;
    const double top = 0.02 * height + kLine * font_points("figure.titlesize") + pad + offset_line;
    const double between = x_ticks + tallest + axis_label + pad + offset_line + pad;

    py::dict spacing;
    const double panel_width = (width - left - right - 3 * gap) / 4;
    if (panel_width >= width / 24) {  // a sixth of a column at least
        spacing["left"] = left / width;
        spacing["right"] = 1 - right / width;
        spacing["wspace"] = gap / panel_width;
    }
    const double rows_ = static_cast<double>(rows);
    const double panel_height = (height - top - below - (rows_ - 1) * between) / rows_;
    if (panel_height >= height / rows_ / 3) {
        spacing["bottom"] = below / height;
        spacing["top"] = 1 - top / height;
        spacing["hspace"] = between / panel_height;
    }
    fig.attr("subplots_adjust")(**spacing);
}

py::object data_relation(py::object df, py::object y_test) {
    check_target(y_test);
    y_test = adapters::one_column(y_test);  // a target given as one column is that column

    py::object columns_count = df.attr("shape")[py::int_(1)];
    const py::ssize_t n = columns_count.cast<py::ssize_t>();
    const py::ssize_t cnt = n % 4 == 0 ? n / 4 : n / 4 + 1;

    py::object plt = global("plt");
    CollectorPaused collector_paused;
    // The grid's size in inches grows with the number of columns (a 200-column
    // table is 200 by 200 inches, four hundred million pixels at 100 per inch):
    // a wide table's grid is drawn at the resolution that keeps its image near
    // kMaxPixels, the others at the default one.
    py::dict resolution;
    const double dpi = py::module_::import("matplotlib").attr("rcParams")[py::str("figure.dpi")].cast<double>();
    const double inches = static_cast<double>(n) * static_cast<double>(4 * cnt);
    if (inches * dpi * dpi > kMaxPixels) resolution["dpi"] = std::sqrt(kMaxPixels / inches);
    auto grid = unpack(plt.attr("subplots")(cnt, 4, py::arg("figsize") = py::make_tuple(n, 4 * cnt),
                                            py::arg("sharey") = true, **resolution),
                       2);
    py::object fig = grid[0];
    // A single row comes back as a flat row of axes; every cell is addressed by
    // its row and column all the same.
    py::object ax = global("np").attr("asarray")(grid[1]).attr("reshape")(cnt, 4);
    fig.attr("suptitle")("Relation between target and features");

    // The seeded sample of a large table's rows, the same for every panel.
    std::optional<py::object> sample;
    py::object rows = df.attr("shape")[py::int_(0)];
    if (py::isinstance<py::int_>(rows) && rows.cast<py::ssize_t>() > kSampleRows) {
        py::object np = global("np");
        py::object chosen = np.attr("random").attr("default_rng")(0).attr("choice")(
            rows, kSampleRows, py::arg("replace") = false);
        sample = np.attr("sort")(chosen);
    }
    OneBlasThread one_thread;
    std::vector<py::object> cells;
    for (py::ssize_t k = 0; k < 4 * cnt; ++k) cells.push_back(ax[py::make_tuple(k / 4, k % 4)]);
    SharedLimitsOnceDrawn shared_limits(cells);
    LabelReach x_labels(cnt);

    py::ssize_t i = 0, j = 0;
    for (py::handle column : df.attr("columns")) {
        if (j % 4 == 0 && j != 0) {
            i += 1;
            j = 0;
        }
        py::object feature = df[column];
        py::object category = global("categories")(feature, y_test);
        py::object kind_x = category[py::str("x")];
        py::object kind_y = category[py::str("y")];
        py::object cell = ax[py::make_tuple(i, j)];
        auto is = [](py::handle value, const char* word) { return eq_true(value, py::str(word)); };

        bool drawn = true;
        py::object sns = global("sns");
        if (is(kind_x, "continuous") && is(kind_y, "continuous")) {
            draw_line_panel(cell, feature, y_test, sample);
        } else if (is(kind_x, "categorical") && is(kind_y, "continuous")) {
            sns.attr("pointplot")(py::arg("ax") = cell, py::arg("x") = feature, py::arg("y") = y_test,
                                  py::arg("hue") = feature, py::arg("errorbar") = standard_error_bars());
        } else if (is(kind_x, "continuous") && is(kind_y, "categorical")) {
            py::object x = shown(feature, sample), y = shown(y_test, sample);
            if (!draw_density_panel(cell, x, y)) sns.attr("kdeplot")(py::arg("ax") = cell, py::arg("x") = x, py::arg("y") = y);
        } else if (is(kind_x, "categorical") && is(kind_y, "categorical")) {
            sns.attr("barplot")(py::arg("ax") = cell, py::arg("x") = feature, py::arg("y") = y_test,
                                py::arg("hue") = y_test, py::arg("errorbar") = standard_error_bars());
        } else {
            drawn = false;
        }
        if (drawn) {
            cell.attr("set_xlabel")(column);
            cell.attr("set_ylabel")("Target");
            if (is(kind_x, "categorical")) fit_category_names(cell, fig);
            x_labels.add(cell, i);
            j += 1;
        }
    }
    shared_limits.settle();
    lay_out_grid(fig, cnt, cells, x_labels);
    return plt;
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "The diagnostic charts: calibration curve, ROC curve, AUC chart, K-S chart, elbow plot, feature-target relation grid, residual plot and confusion matrix.";

    bind_module(m, "plt", "matplotlib.pyplot");
    bind_module(m, "np", "numpy");
    bind_module(m, "pd", "pandas");
    without_library_notices([&] { bind_module(m, "skplt", "scikitplot"); });
    bind_module(m, "sns", "seaborn");
    bind_from(m, "scipy.spatial.distance", {"cdist"});
    bind_module(m, "metrics", "sklearn.metrics");
    bind_from(m, "sklearn.calibration", {"calibration_curve"});
    bind_from(m, "sklearn.cluster", {"KMeans"});

    def_function(m, "calibration_curve_plot", &calibration_curve_plot, py::arg("actual"),
                 py::arg("predicted_probability"),
                 py::arg("x_label") = "The mean predicted probability in each bin.",
                 py::arg("y_label") = "The proportion of samples whose class is the positive class",
                 py::arg("fig_width") = 6, py::arg("fig_height") = 7, py::arg("n_bins") = 5,
                 py::doc(kCalibrationDoc));
    def_function(m, "roc", &roc, py::arg("two_class_probability"), py::arg("actual"),
                 py::doc(kRocDoc));
    def_function(m, "auc", &auc, py::arg("predicted_probability"), py::arg("actual"),
                 py::doc(kAucDoc));
    def_function(m, "ks_chart", &ks_chart, py::arg("two_class_probability"), py::arg("actual"),
                 py::doc(kKsDoc));
    def_function(m, "elbow", &elbow, py::arg("data") = py::none(), py::arg("train") = true,
                 py::arg("kvalues") = py::none(), py::arg("distortions") = py::none(),
                 py::doc(kElbowDoc));
    def_function(m, "residual_plot", &residual_plot, py::arg("predicted"), py::arg("actual"),
                 py::doc(kResidualDoc));
    def_function(m, "categories", &categories, py::arg("feature"), py::arg("target"),
                 py::doc(kCategoriesDoc));
    def_function(m, "data_relation", &data_relation, py::arg("df"), py::arg("y_test"),
                 py::doc(kDataRelationDoc));
    def_function(m, "confusion_matrix", &confusion_matrix, py::arg("predicted"),
                 py::arg("actual"), py::doc(kConfusionDoc));
}
