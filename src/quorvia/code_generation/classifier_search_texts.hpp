// Code texts of the classification searches.
//
// Each text is a self-contained Python definition of the function of the same
// name in classifier_search: every import inside its body, the same search, summary,
// closing line and results as the compiled function, and the same errors for
// bad input. The compiled function takes its name and parameters from its
// text (pyglue/code_texts.hpp). The notebook cell writer places these texts
// into cells; the package itself never runs them. Every text ends with a line
// break.
//
// Like the functions, the texts call gini_index by name without defining or
// importing it: the cell writer places the code text of gini_index ahead of
// them, so that their cells run on their own.
#pragma once

namespace classifier_texts {

// The search fits with early_stopping_rounds=10 and eval_set=[(X_test, y_test)], so the test split
// also steers early stopping, both in the search and in each refit. Each refit builds
// XGBClassifier from the sampled params alone. gini_index receives predicted labels, not
// probabilities, so each score reduces to TPR - FPR; for example, TPR 0.8 and FPR 0.1 give 0.7.
// best_model_by_oot stays None when no test gini exceeds 0. The success message needs one row
// whose train gini is strictly above its threshold and one row, possibly another, whose test gini
// is strictly above its own.
inline constexpr const char* kSearchXgbClassification = R"py(def search_xgb_classification(X_train, X_test, y_train, y_test, train_gini_threshold=0.7, oot_gini_threshold=0.7, n_iter=25, cv=5):
    import numbers

    from xgboost import XGBClassifier
    from sklearn.model_selection import RandomizedSearchCV
    import numpy as np
    import pandas as pd
    from sklearn.utils import check_consistent_length

    # a target given as one column of a frame is read as that column
    y_train, y_test = [y.iloc[:, 0] if isinstance(y, pd.DataFrame) and y.shape[1] == 1 else y for y in (y_train, y_test)]
    for name, threshold in (("train_gini_threshold", train_gini_threshold), ("oot_gini_threshold", oot_gini_threshold)):
        if not isinstance(threshold, numbers.Real):
            raise TypeError("{} must be a number, not {}".format(name, type(threshold).__name__))
    check_consistent_length(X_train, y_train)
    check_consistent_length(X_test, y_test)
    for name, y in (("y_train", y_train), ("y_test", y_test)):
        if len(pd.unique(np.ravel(y))) < 2:
            raise ValueError("{} holds one class only: the search needs both classes".format(name))

    parameter_lists = {
        "learning_rate": list(np.linspace(0.01, 0.1, 10)) + list(np.linspace(0.1, 0.5, 5)),
        "n_estimators": list(np.linspace(50, 500, 5, dtype=int)) + list(np.linspace(500, 1500, 10, dtype=int)),
        "subsample": list(np.linspace(0.5, 1, 5)) + [1],
        "min_child_weight": list(np.linspace(0, 1, 5)) + list(np.linspace(1, 200, 10)) + list(np.linspace(200, 600, 5)),
        "max_depth": [3, 4, 5],
        "scale_pos_weight": [1] + list(np.linspace(0.5, 2, 5)) + list(np.linspace(2, 20, 3)),
        "random_state": [42],
    }
    search = RandomizedSearchCV(
        estimator=XGBClassifier(eval_metric="logloss", use_label_encoder=False, seed=42),
        param_distributions=parameter_lists,
        random_state=42,
        n_iter=n_iter,
        scoring="roc_auc",
        verbose=0,
        cv=cv,
        n_jobs=-1,
    )
    search.fit(X_train, y_train, early_stopping_rounds=10, eval_set=[(X_test, y_test)], verbose=0)

    # Every sampled candidate again, fitted on the whole training split and scored on both splits
    df_cv = pd.DataFrame(search.cv_results_)
    train_scores = []
    test_scores = []
    best_model_by_oot = None
    best_oot_score = 0
    for i in range(df_cv.shape[0]):
        model = XGBClassifier(**df_cv["params"][i])
        model.fit(X_train, y_train, early_stopping_rounds=10, eval_set=[(X_test, y_test)], verbose=0)
        train_score = gini_index(y_train, model.predict(X_train))
        test_score = gini_index(y_test, model.predict(X_test))
        train_scores.append(train_score)
        test_scores.append(test_score)
        # kept: the highest test/oot score above 0, the earliest candidate among equals
        if test_score > best_oot_score:
            best_model_by_oot = model
            best_oot_score = test_score

    summary_dataframe = pd.DataFrame(list(zip(train_scores, test_scores)), columns=["train_gini", "test/oot_gini"])
    summary_dataframe[list(df_cv.columns)] = df_cv[list(df_cv.columns)]
    summary_dataframe = summary_dataframe.sort_values("test/oot_gini", ascending=False)
    train_passes = (summary_dataframe["train_gini"] > train_gini_threshold).any()
    if train_passes and (summary_dataframe["test/oot_gini"] > oot_gini_threshold).any():
        print(
            "Search script was able to find xgboost models above {} train and {} test/oot_threshold".format(
                train_gini_threshold, oot_gini_threshold
            )
        )
    else:
        print("No xgboost models were found that surpasses the given threshold")
    return best_model_by_oot, summary_dataframe, search.best_estimator_, search
)py";

// The random forest is searched and refitted without extra fit arguments, so the test split plays
// no part until scoring. min_samples_split mixes five fractions from 0.1 to 1 with integer counts
// from 2 to 600. max_depth offers None (unlimited) as well as five depths. As a worked example,
// np.linspace(50, 500, 5, dtype=int) gives 50, 162, 275, 387 and 500, the int cast dropping the
// fraction. In the summary, the train and test gini columns come first, followed by every
// cv_results_ column, with rows sorted by test gini in descending order.
inline constexpr const char* kSearchRandomForestClassification = R"py(def search_random_forest_classification(X_train, X_test, y_train, y_test, train_gini_threshold=0.7, oot_gini_threshold=0.7, n_iter=25, cv=5):
    import numbers

    from sklearn.ensemble import RandomForestClassifier
    from sklearn.model_selection import RandomizedSearchCV
    import numpy as np
    import pandas as pd
    from sklearn.utils import check_consistent_length

    # a target given as one column of a frame is read as that column
    y_train, y_test = [y.iloc[:, 0] if isinstance(y, pd.DataFrame) and y.shape[1] == 1 else y for y in (y_train, y_test)]
    for name, threshold in (("train_gini_threshold", train_gini_threshold), ("oot_gini_threshold", oot_gini_threshold)):
        if not isinstance(threshold, numbers.Real):
            raise TypeError("{} must be a number, not {}".format(name, type(threshold).__name__))
    check_consistent_length(X_train, y_train)
    check_consistent_length(X_test, y_test)
    for name, y in (("y_train", y_train), ("y_test", y_test)):
        if len(pd.unique(np.ravel(y))) < 2:
            raise ValueError("{} holds one class only: the search needs both classes".format(name))

    parameter_lists = {
        "n_estimators": list(np.linspace(50, 500, 5, dtype=int)) + list(np.linspace(500, 1500, 10, dtype=int)),
        "min_samples_split": list(np.linspace(0.1, 1, 5))
        + list(np.linspace(2, 200, 10, dtype=int))
        + list(np.linspace(200, 600, 5, dtype=int)),
        "max_depth": [None] + list(np.linspace(1, 15, 5, dtype=int)),
        "random_state": [42],
    }
    search = RandomizedSearchCV(
        estimator=RandomForestClassifier(random_state=42),
        param_distributions=parameter_lists,
        random_state=42,
        n_iter=n_iter,
        scoring="roc_auc",
        verbose=0,
        cv=cv,
        n_jobs=-1,
    )
    search.fit(X_train, y_train)

    # Every sampled candidate again, fitted on the whole training split and scored on both splits
    df_cv = pd.DataFrame(search.cv_results_)
    train_scores = []
    test_scores = []
    best_model_by_oot = None
    best_oot_score = 0
    for i in range(df_cv.shape[0]):
        model = RandomForestClassifier(**df_cv["params"][i])
        model.fit(X_train, y_train)
        train_score = gini_index(y_train, model.predict(X_train))
        test_score = gini_index(y_test, model.predict(X_test))
        train_scores.append(train_score)
        test_scores.append(test_score)
        # kept: the highest test/oot score above 0, the earliest candidate among equals
        if test_score > best_oot_score:
            best_model_by_oot = model
            best_oot_score = test_score

    summary_dataframe = pd.DataFrame(list(zip(train_scores, test_scores)), columns=["train_gini", "test/oot_gini"])
    summary_dataframe[list(df_cv.columns)] = df_cv[list(df_cv.columns)]
    summary_dataframe = summary_dataframe.sort_values("test/oot_gini", ascending=False)
    train_passes = (summary_dataframe["train_gini"] > train_gini_threshold).any()
    if train_passes and (summary_dataframe["test/oot_gini"] > oot_gini_threshold).any():
        print(
            "Search script was able to find random forest models above {} train and {} test/oot_threshold".format(
                train_gini_threshold, oot_gini_threshold
            )
        )
    else:
        print("No random forest models were found that surpasses the given threshold")
    return best_model_by_oot, summary_dataframe, search.best_estimator_, search
)py";

// The lists give 4 solvers × 2 penalties × 10 C values × 2 intercept choices, 160 combinations. C
// runs geometrically from 1e-05 to 1000, each value about 7.7 times the one before. The default
// n_iter=25 therefore samples a fraction of the grid with scoring by ROC AUC under
// cross-validation, while the refit loop ranks candidates by gini_index of predicted labels on the
// test split. A ValueError for one class in y_train or y_test is raised before any fitting, for
// example when y_test holds only 0s.
inline constexpr const char* kSearchLogisticRegressionClassification = R"py(def search_logistic_regression_classification(X_train, X_test, y_train, y_test, train_gini_threshold=0.7, oot_gini_threshold=0.7, n_iter=25, cv=5):
    import numbers

    from sklearn.linear_model import LogisticRegression
    from sklearn.model_selection import RandomizedSearchCV
    import numpy as np
    import pandas as pd
    from sklearn.utils import check_consistent_length

    # a target given as one column of a frame is read as that column
    y_train, y_test = [y.iloc[:, 0] if isinstance(y, pd.DataFrame) and y.shape[1] == 1 else y for y in (y_train, y_test)]
    for name, threshold in (("train_gini_threshold", train_gini_threshold), ("oot_gini_threshold", oot_gini_threshold)):
        if not isinstance(threshold, numbers.Real):
            raise TypeError("{} must be a number, not {}".format(name, type(threshold).__name__))
    check_consistent_length(X_train, y_train)
    check_consistent_length(X_test, y_test)
    for name, y in (("y_train", y_train), ("y_test", y_test)):
        if len(pd.unique(np.ravel(y))) < 2:
            raise ValueError("{} holds one class only: the search needs both classes".format(name))

    parameter_lists = {
        "solver": ["newton-cg", "lbfgs", "sag", "saga"],
        "penalty": ["none", "l2"],
        "C": list(np.geomspace(1e-05, 1000.0, 10)),
        "fit_intercept": [True, False],
    }
    search = RandomizedSearchCV(
        estimator=LogisticRegression(random_state=42),
        param_distributions=parameter_lists,
        random_state=42,
        n_iter=n_iter,
        scoring="roc_auc",
        verbose=0,
        cv=cv,
        n_jobs=-1,
    )
    search.fit(X_train, y_train)

    # Every sampled candidate again, fitted on the whole training split and scored on both splits
    df_cv = pd.DataFrame(search.cv_results_)
    train_scores = []
    test_scores = []
    best_model_by_oot = None
    best_oot_score = 0
    for i in range(df_cv.shape[0]):
        model = LogisticRegression(**df_cv["params"][i])
        model.fit(X_train, y_train)
        train_score = gini_index(y_train, model.predict(X_train))
        test_score = gini_index(y_test, model.predict(X_test))
        train_scores.append(train_score)
        test_scores.append(test_score)
        # kept: the highest test/oot score above 0, the earliest candidate among equals
        if test_score > best_oot_score:
            best_model_by_oot = model
            best_oot_score = test_score

    summary_dataframe = pd.DataFrame(list(zip(train_scores, test_scores)), columns=["train_gini", "test/oot_gini"])
    summary_dataframe[list(df_cv.columns)] = df_cv[list(df_cv.columns)]
    summary_dataframe = summary_dataframe.sort_values("test/oot_gini", ascending=False)
    train_passes = (summary_dataframe["train_gini"] > train_gini_threshold).any()
    if train_passes and (summary_dataframe["test/oot_gini"] > oot_gini_threshold).any():
        print(
            "Search script was able to find logistic regression models above {} train and {} test/oot_threshold".format(
                train_gini_threshold, oot_gini_threshold
            )
        )
    else:
        print("No logistic regression models were found that surpasses the given threshold")
    return best_model_by_oot, summary_dataframe, search.best_estimator_, search
)py";

}  // namespace classifier_texts
