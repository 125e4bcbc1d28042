// Randomised hyper-parameter searches for binary classifiers: XGBoost, a
// random forest and logistic regression, each ranked by the area under the
// ROC curve in the search and judged again by gini_index of the refitted
// candidates' predicted labels on both splits (the procedure in
// model_search.hpp). gini_index is the module's one import, looked up in the
// module's namespace when a search runs. Each function is also a snippet: its
// code text (classifier_search_texts.hpp) gives it its name and parameters and
// is what the cell writer places into notebooks.
#include "pyglue/code_texts.hpp"
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "quorvia/code_generation/classifier_search_texts.hpp"
#include "quorvia/code_generation/model_search.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {

py::dict xgb_arguments() {
    py::dict d;
    d["eval_metric"] = "logloss";
    d["use_label_encoder"] = false;
    d["seed"] = 42;
    return d;
}

py::dict logistic_lists(py::handle np) {
    py::dict d;
    d["solver"] = model_search::detail::items({py::str("newton-cg"), py::str("lbfgs"), py::str("sag"), py::str("saga")});
    d["penalty"] = model_search::detail::items({py::str("none"), py::str("l2")});
    d["C"] = pyglue::as_list(np.attr("geomspace")(1e-05, 1000.0, 10));
    d["fit_intercept"] = model_search::detail::items({py::bool_(true), py::bool_(false)});
    return d;
}

const model_search::Member kXgb{"xgboost", "XGBClassifier", true, true, true, "xgboost",
                                &xgb_arguments, &model_search::xgb_lists, kModule};
const model_search::Member kRandomForest{"sklearn.ensemble", "RandomForestClassifier", true, true, false,
                                         "random forest", &model_search::seeded_42,
                                         &model_search::random_forest_lists, kModule};
const model_search::Member kLogistic{"sklearn.linear_model", "LogisticRegression", true, true, false,
                                     "logistic regression", &model_search::seeded_42, &logistic_lists, kModule};

template <const model_search::Member& M>
py::object run(py::object X_train, py::object X_test, py::object y_train, py::object y_test,
               py::object train_gini_threshold, py::object oot_gini_threshold, py::object n_iter, py::object cv) {
    return model_search::search(M, X_train, X_test, y_train, y_test, train_gini_threshold, oot_gini_threshold,
                                n_iter, cv);
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Randomised hyper-parameter searches for binary classifiers: XGBoost, random forest, logistic regression.";
    bind_from(m, "quorvia.code_generation.metric_snippets", {"gini_index"});
    def_snippet(m, classifier_texts::kSearchXgbClassification, &run<kXgb>);
    def_snippet(m, classifier_texts::kSearchRandomForestClassification, &run<kRandomForest>);
    def_snippet(m, classifier_texts::kSearchLogisticRegressionClassification, &run<kLogistic>);
    model_search::bind_search_module(m);
}
