// The randomised model search shared by regressor_search and classifier_search.
//
// A search function runs scikit-learn's RandomizedSearchCV over its member's
// parameter lists on the training split, refits every sampled candidate on the
// whole training split and scores it on both splits, keeps the candidate with
// the highest test score above 0 (the earliest among equals), builds the summary
// frame of all candidates sorted on the test score, prints one closing line and
// returns (kept model or None, summary, the search's best_estimator_, the
// search). The members differ only in the values of a Member; each member's
// code text (regressor_search_texts.hpp, classifier_search_texts.hpp) is the
// same procedure in Python.
//
// Library imports are made when a search runs, so the modules load without
// the learning libraries. Nothing is caught: a library's error reaches the
// caller and ends the call.
#pragma once

#include "adapters/adapters.hpp"
#include "pyglue/pyglue.hpp"

#include <string>

namespace model_search {

namespace py = pybind11;

struct Member {
    const char* estimator_module;  // from estimator_module import estimator_class
    const char* estimator_class;
    bool classification;           // gini on labels and scoring "roc_auc", else r2
    bool imports_numpy;            // the member's body imports numpy (its lists need it)
    bool early_stopping;           // XGBoost: fits stop early against the test split
    const char* model_kind;        // the word of the closing lines: "random forest"
    // Constructor arguments of the search's estimator (not of the refitted candidates).
    py::dict (*fixed_arguments)();
    // A fresh mapping from parameter name to its list of values; np is numpy
    // (None for a member whose body does not import it).
    py::dict (*parameter_lists)(py::handle np);
    // The module of the member's function, whose namespace holds its worker start
    // (pyglue::def_worker_start) and, for classification, gini_index; both are
    // looked up when a search runs.
    const char* home;
};

// What every search module binds when it loads, besides its functions.
inline void bind_search_module(py::module_& m) { pyglue::def_worker_start(m); }

namespace detail {

// list(np.linspace(start, stop, num)), or with whole its dtype=int variant:
// a plain list of numpy scalars.
inline py::list linspace(py::handle np, double start, double stop, int num, bool whole = false) {
    if (!whole) return pyglue::as_list(np.attr("linspace")(start, stop, num));
    py::object as_int = py::module_::import("builtins").attr("int");
    return pyglue::as_list(np.attr("linspace")(start, stop, num, py::arg("dtype") = as_int));
}

inline py::list items(std::initializer_list<py::object> values) {
    py::list out;
    for (const auto& v : values) out.append(v);
    return out;
}

inline py::dict early_stopping_arguments(py::handle X_test, py::handle y_test) {
    py::dict kwargs;
    kwargs["early_stopping_rounds"] = 10;
    py::list eval_set;
    eval_set.append(py::make_tuple(X_test, y_test));
    kwargs["eval_set"] = eval_set;
    kwargs["verbose"] = 0;
    return kwargs;
}

}  // namespace detail

// The parameter lists the members share.
inline py::dict xgb_lists(py::handle np) {
    using detail::linspace;
    py::dict d;
    d["learning_rate"] = linspace(np, 0.01, 0.1, 10) + linspace(np, 0.1, 0.5, 5);
    d["n_estimators"] = linspace(np, 50, 500, 5, true) + linspace(np, 500, 1500, 10, true);
    d["subsample"] = linspace(np, 0.5, 1, 5) + detail::items({py::int_(1)});
    d["min_child_weight"] = linspace(np, 0, 1, 5) + linspace(np, 1, 200, 10) + linspace(np, 200, 600, 5);
    d["max_depth"] = detail::items({py::int_(3), py::int_(4), py::int_(5)});
    d["scale_pos_weight"] = detail::items({py::int_(1)}) + linspace(np, 0.5, 2, 5) + linspace(np, 2, 20, 3);
    d["random_state"] = detail::items({py::int_(42)});
    return d;
}

inline py::dict random_forest_lists(py::handle np) {
    using detail::linspace;
    py::dict d;
    d["n_estimators"] = linspace(np, 50, 500, 5, true) + linspace(np, 500, 1500, 10, true);
    d["min_samples_split"] =
        linspace(np, 0.1, 1, 5) + linspace(np, 2, 200, 10, true) + linspace(np, 200, 600, 5, true);
    d["max_depth"] = detail::items({py::none()}) + linspace(np, 1, 15, 5, true);
    d["random_state"] = detail::items({py::int_(42)});
    return d;
}

inline py::dict seeded_42() {
    py::dict d;
    d["random_state"] = 42;
    return d;
}

// The search itself, for one member and one call's arguments.
inline py::object search(const Member& member, py::object X_train, py::object X_test, py::object y_train,
                         py::object y_test, py::object train_threshold, py::object test_threshold,
                         py::object n_iter, py::object cv) {
    using namespace pyglue;
    const std::string score = member.classification ? "gini" : "r2";
    const std::string train_column = "train_" + score, test_column = "test/oot_" + score;

    // Imports, in the order of the member's code text.
    py::module_ numbers = py::module_::import("numbers");
    py::object estimator = from_import(member.estimator_module, member.estimator_class);
    py::object randomized_search = from_import("sklearn.model_selection", "RandomizedSearchCV");
    py::object r2_score = member.classification ? py::object() : from_import("sklearn.metrics", "r2_score");
    py::object np = member.imports_numpy ? py::object(py::module_::import("numpy")) : py::object(py::none());
    py::module_ pd = py::module_::import("pandas");
    py::object check_consistent_length = from_import("sklearn.utils", "check_consistent_length");

    // A target given as one column (of a frame, or an (n, 1) array) is read as
    // that column, as the estimators expect it.
    y_train = adapters::one_column(y_train);
    y_test = adapters::one_column(y_test);

    // Arguments that cannot lead to a result are refused before the search runs.
    const std::pair<std::string, py::object> thresholds[] = {{"train_" + score + "_threshold", train_threshold},
                                                             {"oot_" + score + "_threshold", test_threshold}};
    for (const auto& [name, threshold] : thresholds) {
        if (!py::isinstance(threshold, numbers.attr("Real"))) {
            raise(PyExc_TypeError, name + " must be a number, not " +
                                       py::str(py::type::handle_of(threshold).attr("__name__")).cast<std::string>());
        }
    }
    check_consistent_length(X_train, y_train);
    check_consistent_length(X_test, y_test);
    if (member.classification) {
        const std::pair<const char*, py::object> targets[] = {{"y_train", y_train}, {"y_test", y_test}};
        for (const auto& [name, y] : targets) {
            if (py::len(pd.attr("unique")(np.attr("ravel")(y))) < 2)
                raise(PyExc_ValueError, std::string(name) + " holds one class only: the search needs both classes");
        }
    }

    // The search over the member's lists, on the training split. The lists
    // hold settings the libraries now announce as going away (see the library
    // notices in pyglue), which the analyst cannot change: their notices are
    // quieted around the constructions and fits below, and in the worker
    // processes that run the search's cross-validation fits.
    py::dict fit_extra = member.early_stopping ? detail::early_stopping_arguments(X_test, y_test) : py::dict();
    py::object search = randomized_search(
        py::arg("estimator") = without_library_notices([&] { return estimator(**member.fixed_arguments()); }),
        py::arg("param_distributions") = member.parameter_lists(np), py::arg("random_state") = 42,
        py::arg("n_iter") = n_iter, py::arg("scoring") = member.classification ? "roc_auc" : "r2",
        py::arg("verbose") = 0, py::arg("cv") = cv, py::arg("n_jobs") = -1);
    without_library_notices_in_workers(member.home, [&] { search.attr("fit")(X_train, y_train, **fit_extra); });

    // Every sampled candidate again, fitted on the whole training split and
    // scored on both splits; kept: the highest test score above 0, the
    // earliest candidate among equals.
    py::object df_cv = pd.attr("DataFrame")(search.attr("cv_results_"));
    py::object candidates = df_cv[py::str("params")];
    const py::ssize_t rows = df_cv.attr("shape")[py::int_(0)].cast<py::ssize_t>();
    py::list pairs;
    py::object best_model_by_oot = py::none();
    py::object best_oot_score = py::int_(0);
    for (py::ssize_t i = 0; i < rows; ++i) {
        py::dict params = candidates[py::int_(i)];
        py::object model;
        without_library_notices([&] {
            model = estimator(**params);
            model.attr("fit")(X_train, y_train, **fit_extra);
        });
        py::object score_function = member.classification ? global(member.home, "gini_index") : r2_score;
        py::object train_score = score_function(y_train, model.attr("predict")(X_train));
        py::object test_score = score_function(y_test, model.attr("predict")(X_test));
        pairs.append(py::make_tuple(train_score, test_score));
        if (truth(gt(test_score, best_oot_score))) {
            best_model_by_oot = model;
            best_oot_score = test_score;
        }
    }

    // The summary: both scores, then every column of the search's results,
    // row by row; sorted on the test score, rows keeping their labels.
    py::list score_columns;
    score_columns.append(train_column);
    score_columns.append(test_column);
    py::object summary = pd.attr("DataFrame")(pairs, py::arg("columns") = score_columns);
    py::list result_columns = as_list(df_cv.attr("columns"));
    summary[result_columns] = df_cv[result_columns];
    summary = summary.attr("sort_values")(test_column, py::arg("ascending") = false);

    const bool found = truth(gt(summary[py::str(train_column)], train_threshold).attr("any")()) &&
                       truth(gt(summary[py::str(test_column)], test_threshold).attr("any")());
    const std::string kind = member.model_kind;
    if (found) {
        pyglue::print(pyglue::format(("Search script was able to find " + kind + " models above {} train and {} test/oot_threshold").c_str(),
                     train_threshold, test_threshold));
    } else {
        pyglue::print("No " + kind + " models were found that surpasses the given threshold");
    }
    return py::make_tuple(best_model_by_oot, summary, search.attr("best_estimator_"), search);
}

}  // namespace model_search
