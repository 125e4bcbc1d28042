// Self-checks of code generation: the column typing, the summaries, the
// filters and the encoders of prep_snippets, the gini index and the random
// forest, logistic and linear searches are run on scikit-learn's
// breast-cancer and Boston data and on a small attendance table, and their
// results are compared with fixed values. The classes derive from unittest.TestCase; run
// them with `python -m unittest quorvia.validation_tests.codegen_suite`.
//
// Every check builds its own frames and reaches the functions under test, the
// libraries and the constants through the module's namespace when it runs.
// The search checks replace builtins.print with a mock while they run and
// compare the searches' closing line with the mock's last call.
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/testcase.hpp"
#include "pyglue/unpack.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pyglue;

namespace {

// ---------------------------------------------------------------- helpers

// `a, b = value`.
std::pair<py::object, py::object> unpack2(py::handle value) {
    // Splits a two-item result into a pair. The checks use it on find_columns_type, whose first
    // item is used as the categorical column list and whose second item is used as the numerical
    // one.
    auto items = unpack(value, 2);
    return {items[0], items[1]};
}

// Builds a Python list of str in the given order. Order matters, because assertEqual on two lists
// compares them element by element.
py::list texts(std::initializer_list<const char*> items) {
    py::list out;
    for (const char* s : items) out.append(s);
    return out;
}

// Expected numeric values become Python floats in the given order, so they can be compared with
// lists that come out of pandas.
py::list floats(std::initializer_list<double> items) {
    py::list out;
    for (double v : items) out.append(v);
    return out;
}

// Each long becomes a Python int. The expected counts and unique-value tallies are built with
// this.
py::list ints(std::initializer_list<long> items) {
    py::list out;
    for (long v : items) out.append(v);
    return out;
}

// Returns `times` copies of `text`. A count of zero or less gives an empty list.
py::list repeated(const char* text, int times) {
    py::list out;
    for (int k = 0; k < times; ++k) out.append(text);
    return out;
}

// Turns a frame column into a plain Python list through .values.tolist(), so it can be compared
// with the lists built by floats, ints and texts.
py::object column_values(py::handle frame, const char* column) {
    return frame[py::str(column)].attr("values").attr("tolist")();
}

// ---------------------------------------------------------------- fixtures

// data = datasets.load_breast_cancer()
// df = pd.DataFrame(data["data"], columns=data.feature_names)
py::object breast_cancer_frame(py::object data) {
    // Uses the bunch's data array as rows and its feature_names as column labels. The
    // breast-cancer data gives 569 rows, the count the numerical summary check expects.
    return global("pd").attr("DataFrame")(data[py::str("data")], py::arg("columns") = data.attr("feature_names"));
}

// Each call loads the data again, so every check gets its own copy and no frame is shared between
// checks.
py::object load_breast_cancer_data() { return global("datasets").attr("load_breast_cancer")(); }

// Twenty answers: "Yes" ten times then "No", beside "Present" five times then "Absent".
py::object attendance_frame() {
    // zip pairs the two 20-item lists row by row. Rows 0 to 4 are ("Yes", "Present"), rows 5 to 9
    // are ("Yes", "Absent"), and rows 10 to 19 are ("No", "Absent").
    py::object dummy_list = py::module_::import("builtins").attr("zip")(
        repeated("Yes", 10) + repeated("No", 10), repeated("Present", 5) + repeated("Absent", 15));
    // The first column name is the module attribute const_yes_no, read when the frame is built, so
    // the frame and the expected column lists always use the same name.
    py::list columns;
    columns.append(global("const_yes_no"));
    columns.append("Attendance");
    return global("pd").attr("DataFrame")(dummy_list, py::arg("columns") = columns);
}

// ---------------------------------------------------------------- TestSummary

void test_find_column_types(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    // The second argument changes which columns count as categorical. With 450, two columns are
    // expected. With the default in the next call, none are.
    py::object categorical_columns = unpack2(global("find_columns_type")(df, 450)).first;
    self.attr("assertEqual")(categorical_columns, texts({"mean symmetry", "worst smoothness"}));
    categorical_columns = unpack2(global("find_columns_type")(df)).first;
    self.attr("assertEqual")(categorical_columns, py::list());
}

void test_numericals_summary(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    // df.columns[0:5] keeps the first five feature columns, which is why every expected statistic
    // below has exactly five values.
    df = df[df.attr("columns")[py::slice(0, 5, 1)]];
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    py::object out_df = global("numericals_summary")(df, numerical_columns);
    // Each pair links a column of the summary frame to its expected values for the five kept
    // features, in column order. The means and deviations are written to three decimals.
    const std::pair<const char*, py::list> expected[] = {
        {"count", floats({569.0, 569.0, 569.0, 569.0, 569.0})},
        {"mean", floats({14.127, 19.29, 91.969, 654.889, 0.096})},
        {"std", floats({3.524, 4.301, 24.299, 351.914, 0.014})},
        {"min", floats({6.981, 9.71, 43.79, 143.5, 0.053})},
        {"max", floats({28.11, 39.28, 188.5, 2501.0, 0.163})},
        {"missing_%", floats({0.0, 0.0, 0.0, 0.0, 0.0})},
        {"nuniques", ints({456, 479, 522, 539, 474})},
    };
    // Each statistic column is checked separately, so a failure message names the first statistic
    // that differs.
    for (const auto& [column, values] : expected)
        self.attr("assertAlmostEqual")(column_values(out_df, column), values);
}

void test_categorical_summary(py::object self) {
    py::object df = attendance_frame();
    // Both text columns of the attendance frame are typed as categorical. So each statistic has
    // two entries: two distinct values and 20 non-missing rows per column, with no missing share.
    py::object categorical_columns = unpack2(global("find_columns_type")(df)).first;
    py::object out_df = global("categoricals_summary")(df, categorical_columns);
    const std::pair<const char*, py::list> expected[] = {
        {"nuniques", ints({2, 2})},
        {"count", ints({20, 20})},
        {"missing_%", floats({0.0, 0.0})},
    };
    // Here the summary column is listed straight through tolist(), not through .values as
    // column_values does. The result is again a plain list.
    for (const auto& [column, values] : expected)
        self.attr("assertAlmostEqual")(out_df[py::str(column)].attr("tolist")(), values);
}

void test_skew_kurtosis_summary(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    // Every numerical column goes into the summary, but only the first five rows of each result
    // column are checked.
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    py::object out_df = global("skew_kurtosis_summary")(df, numerical_columns);
    // A start 0, stop 5, step 1 slice is the same as Python's [0:5]. It is applied to the plain
    // list that column_values returns.
    py::slice first_five(0, 5, 1);
    self.attr("assertAlmostEqual")(column_values(out_df, "Skew")[first_five],
                                   floats({5.447, 5.11, 3.924, 3.444, 3.089}));
    self.attr("assertAlmostEqual")(column_values(out_df, "Kurtosis")[first_five],
                                   floats({49.209, 48.861, 26.281, 21.402, 17.687}));
}

// ---------------------------------------------------------------- TestFilters

void test_pearson_correlation_filter(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    // pearson_correlation_filter returns a per-column count frame followed by the filtered frame.
    // The two are bound in that order.
    auto [count_df, out_df] = unpack2(global("pearson_correlation_filter")(df, numerical_columns));
    // The count list has one entry per numerical column, 30 in all, in the frame's column order.
    // Rows are broken at every tenth value.
    self.attr("assertAlmostEqual")(column_values(count_df, "count_corr_cols"),
                                   ints({6, 1, 6, 7, 1, 5, 4, 9, 0, 0,  //
                                         2, 0, 2, 4, 0, 2, 1, 0, 0, 1,  //
                                         6, 1, 7, 7, 1, 4, 4, 6, 0, 1}));
    // The expected surviving columns are listed in frame order. "texture error" is added through
    // const_texture_error so it matches the module's own name.
    py::list surviving = texts({"mean symmetry", "mean fractal dimension"});
    surviving.append(global("const_texture_error"));
    for (const char* column : {"smoothness error", "concave points error", "symmetry error", "worst symmetry"})
        surviving.append(column);
    self.attr("assertEqual")(out_df.attr("columns").attr("values").attr("tolist")(), surviving);
}

void test_chi_square_filter(py::object self) {
    py::object df = attendance_frame();
    py::object categorical_columns = unpack2(global("find_columns_type")(df)).first;
    // With the two-column attendance frame, the counts are expected to be -1 for each column, and
    // both columns are expected to remain.
    auto [count_df, out_df] = unpack2(global("chi_square_filter")(df, categorical_columns));
    self.attr("assertAlmostEqual")(column_values(count_df, "count_corr_cols"), ints({-1, -1}));
    py::list kept;
    kept.append(global("const_yes_no"));
    kept.append("Attendance");
    self.attr("assertEqual")(out_df.attr("columns").attr("values").attr("tolist")(), kept);
}

// Two orders are checked: the order of the "column" column in the VIF table, and the column order
// of the filtered frame. They list the same thirteen names.
void test_vif_filter(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    auto [vif_values, out_df] = unpack2(global("vif_filter")(df, numerical_columns));
    // Named as the module names them: "texture error" is const_texture_error.
    auto names = [](std::initializer_list<const char*> items) {
        py::list out;
        for (const char* item : items) {
            // The text is compared as a std::string. Comparing the raw char pointers would test
            // addresses, not contents.
            if (std::string(item) == "texture error") {
                out.append(global("const_texture_error"));
            } else {
                out.append(item);
            }
        }
        return out;
    };
    py::list table_order = names({"worst area", "mean fractal dimension", "perimeter error",
                                  "fractal dimension error", "worst symmetry", "concave points error",
                                  "concavity error", "mean symmetry", "mean smoothness", "symmetry error",
                                  "texture error", "smoothness error", "mean texture"});
    self.attr("assertEqual")(vif_values.attr("column").attr("values").attr("tolist")(), table_order);
    py::list frame_order = names({"mean texture", "mean smoothness", "mean symmetry", "mean fractal dimension",
                                  "texture error", "perimeter error", "smoothness error", "concavity error",
                                  "concave points error", "symmetry error", "fractal dimension error",
                                  "worst area", "worst symmetry"});
    self.attr("assertEqual")(out_df.attr("columns").attr("values").attr("tolist")(), frame_order);
}

void test_p_val_filter(py::object self) {
    py::object data = load_breast_cancer_data();
    // The data is loaded a second time with return_X_y=True to get the target array. The first
    // load supplies the feature names for the frame.
    py::object y = unpack2(global("datasets").attr("load_breast_cancer")(py::arg("return_X_y") = true)).second;
    // The target becomes a one-column frame named "target", which is the form p_val_filter is
    // given here.
    py::object target = global("pd").attr("DataFrame")(y, py::arg("columns") = texts({"target"}));
    py::object df = breast_cancer_frame(data);
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    auto [p_val_summary, out_df] = unpack2(global("p_val_filter")(df, target, numerical_columns));
    // A boolean mask of the summary rows whose Hypothesis text equals the fail-to-reject wording.
    // Indexing with it keeps only those rows, and their Variables are compared in order.
    py::object fails = eq(p_val_summary[py::str("Hypothesis")], py::str("Fail to Reject Null Hypothesis"));
    py::list variables = texts({"mean fractal dimension"});
    variables.append(global("const_texture_error"));
    variables.append("symmetry error");
    self.attr("assertEqual")(p_val_summary[fails].attr("Variables").attr("values").attr("tolist")(), variables);
    // shape[1] is the number of columns left in the filtered frame, expected to be 27.
    self.attr("assertEqual")(out_df.attr("shape")[py::int_(1)], 27);
}

// ---------------------------------------------------------------- TestEncoding

py::object rounded_std(py::handle frame, py::handle column) {
    // The column's standard deviation is rounded to two places. For example, 0.9996 becomes 1.0,
    // which then passes the comparison with 1.0.
    return global("np").attr("round")(frame[column].attr("std")(), 2);
}

void test_standardize_encoder(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    py::object out_df = global("standardize_encoder")(df, numerical_columns);
    // Each numerical column must have a unit deviation after encoding, and its rounded deviation
    // must differ from the original one. A column whose deviation was already 1.00 would fail the
    // second check.
    for (py::handle col : numerical_columns) {
        self.attr("assertAlmostEqual")(rounded_std(out_df, col), 1.0);
        self.attr("assertTrue")(ne(rounded_std(df, col), rounded_std(out_df, col)));
    }
}

void test_onehot_encoder(py::object self) {
    py::object df = global("pd").attr("DataFrame")();
    // Assigning a six-item list to a new column of an empty frame creates six rows.
    df[py::str("Gender")] = texts({"Male", "Female", "Others", "Male", "Male", "Female"});
    py::object categorical_columns = unpack2(global("find_columns_type")(df)).first;
    py::object out_df = global("onehot_encoder")(df, categorical_columns);
    // assertListEqual requires this exact order: each category prefixed with the column name,
    // sorted alphabetically as listed.
    self.attr("assertListEqual")(out_df.attr("columns").attr("values").attr("tolist")(),
                                 texts({"Gender_Female", "Gender_Male", "Gender_Others"}));
}

void test_robust_scaler(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    py::object out_df = global("robust_encoder")(df, numerical_columns);
    for (py::handle col : numerical_columns) {
        // 0 < value < 2, chained: the upper bound is compared only when the lower one holds.
        py::object value = rounded_std(out_df, col);
        // Reproduces Python's chained 0 < value < 2. If the lower bound fails, result stays False
        // and the upper bound is never evaluated.
        py::object result = lt(py::int_(0), value);
        if (truth(result)) result = lt(value, py::int_(2));
        self.attr("assertTrue")(result);
        self.attr("assertTrue")(ne(rounded_std(df, col), rounded_std(out_df, col)));
    }
}

// ---------------------------------------------------------------- TestMetrics

void test_gini_index(py::object self) {
    py::object datasets = global("datasets");
    py::object data = datasets.attr("load_breast_cancer")();
    auto [X, y] = unpack2(datasets.attr("load_breast_cancer")(py::arg("return_X_y") = true));
    py::object df = global("pd").attr("DataFrame")(X, py::arg("columns") = data.attr("feature_names"));
    // train_test_split returns X_train, X_test, y_train, y_test in that order. A third of the rows
    // go to the test set, and random_state 42 makes the split the same on every run.
    auto split = unpack(global("model_selection").attr("train_test_split")(df, y, py::arg("test_size") = 0.33,
                                                                          py::arg("random_state") = 42),
                        4);
    // These are references into `split`, which lives until the function returns, so they stay
    // valid for every use below.
    const py::object &X_train = split[0], &X_test = split[1], &y_train = split[2], &y_test = split[3];
    py::object model = global("linear_model").attr("LogisticRegression")();
    model.attr("fit")(X_train, y_train);
    // The index is (slice(None), 1), the same as [:, 1]: the probability column of the second
    // class for every test row.
    py::object probability = model.attr("predict_proba")(X_test)[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
    // With places=2, the check passes when the difference from 0.99 rounds to zero at two
    // decimals.
    self.attr("assertAlmostEqual")(global("gini_index")(y_test, probability), 0.99, py::arg("places") = 2);
}

// ---------------------------------------------------------------- search checks

// The split both search classes work on: features and a one-column target
// frame named "target", a third of the rows for testing.
void split_fixture(py::object self, const char* loader) {
    // The loader is looked up by name in the module namespace when setUp runs, so each class picks
    // its data set through the name it passes.
    py::object data = global(loader)();
    py::object pd = global("pd");
    // The bunch is indexed by key here, while breast_cancer_frame reads feature_names as an
    // attribute. An sklearn Bunch supports both.
    py::object features = pd.attr("DataFrame")(data[py::str("data")], py::arg("columns") = data[py::str("feature_names")]);
    // The target is kept as a one-column frame named "target", so y_train and y_test are frames,
    // not arrays.
    py::object target = pd.attr("DataFrame")(data[py::str("target")], py::arg("columns") = texts({"target"}));
    auto split = unpack(global("train_test_split")(features, target, py::arg("test_size") = 0.33, py::arg("random_state") = 42), 4);
    // Stored on the case instance because setUp runs before each check. Each check therefore gets
    // a fresh split with the same rows.
    self.attr("X_train") = split[0];
    self.attr("X_test") = split[1];
    self.attr("y_train") = split[2];
    self.attr("y_test") = split[3];
}

// search(self.X_train, self.X_test, self.y_train, self.y_test, n_iter=25, cv=5),
// unpacked into its four results; the summary frame is the second.
py::object run_search(py::object self, const char* search) {
    // Every search receives the stored split with n_iter=25 and cv=5 and must return exactly four
    // results. Only the second one, the summary frame, is used.
    auto results = unpack(global(search)(self.attr("X_train"), self.attr("X_test"), self.attr("y_train"),
                                       self.attr("y_test"), py::arg("n_iter") = 25, py::arg("cv") = 5),
                          4);
    return results[1];
}

// [self.assertAlmostEqual(x[0], x[1][, places]) for x in zip(actual, expected)]
void compare_pairs(py::object self, py::handle actual, std::initializer_list<double> expected,
                   std::optional<int> places = std::nullopt) {
    // zip stops at the shorter input, so only as many rows are compared as both the summary column
    // and the expected list provide.
    py::object temp = py::module_::import("builtins").attr("zip")(actual, floats(expected));
    for (py::handle x : temp) {
        // When places is given, it is passed as assertAlmostEqual's third positional argument.
        // Otherwise unittest's default of 7 places applies.
        if (places) {
            self.attr("assertAlmostEqual")(x[py::int_(0)], x[py::int_(1)], *places);
        } else {
            self.attr("assertAlmostEqual")(x[py::int_(0)], x[py::int_(1)]);
        }
    }
}

// Fills the two placeholders with 0.7. For example, kind "linear regression" gives "Search script
// was able to find linear regression models above 0.7 train and 0.7 test/oot_threshold".
py::object found_line(const char* kind) {
    return py::str((std::string("Search script was able to find ") + kind +
                    " models above {} train and {} test/oot_threshold").c_str())
        .attr("format")(0.7, 0.7);
}

// The parameters expected in the summary's params entry at key 0. Both random-forest checks share
// them, and assertDictEqual needs exactly these four keys and values.
py::dict random_forest_parameters() {
    py::dict d;
    d["random_state"] = 42;
    d["n_estimators"] = 162;
    d["min_samples_split"] = 24;
    d["max_depth"] = 15;
    return d;
}

// The classification and regression setUp bodies differ only in the loader name they pass to
// split_fixture.
void set_up_classification(py::object self) { split_fixture(self, "load_breast_cancer"); }
void set_up_regression(py::object self) { split_fixture(self, "load_boston"); }

void test_random_forest_classification(py::object self, py::object mock_print) {
    py::object summary_df = run_search(self, "search_random_forest_classification");
    // Gini values on the training rows, 25 of them, compared pairwise at the default precision.
    // The last nine are expected to be zero.
    compare_pairs(self, summary_df[py::str("train_gini")].attr("values").attr("tolist")(),
                  {0.9543834015195793, 0.9543834015195793, 0.914669783752192, 0.914669783752192, 0.914669783752192,
                   0.914669783752192, 0.914669783752192, 0.8324079485680886, 0.8393045002922266, 0.84354178842782,
                   0.8228521332554064, 0.8324079485680886, 0.9432495616598482, 0.9570426651081241,
                   0.9432495616598482, 0.8658094681472823, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
    // A Series is passed without .values here. Iterating it still yields its values in row order,
    // so zip pairs them the same way.
    compare_pairs(self, summary_df[py::str("test/oot_gini")],
                  {0.8989761934130998, 0.8989761934130998, 0.889108178117676, 0.889108178117676, 0.889108178117676,
                   0.889108178117676, 0.889108178117676, 0.8872579252497843, 0.8872579252497843,
                   0.8872579252497843, 0.8872579252497843, 0.8872579252497843, 0.8840508202787714,
                   0.8840508202787714, 0.869125447144443, 0.8326137905513755, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                   0.0, 0.0});
    self.attr("assertDictEqual")(summary_df[py::str("params")][py::int_(0)], random_forest_parameters());
    // assert_called_with looks only at the last call to the patched print. Earlier printed lines
    // do not affect this check.
    mock_print.attr("assert_called_with")(found_line("random forest"));
}

void test_logistic_regression(py::object self, py::object mock_print) {
    py::object summary_df = run_search(self, "search_logistic_regression_classification");
    // The final argument 1 compares at one decimal place. For example, 0.9370 against 0.93 differs
    // by 0.007, which rounds to 0.0 and passes.
    compare_pairs(self, summary_df[py::str("test/oot_gini")],
                  {0.9370914024916741, 0.9370914024916741, 0.9370914024916741, 0.9288269396817566,
                   0.9288269396817566, 0.9288269396817566, 0.9221660293573455, 0.9155051190329346,
                   0.9072406562230173, 0.900579745898606, 0.8872579252497843, 0.8872579252497843,
                   0.8872579252497843, 0.8872579252497843, 0.8872579252497843, 0.8872579252497843,
                   0.8872579252497843, 0.8872579252497843, 0.880597014925373, 0.8789934624398668,
                   0.8789934624398668, 0.8789934624398668, 0.8789934624398668, 0.8789934624398668,
                   0.8789934624398668},
                  1);
    py::dict expected;
    expected["solver"] = "lbfgs";
    expected["penalty"] = "none";
    // The C++ false becomes Python False in the dict, which is what assertDictEqual compares
    // against the params entry.
    expected["fit_intercept"] = false;
    expected["C"] = 2.154434690031882;
    self.attr("assertDictEqual")(summary_df[py::str("params")][py::int_(0)], expected);
    mock_print.attr("assert_called_with")(found_line("logistic regression"));
}

void test_random_forest_regression(py::object self, py::object mock_print) {
    py::object summary_df = run_search(self, "search_random_forest_regression");
    // The first sixteen train R² values are positive. The last nine are tiny negatives, compared
    // at the default seven places.
    compare_pairs(self, summary_df[py::str("train_r2")].attr("values").attr("tolist")(),
                  {0.9110634066322055, 0.9111360308425328, 0.8880315652299554, 0.8853167997349239,
                   0.8076962510870751, 0.72581797989224, 0.7245263680793497, 0.7245263680793497,
                   0.725116874966835, 0.7249042720329736, 0.6232280993543174, 0.606511042107037,
                   0.604652404105365, 0.6057549230277472, 0.6046204196419696, 0.5902147494786016,
                   -7.221805755852628e-06, -7.221805755852628e-06, -2.7917786531439504e-06, -1.403215263762192e-06,
                   -1.287909910496765e-06, -1.287909910496765e-06, -1.0521845050792678e-06,
                   -2.1538163830214785e-07, -1.969655316624852e-07});
    compare_pairs(self, summary_df[py::str("test/oot_r2")],
                  {0.8458348582352039, 0.8438121481285568, 0.8305693951578867, 0.8302948837895958,
                   0.7626569441902276, 0.6708043737443034, 0.6702913030818716, 0.6702913030818716,
                   0.6700099321688049, 0.669973299306179, 0.5805875058340886, 0.5625007289716317,
                   0.5608563007721278, 0.5608048795930276, 0.5599599194391351, 0.5513897245722796,
                   -0.02239503831502776, -0.02239503831502776, -0.022724575691420945, -0.022883078720566274,
                   -0.022899313354024953, -0.022899313354024953, -0.0229349624749835, -0.02311892870981258,
                   -0.02312558628057615});
    self.attr("assertDictEqual")(summary_df[py::str("params")][py::int_(0)], random_forest_parameters());
    mock_print.attr("assert_called_with")(found_line("random forest"));
}

void test_linear_regression(py::object self, py::object mock_print) {
    py::object summary_df = run_search(self, "search_linear_regression");
    // The linear search's summary is expected to have four rows of train R² here. The following
    // line checks the matching test values.
    compare_pairs(self, summary_df[py::str("train_r2")].attr("values").attr("tolist")(),
                  {0.7392344370995025, 0.7392344370995025, 0.716527470139233, 0.716527470139233});
    compare_pairs(self, summary_df[py::str("test/oot_r2")],
                  {0.7261570836552478, 0.7261570836552476, 0.6881037280185596, 0.6881037280185596});
    py::dict expected;
    expected["normalize"] = true;
    expected["fit_intercept"] = true;
    self.attr("assertDictEqual")(summary_df[py::str("params")][py::int_(0)], expected);
    mock_print.attr("assert_called_with")(found_line("linear regression"));
}

// ---------------------------------------------------------------- classes

py::object check_class(py::module_& m, const char* class_name,
                       std::initializer_list<std::pair<const char*, void (*)(py::object)>> checks) {
    // The class derives from the bound TestCase, and each body becomes a method under its given
    // name.
    py::object cls = make_class(m, class_name, {m.attr("TestCase")});
    for (const auto& [check, body] : checks) def_check(cls, check, body);
    // The class is set on the module so a unittest loader scanning the module's attributes finds
    // it.
    m.attr(class_name) = cls;
    return cls;
}

// A class of search checks: setUp (annotated as returning None) builds the
// split, and each check runs with builtins.print replaced by a mock, which
// unittest.mock.patch hands it after self.
using SearchCheck = void (*)(py::object, py::object);

py::object search_class(py::module_& m, const char* class_name, void (*set_up)(py::object),
                        std::initializer_list<std::pair<const char*, SearchCheck>> checks) {
    py::object cls = make_class(m, class_name, {m.attr("TestCase")});
    // setUp is attached like any check. The next lines give it the annotation dict {"return":
    // None}.
    def_check(cls, "setUp", set_up);
    py::dict annotations;
    annotations["return"] = py::none();
    cls.attr("setUp").attr("__annotations__") = annotations;
    for (const auto& [check, body] : checks) {
        // patch("builtins.print") wraps each body as a decorator, so during a check print is the
        // mock, passed as the positional argument that follows self.
        def_decorated_check(cls, check, global("patch")("builtins.print"), body, py::arg("self"), py::arg("mock_print"));
    }
    m.attr(class_name) = cls;
    return cls;
}

// `from package import submodule, ...`: importing the submodule binds it.
void bind_submodules(py::module_& m, const char* package, std::initializer_list<const char*> names) {
    // Imports "package.name" and binds the leaf module under its short name. For example,
    // sklearn.datasets becomes the module attribute datasets.
    for (const char* n : names) m.attr(n) = py::module_::import((std::string(package) + "." + n).c_str());
}

}  // namespace

// The checks reach every name bound below through global() when they run, so all bindings and
// constants are in place before any case executes.
QUORVIA_MODULE(m) {
    m.doc() =
        "Self-checks of code generation: the column typing, summaries, filters and encoders of prep_snippets, "
        "the gini index and the random-forest, logistic and linear searches against fixed values.";

    bind_module(m, "np", "numpy");
    bind_module(m, "pd", "pandas");
    bind_from(m, "unittest.mock", {"patch"});
    bind_from(m, "unittest", {"TestCase"});
    // datasets, model_selection and linear_model are used as modules by test_gini_index and the
    // data loaders.
    bind_submodules(m, "sklearn", {"datasets", "model_selection", "linear_model"});
    bind_from(m, "sklearn.datasets", {"load_boston", "load_breast_cancer"});
    bind_from(m, "sklearn.model_selection", {"train_test_split"});
    bind_from(m, "quorvia.code_generation.prep_snippets",
              {"find_columns_type", "numericals_summary", "categoricals_summary"});
    bind_from(m, "quorvia.code_generation.prep_snippets",
              {"skew_kurtosis_summary", "pearson_correlation_filter", "chi_square_filter", "vif_filter",
               "p_val_filter"});
    bind_from(m, "quorvia.code_generation.prep_snippets", {"standardize_encoder", "onehot_encoder", "robust_encoder"});
    bind_from(m, "quorvia.code_generation.metric_snippets", {"gini_index"});
    bind_from(m, "quorvia.code_generation.classifier_search",
              {"search_xgb_classification", "search_random_forest_classification",
               "search_logistic_regression_classification"});
    bind_from(m, "quorvia.code_generation.regressor_search",
              {"search_linear_regression", "search_xgb_regression", "search_random_forest_regression"});

    // Shared by attendance_frame and the chi-square check, so the column name and its expectation
    // always agree.
    m.attr("const_yes_no") = "Yes/No";
    // Used wherever an expected column list names "texture error".
    m.attr("const_texture_error") = "texture error";

    // Each plain class gets its checks in the order listed. These four are the summary checks.
    check_class(m, "TestSummary",
                {{"test_find_column_types", &test_find_column_types},
                 {"test_numericals_summary", &test_numericals_summary},
                 {"test_categorical_summary", &test_categorical_summary},
                 {"test_skew_kurtosis_summary", &test_skew_kurtosis_summary}});
    check_class(m, "TestFilters",
                {{"test_pearson_correlation_filter", &test_pearson_correlation_filter},
                 {"test_chi_square_filter", &test_chi_square_filter},
                 {"test_vif_filter", &test_vif_filter},
                 {"test_p_val_filter", &test_p_val_filter}});
    check_class(m, "TestEncoding",
                {{"test_standardize_encoder", &test_standardize_encoder},
                 {"test_onehot_encoder", &test_onehot_encoder},
                 {"test_robust_scaler", &test_robust_scaler}});
    check_class(m, "TestMetrics", {{"test_gini_index", &test_gini_index}});
    // Two classes each define a test_random_forest. Being separate classes with separate setUp
    // loaders, the names do not clash.
    search_class(m, "ClassificationSearchScripts", &set_up_classification,
                 {{"test_random_forest", &test_random_forest_classification},
                  {"test_logistic_regression", &test_logistic_regression}});
    search_class(m, "RegressionSearchTest", &set_up_regression,
                 {{"test_random_forest", &test_random_forest_regression},
                  {"test_linear_regression", &test_linear_regression}});
}
