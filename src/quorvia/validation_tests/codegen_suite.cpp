// Self-checks of code generation: the column typing, the summaries, the
// filters and the encoders of prep_snippets are run on scikit-learn's
// breast-cancer data and on a small attendance table, and their results are
// compared with fixed values. The classes derive from unittest.TestCase; run
// them with `python -m unittest quorvia.validation_tests.codegen_suite`.
//
// Every check builds its own frames and reaches the functions under test, the
// libraries and the constants through the module's namespace when it runs.
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/testcase.hpp"
#include "pyglue/unpack.hpp"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pyglue;

namespace {

// ---------------------------------------------------------------- helpers

// `a, b = value`.
std::pair<py::object, py::object> unpack2(py::handle value) {
    auto items = unpack(value, 2);
    return {items[0], items[1]};
}

py::list texts(std::initializer_list<const char*> items) {
    py::list out;
    for (const char* s : items) out.append(s);
    return out;
}

py::list floats(std::initializer_list<double> items) {
    py::list out;
    for (double v : items) out.append(v);
    return out;
}

py::list ints(std::initializer_list<long> items) {
    py::list out;
    for (long v : items) out.append(v);
    return out;
}

py::list repeated(const char* text, int times) {
    py::list out;
    for (int k = 0; k < times; ++k) out.append(text);
    return out;
}

py::object column_values(py::handle frame, const char* column) {
    return frame[py::str(column)].attr("values").attr("tolist")();
}

// ---------------------------------------------------------------- fixtures

// data = datasets.load_breast_cancer()
// df = pd.DataFrame(data["data"], columns=data.feature_names)
py::object breast_cancer_frame(py::object data) {
    return global("pd").attr("DataFrame")(data[py::str("data")], py::arg("columns") = data.attr("feature_names"));
}

py::object load_breast_cancer_data() { return global("datasets").attr("load_breast_cancer")(); }

// Twenty answers: "Yes" ten times then "No", beside "Present" five times then "Absent".
py::object attendance_frame() {
    py::object dummy_list = py::module_::import("builtins").attr("zip")(
        repeated("Yes", 10) + repeated("No", 10), repeated("Present", 5) + repeated("Absent", 15));
    py::list columns;
    columns.append(global("const_yes_no"));
    columns.append("Attendance");
    return global("pd").attr("DataFrame")(dummy_list, py::arg("columns") = columns);
}

// ---------------------------------------------------------------- TestSummary

void test_find_column_types(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    py::object categorical_columns = unpack2(global("find_columns_type")(df, 450)).first;
    self.attr("assertEqual")(categorical_columns, texts({"mean symmetry", "worst smoothness"}));
    categorical_columns = unpack2(global("find_columns_type")(df)).first;
    self.attr("assertEqual")(categorical_columns, py::list());
}

void test_numericals_summary(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    df = df[df.attr("columns")[py::slice(0, 5, 1)]];
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    py::object out_df = global("numericals_summary")(df, numerical_columns);
    const std::pair<const char*, py::list> expected[] = {
        {"count", floats({569.0, 569.0, 569.0, 569.0, 569.0})},
        {"mean", floats({14.127, 19.29, 91.969, 654.889, 0.096})},
        {"std", floats({3.524, 4.301, 24.299, 351.914, 0.014})},
        {"min", floats({6.981, 9.71, 43.79, 143.5, 0.053})},
        {"max", floats({28.11, 39.28, 188.5, 2501.0, 0.163})},
        {"missing_%", floats({0.0, 0.0, 0.0, 0.0, 0.0})},
        {"nuniques", ints({456, 479, 522, 539, 474})},
    };
    for (const auto& [column, values] : expected)
        self.attr("assertAlmostEqual")(column_values(out_df, column), values);
}

void test_categorical_summary(py::object self) {
    py::object df = attendance_frame();
    py::object categorical_columns = unpack2(global("find_columns_type")(df)).first;
    py::object out_df = global("categoricals_summary")(df, categorical_columns);
    const std::pair<const char*, py::list> expected[] = {
        {"nuniques", ints({2, 2})},
        {"count", ints({20, 20})},
        {"missing_%", floats({0.0, 0.0})},
    };
    for (const auto& [column, values] : expected)
        self.attr("assertAlmostEqual")(out_df[py::str(column)].attr("tolist")(), values);
}

void test_skew_kurtosis_summary(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    py::object out_df = global("skew_kurtosis_summary")(df, numerical_columns);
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
    auto [count_df, out_df] = unpack2(global("pearson_correlation_filter")(df, numerical_columns));
    self.attr("assertAlmostEqual")(column_values(count_df, "count_corr_cols"),
                                   ints({6, 1, 6, 7, 1, 5, 4, 9, 0, 0,  //
                                         2, 0, 2, 4, 0, 2, 1, 0, 0, 1,  //
                                         6, 1, 7, 7, 1, 4, 4, 6, 0, 1}));
    py::list surviving = texts({"mean symmetry", "mean fractal dimension"});
    surviving.append(global("const_texture_error"));
    for (const char* column : {"smoothness error", "concave points error", "symmetry error", "worst symmetry"})
        surviving.append(column);
    self.attr("assertEqual")(out_df.attr("columns").attr("values").attr("tolist")(), surviving);
}

void test_chi_square_filter(py::object self) {
    py::object df = attendance_frame();
    py::object categorical_columns = unpack2(global("find_columns_type")(df)).first;
    auto [count_df, out_df] = unpack2(global("chi_square_filter")(df, categorical_columns));
    self.attr("assertAlmostEqual")(column_values(count_df, "count_corr_cols"), ints({-1, -1}));
    py::list kept;
    kept.append(global("const_yes_no"));
    kept.append("Attendance");
    self.attr("assertEqual")(out_df.attr("columns").attr("values").attr("tolist")(), kept);
}

void test_vif_filter(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    auto [vif_values, out_df] = unpack2(global("vif_filter")(df, numerical_columns));
    py::list table_order = texts({"worst concavity", "concavity error"});
    table_order.append(global("const_texture_error"));
    table_order.append("area error");
    self.attr("assertEqual")(vif_values.attr("column").attr("values").attr("tolist")(), table_order);
    py::list frame_order;
    frame_order.append(global("const_texture_error"));
    for (const char* column : {"area error", "concavity error", "worst concavity"}) frame_order.append(column);
    self.attr("assertEqual")(out_df.attr("columns").attr("values").attr("tolist")(), frame_order);
}

void test_p_val_filter(py::object self) {
    py::object data = load_breast_cancer_data();
    py::object y = unpack2(global("datasets").attr("load_breast_cancer")(py::arg("return_X_y") = true)).second;
    py::object target = global("pd").attr("DataFrame")(y, py::arg("columns") = texts({"target"}));
    py::object df = breast_cancer_frame(data);
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    auto [p_val_summary, out_df] = unpack2(global("p_val_filter")(df, target, numerical_columns));
    py::object fails = eq(p_val_summary[py::str("Hypothesis")], py::str("Fail to Reject Null Hypothesis"));
    py::list variables = texts({"mean fractal dimension"});
    variables.append(global("const_texture_error"));
    variables.append("symmetry error");
    self.attr("assertEqual")(p_val_summary[fails].attr("Variables").attr("values").attr("tolist")(), variables);
    self.attr("assertEqual")(out_df.attr("shape")[py::int_(1)], 27);
}

// ---------------------------------------------------------------- TestEncoding

py::object rounded_std(py::handle frame, py::handle column) {
    return global("np").attr("round")(frame[column].attr("std")(), 2);
}

void test_standardize_encoder(py::object self) {
    py::object df = breast_cancer_frame(load_breast_cancer_data());
    py::object numerical_columns = unpack2(global("find_columns_type")(df)).second;
    py::object out_df = global("standardize_encoder")(df, numerical_columns);
    for (py::handle col : numerical_columns) {
        self.attr("assertAlmostEqual")(rounded_std(out_df, col), 1.0);
        self.attr("assertTrue")(ne(rounded_std(df, col), rounded_std(out_df, col)));
    }
}

void test_onehot_encoder(py::object self) {
    py::object df = global("pd").attr("DataFrame")();
    df[py::str("Gender")] = texts({"Male", "Female", "Others", "Male", "Male", "Female"});
    py::object categorical_columns = unpack2(global("find_columns_type")(df)).first;
    py::object out_df = global("onehot_encoder")(df, categorical_columns);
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
        py::object result = lt(py::int_(0), value);
        if (truth(result)) result = lt(value, py::int_(2));
        self.attr("assertTrue")(result);
        self.attr("assertTrue")(ne(rounded_std(df, col), rounded_std(out_df, col)));
    }
}

// ---------------------------------------------------------------- classes

py::object check_class(py::module_& m, const char* class_name,
                       std::initializer_list<std::pair<const char*, void (*)(py::object)>> checks) {
    py::object cls = make_class(m, class_name, {m.attr("TestCase")});
    for (const auto& [check, body] : checks) def_check(cls, check, body);
    m.attr(class_name) = cls;
    return cls;
}

// `from package import submodule, ...`: importing the submodule binds it.
void bind_submodules(py::module_& m, const char* package, std::initializer_list<const char*> names) {
    for (const char* n : names) m.attr(n) = py::module_::import((std::string(package) + "." + n).c_str());
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Self-checks of code generation: the column typing, summaries, filters and encoders of prep_snippets against fixed values.";

    bind_module(m, "np", "numpy");
    bind_module(m, "pd", "pandas");
    bind_from(m, "unittest.mock", {"patch"});
    bind_from(m, "unittest", {"TestCase"});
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

    m.attr("const_yes_no") = "Yes/No";
    m.attr("const_texture_error") = "texture error";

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
}
