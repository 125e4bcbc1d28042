// Self-check of the statistics functions of quorvia.validations.stats: one
// unittest case per function, each building its own small data set, calling
// the function and comparing the result with the values written here.
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/suite.hpp"
#include "pyglue/testcase.hpp"
#include "quorvia/validation_tests/fixtures.hpp"

#include <initializer_list>
#include <optional>
#include <string>

namespace py = pybind11;
using namespace pyglue;
using suite_fixture::Blobs;
using suite_fixture::Logistic;
using suite_fixture::seeded_logistic;

namespace {

constexpr const char* kDoc = "Test cases for stats class goes within this class as individual functions";

// Module-level names, looked up when a case runs.
py::object np() { return global("np"); }
py::object pd() { return global("pd"); }

// ---------------------------------------------------------------- literals

py::list ints(std::initializer_list<long> values) {
    // Each value becomes a Python int, so numpy and pandas receive integer data.
    py::list out;
    for (long v : values) out.append(py::int_(v));
    return out;
}

py::list strings(std::initializer_list<const char*> values) {
    py::list out;
    for (const char* v : values) out.append(py::str(v));
    return out;
}

// A list of whole numbers where NaN stands for a missing cell (numpy's nan).
py::list cells(std::initializer_list<double> values) {
    // Only NaN fails v == v, so it alone becomes numpy's nan; every other value is truncated to a
    // whole Python int, e.g. 1.7 would be stored as 1.
    py::list out;
    for (double v : values) {
        if (v != v) {
            out.append(np().attr("nan"));
        } else {
            out.append(py::int_(static_cast<long>(v)));
        }
    }
    return out;
}

// The marker read by cells(), which tests it only through v != v.
constexpr double NaN = __builtin_nan("");

py::object frame(std::initializer_list<std::pair<const char*, py::object>> columns) {
    // Python dicts keep insertion order, so the frame's columns follow the order of the
    // initializer list.
    py::dict mapping;
    for (const auto& [name, values] : columns) mapping[py::str(name)] = values;
    return pd().attr("DataFrame")(mapping);
}

// assertAlmostEqual rounds the difference to 7 decimal places by default, so expected values need
// only agree to that many digits; the eight-digit mutual-information regression values pass on
// that basis.
void almost_equal(py::handle self, py::handle value, double expected) {
    self.attr("assertAlmostEqual")(value, py::float_(expected));
}

void equal(py::handle self, py::handle value, py::handle expected) {
    self.attr("assertEqual")(value, expected);
}

// Indexing goes through Python's __getitem__, so it works the same on lists, tuples and numpy
// arrays.
py::object item(py::handle seq, long i) { return seq[py::int_(i)]; }

// ---------------------------------------------------------------- fixtures

// Label fixture: ten 1s then ten 0s as the ground truth; nine 1s, then 0, 1,
// 1, then eight 0s as the prediction.
py::list label_actual() {
    // Against each other, the two label lists give 9 true positives (rows 0 to 8), 1 false
    // negative (row 9), 2 false positives (rows 10 and 11) and 8 true negatives, the counts behind
    // every expected value of the label cases.
    py::list a = ints({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    return py::list(a + ints({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

py::list label_predicted() {
    py::list p = ints({1, 1, 1, 1, 1, 1, 1, 1, 1});
    // Adding py::list objects runs Python's +, which concatenates, giving 9 + 3 + 8 = 20 items to
    // pair with the 20 of label_actual; the sum is then re-typed as a list.
    return py::list(p + ints({0, 1, 1}) + ints({0, 0, 0, 0, 0, 0, 0, 0}));
}

// Paired element by element, the two arrays differ by 1, 2, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0, with an
// absolute sum of 7 and a squared sum of 9 over 12 items.
py::object integer_actual() { return np().attr("array")(ints({-3, -1, -2, 1, -1, 1, 2, 1, 3, 4, 3, 5})); }
py::object integer_predicted() { return np().attr("array")(ints({-2, 1, -1, 0, -1, 1, 2, 2, 3, 3, 3, 5})); }

py::object feature_frame(const Logistic& f) {
    py::slice all = py::slice(py::none(), py::none(), py::none());
    py::slice from_one(py::int_(1), py::none(), py::none());
    // The index tuple (slice(None), slice(1, None)) is X[:, 1:], so every row is kept and column 0
    // of X is dropped before the features reach the mutual information and HL functions.
    return pd().attr("DataFrame")(f.X[py::make_tuple(all, from_one)]);
}

py::list scores(py::handle table) {
    // Only the score column is compared, as a plain list in the row order of the returned table.
    return table[py::str("Mutual Information Score")].attr("values").attr("tolist")();
}

// ---------------------------------------------------------------- cases

void test_accuracy(py::object self) {
    py::list actual = label_actual(), predicted = label_predicted();
    // The prediction is passed first and the ground truth second in every label case; accuracy is
    // (9 + 8) / 20 = 0.85.
    py::object accuracy_score = global("accuracy")(predicted, actual);
    almost_equal(self, accuracy_score, 0.85);
}

void test_precision(py::object self) {
    py::list actual = label_actual(), predicted = label_predicted();
    // Precision is 9 / (9 + 2) = 0.818; swapping the two arguments would turn it into the recall
    // value 0.9.
    py::object precision_score = global("precision")(predicted, actual);
    almost_equal(self, precision_score, 0.8181818181818182);
}

void test_recall(py::object self) {
    py::list actual = label_actual(), predicted = label_predicted();
    // Recall is 9 / (9 + 1) = 0.9.
    py::object recall_score = global("recall")(predicted, actual);
    almost_equal(self, recall_score, 0.9);
}

void test_f1_score(py::object self) {
    py::list actual = label_actual(), predicted = label_predicted();
    // F1 is 2 * 9 / (2 * 9 + 1 + 2) = 18 / 21 = 0.857.
    py::object score = global("f1_score")(predicted, actual);
    almost_equal(self, score, 0.8571428571428572);
}

// The pseudo R squares of the model X @ weight on the fixture, against the
// intercept-only model: LL1 about -8.458; LL0 = 25 (s ln s + (1 - s) ln(1 - s))
// about -16.335 for the share s = 16/25 of ones. Cox and Snell's is
// 1 - exp(2 (LL0 - LL1) / n), McFadden's 1 - LL1/LL0.
void test_r_square_cox_snell(py::object self) {
    Logistic f = seeded_logistic();
    py::object score = global("r_square_cox_snell")(suite_fixture::logistic_weight(), f.X, f.y);
    // With the figures above, 2 (-16.335 + 8.458) / 25 is about -0.630, and 1 - exp(-0.630) is
    // about 0.4675.
    almost_equal(self, score, 0.4674971739265741);
}

void test_r_square_mcfadden(py::object self) {
    Logistic f = seeded_logistic();
    py::object score = global("r_square_mcfadden")(suite_fixture::logistic_weight(), f.X, f.y);
    // 1 - (-8.458) / (-16.335) is about 1 - 0.5178 = 0.4822.
    almost_equal(self, score, 0.4822080860722394);
}

void test_f_test(py::object self) {
    py::list a = ints({1, 2, 1, 2, 1, 2, 1, 2, 1, 2});
    py::list b = ints({1, 3, -1, 2, 1, 5, -1, 6, -1, 2});
    py::object f_test_score = global("f_test")(a, b);
    // The first entry equals the ratio of the sample variances: 0.2778 for a (mean 1.5) over 6.011
    // for b (mean 1.7, squared deviations summing to 54.1, divided by 9). The second entry is
    // checked only against its fixed value.
    almost_equal(self, item(f_test_score, 0), 0.04621072088724584);
    almost_equal(self, item(f_test_score, 1), 0.9999534180083376);
}

void test_log_loss(py::object self) {
    py::list actual = label_actual(), predicted = label_predicted();
    py::object log_score = global("log_loss")(predicted, actual);
    // This matches three wrong labels costing about 34.54 each and correct ones costing nothing: 3
    // * 34.54 / 20 is about 5.18.
    almost_equal(self, log_score, 5.180896418979623);
}

void test_r_square(py::object self) {
    py::list actual = label_actual(), predicted = label_predicted();
    py::object r_score = global("r_square")(predicted, actual);
    // Three wrong labels give a residual sum of 3 against a total sum of squares of 20 * 0.25 = 5,
    // so 1 - 3 / 5 = 0.4.
    almost_equal(self, r_score, 0.4);
}

void test_r_square_adjusted(py::object self) {
    py::list actual = label_actual(), predicted = label_predicted();
    // The third argument is 5, and the expected value equals 1 - (1 - 0.4)(20 - 1) / (20 - 5 - 1)
    // = 1 - 0.6 * 19 / 14, about 0.1857.
    py::object r_score_adjust = global("r_square_adjusted")(predicted, actual, 5);
    almost_equal(self, r_score_adjust, 0.18571428571428572);
}

void test_mae(py::object self) {
    py::object actual = integer_actual(), predicted = integer_predicted();
    // 7 / 12 is about 0.5833, from the absolute differences listed at the fixture.
    py::object mae_score = global("mae")(predicted, actual);
    almost_equal(self, mae_score, 0.5833333333333334);
}

void test_mse(py::object self) {
    py::object actual = integer_actual(), predicted = integer_predicted();
    // The squared differences sum to 9 over 12 items, giving 0.75.
    py::object mse_score = global("mse")(predicted, actual);
    almost_equal(self, mse_score, 0.75);
}

void test_rmse(py::object self) {
    py::object actual = integer_actual(), predicted = integer_predicted();
    py::object rmse_score = global("rmse")(predicted, actual);
    // The square root of the mse value: the square root of 0.75 is about 0.8660.
    almost_equal(self, rmse_score, 0.8660254037844386);
}

void test_dunn_index(py::object self) {
    Blobs b = suite_fixture::blobs();
    py::object output_list = global("dunn_index")(b.features, b.prediction, b.target);
    const double expected[4] = {0.7520040847925598, 1.2611627161292054, 2.0365938502284098,
                                3.4155083512805806};
    for (long row = 0; row < 4; ++row) {
        // The result must have at least four rows of at least four entries. Positions 2 and 3 of
        // each row are held to the same value, so they must agree with each other as well as with
        // the expected list.
        almost_equal(self, item(item(output_list, row), 2), expected[row]);
        almost_equal(self, item(item(output_list, row), 3), expected[row]);
    }
}

void test_silhoutte_score(py::object self) {
    Blobs b = suite_fixture::blobs();
    py::object score = global("silhoutte_score")(b.features, b.prediction);
    // The mean silhouette width of the blob partition over Euclidean distances.
    almost_equal(self, score, 0.859856613536243);
}

void test_check_sparsity(py::object self) {
    // Columns b and d hold four and three missing cells out of five and are expected back; c, with
    // four zeros but no missing cell, is not, and neither is a.
    py::object df = frame({{"a", ints({1, 0, 1, 1, 3})},
                           {"b", cells({NaN, NaN, NaN, NaN, 1})},
                           {"c", ints({4, 0, 0, 0, 0})},
                           {"d", cells({NaN, NaN, NaN, 0, 0})}});
    py::object sparse_columns = global("check_sparsity")(df);
    equal(self, sparse_columns, strings({"b", "d"}));
    // With no missing cell anywhere, the expected result is the string "Empty_list" rather than an
    // empty list, and assertEqual compares against that string.
    df = frame({{"a", ints({1, 0, 1, 1, 3})}, {"b", ints({4, 0, 0, 0, 0})}});
    sparse_columns = global("check_sparsity")(df);
    equal(self, sparse_columns, py::str("Empty_list"));
}

void test_check_correlation(py::object self) {
    // b is exactly 3 * a, the collinear pair behind the Pearson entry b and the VIF entries a and
    // b.
    py::object df = frame({{"a", ints({1, 0, 1, 1, 3})},
                           {"b", ints({3, 0, 3, 3, 9})},
                           {"c", ints({4, 0, 0, 0, 0})},
                           {"d", ints({1, 2, 8, 0, 0})}});
    // The lambda captures df by reference, so after df is reassigned below it reads columns of the
    // new frame; y must therefore be rebuilt after that reassignment, as it is.
    auto col = [&](const char* name) { return df[py::str(name)]; };
    // Python arithmetic on pandas Series, giving a Series y aligned with the rows of df.
    py::object y = py::float_(0.2) * col("a") + py::float_(0.3) * col("b") - py::float_(0.2) * col("c") +
                   py::int_(5) * col("d");
    py::object correlation_dict = global("check_correlation")(df, y);
    py::dict first;
    first["Pearson"] = strings({"b"});
    first["VIF"] = strings({"a", "b"});
    first["Target Correlation"] = py::str("Empty_list");
    // The comparison is of whole dicts: all three keys must be present with exactly these values,
    // lists and the "Empty_list" string alike.
    equal(self, correlation_dict, first);

    // The second frame leaves out b, which removes the collinear pair.
    df = frame({{"a", ints({1, 0, 1, 1, 3})}, {"c", ints({4, 0, 0, 0, 0})}, {"d", ints({1, 2, 8, 0, 0})}});
    y = py::float_(0.2) * col("a") - py::float_(0.2) * col("c");
    correlation_dict = global("check_correlation")(df, y);
    py::dict second;
    second["Pearson"] = py::str("Empty_list");
    second["VIF"] = py::str("Empty_list");
    // d, the one column that y doesn't use, is the one expected under Target Correlation.
    second["Target Correlation"] = strings({"d"});
    equal(self, correlation_dict, second);
}

void test_mutual_information_classification(py::object self) {
    Logistic f = seeded_logistic();
    py::object dd = feature_frame(f);
    py::list mif_score = scores(global("mutual_information_classification")(dd, f.y));
    // Entries are read by position in the score column.
    almost_equal(self, item(mif_score, 1), 0.1901815099768387);
    almost_equal(self, item(mif_score, 0), 0.2184027331980618);
}

void test_mutual_information_regression(py::object self) {
    // The labels are not drawn: the estimate draws from the generator next.
    Logistic f = seeded_logistic(false);
    py::object dd = feature_frame(f);
    py::list mif_score = scores(global("mutual_information_regression")(dd, f.z));
    almost_equal(self, item(mif_score, 0), 0.58281687);
    almost_equal(self, item(mif_score, 1), 0.46127475);
}

void test_chi_square(py::object self) {
    py::object df = frame(
        {{"Product", strings({"TV", "TV", "Comp", "TV", "TV", "Comp", "Comp", "Comp", "TV", "Radio",
                              "TV", "Radio", "Radio", "Radio", "Comp", "Comp", "TV", "TV", "Radio", "TV"})},
         {"Country", strings({"A", "A", "A", "A", "B", "B", "B", "B", "B", "B", "B", "B", "C", "C",
                              "C", "C", "C", "C", "C", "C"})},
         {"Product copy", strings({"TV", "TV", "Comp", "TV", "TV", "Comp", "Comp", "Comp", "TV", "TV",
                                   "TV", "Comp", "Radio", "Radio", "Comp", "Comp", "TV", "TV", "Radio",
                                   "TV"})}});
    // Three columns form three pairs, and one labelled string is expected back for each.
    py::object chi_score = global("chi_square")(df, strings({"Product", "Country", "Product copy"}));
    // This local shadows the cells() helper for the rest of the function.
    py::object cells = chi_score[py::str("Chi square value")].attr("values").attr("tolist")();
    // Compared as exact strings, so the label text, the space before the colon and the full repr
    // of each statistic must all match.
    equal(self, cells,
          strings({"Independent :2.75", "Dependent :28.114285714285714", "Independent :6.107142857142858"}));
}

void test_hl_test(py::object self) {
    Logistic f = seeded_logistic();
    // The class-one probabilities come from the fixture, apart from the seeded draw of f; the
    // features again lack column 0 of X.
    py::object y_prob = suite_fixture::class_one_probabilities();
    py::object dd = feature_frame(f);
    py::object hl_score = global("hl_test")(dd, f.y, y_prob);
    almost_equal(self, item(hl_score, 0), 4.95815768369131);
    almost_equal(self, item(hl_score, 1), 0.7620388030067029);
}

// a runs 1 to 7, symmetric and evenly spread, while b's two large values give it a long right
// tail.
py::object skew_kurtosis_frame() {
    py::list a = ints({1, 2, 3, 4, 5, 6, 7});
    py::list b = ints({1, 2, 3, 4, 5, 100, 1000});
    return frame({{"a", a}, {"b", b}});
}

void test_kurtosis_check(py::object self) {
    py::object df = skew_kurtosis_frame();
    py::object score = global("kurtosis_check")(df);
    // Index 0 holds b's value and index 1 holds a's. For a, the deviations -3 to 3 give m2 = 4 and
    // m4 = 28, so the excess kurtosis is 28 / 16 - 3 = -1.25.
    almost_equal(self, item(item(score, 0), 1), 2.0765817465431935);
    almost_equal(self, item(item(score, 1), 1), -1.25);
}

void test_skew_check(py::object self) {
    py::object df = skew_kurtosis_frame();
    py::object score = global("skew_check")(df);
    // a is symmetric about 4, so its skew is 0.0; b's long tail gives the positive value at index
    // 0.
    almost_equal(self, item(item(score, 0), 1), 2.002701895451172);
    almost_equal(self, item(item(score, 1), 1), 0.0);
}

void list_type_case(py::object self, const char* function) {
    py::object check = self.attr("assertEqual");
    // The function is called with no arguments.
    py::object result = global(function)();
    // PyList_CheckExact rejects list subclasses and tuples, so only a plain list passes.
    check(py::bool_(PyList_CheckExact(result.ptr())), py::bool_(true));
}

void test_rating_metrics(py::object self) { list_type_case(self, "rating_metrics"); }
void test_ranking_metrics(py::object self) { list_type_case(self, "ranking_metrics"); }

}  // namespace

// A failure to load leaves with the error itself (an import error naming a
// missing function, the error of a missing library), as an import statement's.
QUORVIA_MODULE(m) {
    m.doc() = "Self-checks of the statistics functions of quorvia.validations.stats against fixed values.";
    // The statistics functions; a missing package is passed over silently
    // (every case then fails on its unbound name), any other import error is
    // raised once the library imports below have run.
    auto pending = deferred_imports([&] {
        // All 25 names checked by the suite come from this one module, split over three calls of
        // 10, 10 and 5.
        const char* stats = "quorvia.validations.stats";
        bind_from(m, stats,
                  {"accuracy", "precision", "recall", "f1_score", "log_loss", "r_square",
                   "r_square_adjusted", "check_sparsity", "check_correlation", "chi_square"});
        bind_from(m, stats,
                  {"r_square_cox_snell", "r_square_mcfadden", "f_test", "mse", "mae", "rmse",
                   "dunn_index", "silhoutte_score", "mutual_information_classification",
                   "mutual_information_regression"});
        bind_from(m, stats, {"hl_test", "kurtosis_check", "skew_check", "rating_metrics", "ranking_metrics"});
    });
    // np and pd are read back through global() by the helpers above, and TestCase becomes the base
    // of the suite class.
    bind_module(m, "unittest", "unittest");
    bind_from(m, "unittest", {"TestCase"});
    bind_module(m, "pickle", "pickle");
    bind_module(m, "np", "numpy");
    bind_module(m, "pd", "pandas");
    bind_from(m, "sklearn.datasets", {"make_blobs"});
    bind_from(m, "scipy.stats", {"bernoulli", "binom"});
    if (pending) throw std::move(*pending);

    // unittest collects methods whose names begin with "test", so each check added below must keep
    // that prefix to be run.
    py::object suite = make_class(m, "StatsSuite", {m.attr("TestCase")}, kDoc);
    def_check(suite, "test_accuracy", &test_accuracy);
    def_check(suite, "test_precision", &test_precision);
    def_check(suite, "test_recall", &test_recall);
    def_check(suite, "test_f1_score", &test_f1_score);
    def_check(suite, "test_r_square_cox_snell", &test_r_square_cox_snell);
    def_check(suite, "test_r_square_mcfadden", &test_r_square_mcfadden);
    def_check(suite, "test_f_test", &test_f_test);
    def_check(suite, "test_log_loss", &test_log_loss);
    def_check(suite, "test_r_square", &test_r_square);
    def_check(suite, "test_r_square_adjusted", &test_r_square_adjusted);
    def_check(suite, "test_mae", &test_mae);
    def_check(suite, "test_mse", &test_mse);
    def_check(suite, "test_rmse", &test_rmse);
    def_check(suite, "test_dunn_index", &test_dunn_index);
    def_check(suite, "test_silhoutte_score", &test_silhoutte_score);
    def_check(suite, "test_check_sparsity", &test_check_sparsity);
    def_check(suite, "test_check_correlation", &test_check_correlation);
    def_check(suite, "test_mutual_information_classification", &test_mutual_information_classification);
    def_check(suite, "test_mutual_information_regression", &test_mutual_information_regression);
    def_check(suite, "test_chi_square", &test_chi_square);
    def_check(suite, "test_hl_test", &test_hl_test);
    def_check(suite, "test_kurtosis_check", &test_kurtosis_check);
    def_check(suite, "test_skew_check", &test_skew_check);
    def_check(suite, "test_rating_metrics", &test_rating_metrics);
    def_check(suite, "test_ranking_metrics", &test_ranking_metrics);
    // Publishing the class on the module is what lets unittest's loader find it.
    m.attr("StatsSuite") = suite;

    // unittest.main() loads tests from the __main__ module, so the suite runs only when this
    // module is executed as the main program, not when it is imported.
    if (eq_true(m.attr("__name__"), py::str("__main__"))) m.attr("unittest").attr("main")();
}

