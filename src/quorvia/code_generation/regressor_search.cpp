// Randomised hyper-parameter searches for regression models: an XGBoost
// regressor, a random forest and ordinary linear regression, each scored by
// r2 in the search and by r2_score of the refitted candidates on both splits
// (the procedure in model_search.hpp). Each function is also a snippet: its
// code text (regressor_search_texts.hpp), the same search in Python, gives it
// its name and parameters and is what the cell writer places into notebooks.
#include "pyglue/code_texts.hpp"
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "quorvia/code_generation/model_search.hpp"
#include "quorvia/code_generation/regressor_search_texts.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {

py::dict no_arguments() { return py::dict(); }

py::dict xgb_arguments() {
    py::dict d;
    d["eval_metric"] = "mae";
    d["use_label_encoder"] = false;
    d["seed"] = 42;
    return d;
}

py::dict linear_lists(py::handle) {
    py::dict d;
    d["fit_intercept"] = model_search::detail::items({py::bool_(true), py::bool_(false)});
    d["normalize"] = model_search::detail::items({py::bool_(true), py::bool_(false)});
    return d;
}

const model_search::Member kXgb{"xgboost", "XGBRegressor", false, true, true, "xgb",
                                &xgb_arguments, &model_search::xgb_lists, kModule};
const model_search::Member kRandomForest{"sklearn.ensemble", "RandomForestRegressor", false, true, false,
                                         "random forest", &model_search::seeded_42,
                                         &model_search::random_forest_lists, kModule};
const model_search::Member kLinear{"sklearn.linear_model", "LinearRegression", false, false, false,
                                   "linear regression", &no_arguments, &linear_lists, kModule};

template <const model_search::Member& M>
py::object run(py::object X_train, py::object X_test, py::object y_train, py::object y_test,
               py::object train_r2_threshold, py::object oot_r2_threshold, py::object n_iter, py::object cv) {
    return model_search::search(M, X_train, X_test, y_train, y_test, train_r2_threshold, oot_r2_threshold, n_iter,
                                cv);
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Randomised hyper-parameter searches for regression models: XGBoost, random forest, linear regression.";
    def_snippet(m, regressor_texts::kSearchXgbRegression, &run<kXgb>);
    def_snippet(m, regressor_texts::kSearchRandomForestRegression, &run<kRandomForest>);
    def_snippet(m, regressor_texts::kSearchLinearRegression, &run<kLinear>);
    model_search::bind_search_module(m);
}
