// Code texts of the regression searches.
//
// Each text is a self-contained Python definition of the function of the same
// name in regressor_search: every import inside its body, the same search, summary,
// closing line and results as the compiled function, and the same errors for
// bad input. The compiled function takes its name and parameters from its
// text (pyglue/code_texts.hpp). The notebook cell writer places these texts
// into cells; the package itself never runs them. Every text ends with a line
// break.
#pragma once

namespace regressor_texts {

// Python text of the XGBoost search, run as it stands in a notebook. A single-column target frame
// becomes its column. Each threshold must be a real number or TypeError is raised, and
// check_consistent_length stops row counts that differ. Both the search and every refit stop early
// after 10 rounds without gain on the test split. Repeated list values, such as 0.1 and 500 and 1
// at the seams of two linspace ranges, are drawn more often. best_oot_score starts at 0, so if
// every test r2 is at most 0 the first result is None. The first summary line needs only some row
// above each threshold, not one row above both.
inline constexpr const char* kSearchXgbRegression = R"py(def search_xgb_regression(X_train, X_test, y_train, y_test, train_r2_threshold=0.7, oot_r2_threshold=0.7, n_iter=25, cv=5):
    import numbers

    from xgboost import XGBRegressor
    from sklearn.model_selection import RandomizedSearchCV
    from sklearn.metrics import r2_score
    import numpy as np
    import pandas as pd
    from sklearn.utils import check_consistent_length

    # a target given as one column of a frame is read as that column
    y_train, y_test = [y.iloc[:, 0] if isinstance(y, pd.DataFrame) and y.shape[1] == 1 else y for y in (y_train, y_test)]
    for name, threshold in (("train_r2_threshold", train_r2_threshold), ("oot_r2_threshold", oot_r2_threshold)):
        if not isinstance(threshold, numbers.Real):
            raise TypeError("{} must be a number, not {}".format(name, type(threshold).__name__))
    check_consistent_length(X_train, y_train)
    check_consistent_length(X_test, y_test)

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
        estimator=XGBRegressor(eval_metric="mae", use_label_encoder=False, seed=42),
        param_distributions=parameter_lists,
        random_state=42,
        n_iter=n_iter,
        scoring="r2",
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
        model = XGBRegressor(**df_cv["params"][i])
        model.fit(X_train, y_train, early_stopping_rounds=10, eval_set=[(X_test, y_test)], verbose=0)
        train_score = r2_score(y_train, model.predict(X_train))
        test_score = r2_score(y_test, model.predict(X_test))
        train_scores.append(train_score)
        test_scores.append(test_score)
        # kept: the highest test/oot score above 0, the earliest candidate among equals
        if test_score > best_oot_score:
            best_model_by_oot = model
            best_oot_score = test_score

    summary_dataframe = pd.DataFrame(list(zip(train_scores, test_scores)), columns=["train_r2", "test/oot_r2"])
    summary_dataframe[list(df_cv.columns)] = df_cv[list(df_cv.columns)]
    summary_dataframe = summary_dataframe.sort_values("test/oot_r2", ascending=False)
    train_passes = (summary_dataframe["train_r2"] > train_r2_threshold).any()
    if train_passes and (summary_dataframe["test/oot_r2"] > oot_r2_threshold).any():
        print(
            "Search script was able to find xgb models above {} train and {} test/oot_threshold".format(
                train_r2_threshold, oot_r2_threshold
            )
        )
    else:
        print("No xgb models were found that surpasses the given threshold")
    return best_model_by_oot, summary_dataframe, search.best_estimator_, search
)py";

// Python text of the random-forest search, with the same input checks, refit loop, summary and
// four results as the XGBoost text, but with no early stopping and no eval_set. min_samples_split
// mixes fractions from 0.1 to 1 with whole counts from 2 to 600, and 200 appears twice. For
// example, linspace(1, 15, 5, dtype=int) gives max_depth values 1, 4, 8, 11 and 15 beside None,
// and linspace(50, 500, 5, dtype=int) gives n_estimators 50, 162, 275, 387 and 500. Each refit is
// built from the sampled params only; random_state 42 among them keeps it repeatable.
inline constexpr const char* kSearchRandomForestRegression = R"py(def search_random_forest_regression(X_train, X_test, y_train, y_test, train_r2_threshold=0.7, oot_r2_threshold=0.7, n_iter=25, cv=5):
    import numbers

    from sklearn.ensemble import RandomForestRegressor
    from sklearn.model_selection import RandomizedSearchCV
    from sklearn.metrics import r2_score
    import numpy as np
    import pandas as pd
    from sklearn.utils import check_consistent_length

    # a target given as one column of a frame is read as that column
    y_train, y_test = [y.iloc[:, 0] if isinstance(y, pd.DataFrame) and y.shape[1] == 1 else y for y in (y_train, y_test)]
    for name, threshold in (("train_r2_threshold", train_r2_threshold), ("oot_r2_threshold", oot_r2_threshold)):
        if not isinstance(threshold, numbers.Real):
            raise TypeError("{} must be a number, not {}".format(name, type(threshold).__name__))
    check_consistent_length(X_train, y_train)
    check_consistent_length(X_test, y_test)

    parameter_lists = {
        "n_estimators": list(np.linspace(50, 500, 5, dtype=int)) + list(np.linspace(500, 1500, 10, dtype=int)),
        "min_samples_split": list(np.linspace(0.1, 1, 5))
        + list(np.linspace(2, 200, 10, dtype=int))
        + list(np.linspace(200, 600, 5, dtype=int)),
        "max_depth": [None] + list(np.linspace(1, 15, 5, dtype=int)),
        "random_state": [42],
    }
    search = RandomizedSearchCV(
        estimator=RandomForestRegressor(random_state=42),
        param_distributions=parameter_lists,
        random_state=42,
        n_iter=n_iter,
        scoring="r2",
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
        model = RandomForestRegressor(**df_cv["params"][i])
        model.fit(X_train, y_train)
        train_score = r2_score(y_train, model.predict(X_train))
        test_score = r2_score(y_test, model.predict(X_test))
        train_scores.append(train_score)
        test_scores.append(test_score)
        # kept: the highest test/oot score above 0, the earliest candidate among equals
        if test_score > best_oot_score:
            best_model_by_oot = model
            best_oot_score = test_score

    summary_dataframe = pd.DataFrame(list(zip(train_scores, test_scores)), columns=["train_r2", "test/oot_r2"])
    summary_dataframe[list(df_cv.columns)] = df_cv[list(df_cv.columns)]
    summary_dataframe = summary_dataframe.sort_values("test/oot_r2", ascending=False)
    train_passes = (summary_dataframe["train_r2"] > train_r2_threshold).any()
    if train_passes and (summary_dataframe["test/oot_r2"] > oot_r2_threshold).any():
        print(
            "Search script was able to find random forest models above {} train and {} test/oot_threshold".format(
                train_r2_threshold, oot_r2_threshold
            )
        )
    else:
        print("No random forest models were found that surpasses the given threshold")
    return best_model_by_oot, summary_dataframe, search.best_estimator_, search
)py";

// Python text of the linear-regression search, with the same checks, refit loop, summary and
// results as the other two texts. Every parameter here is a list, so RandomizedSearchCV samples
// the grid without replacement. The grid holds 2 × 2 = 4 settings, so the default n_iter of 25
// gives only 4 candidates, and df_cv and the summary have 4 rows. Where the fitted settings score
// the same on the test split, the strict > keeps the earlier candidate as best_model_by_oot. The
// text imports no numpy, since no parameter list here uses linspace.
inline constexpr const char* kSearchLinearRegression = R"py(def search_linear_regression(X_train, X_test, y_train, y_test, train_r2_threshold=0.7, oot_r2_threshold=0.7, n_iter=25, cv=5):
    import numbers

    from sklearn.linear_model import LinearRegression
    from sklearn.model_selection import RandomizedSearchCV
    from sklearn.metrics import r2_score
    import pandas as pd
    from sklearn.utils import check_consistent_length

    # a target given as one column of a frame is read as that column
    y_train, y_test = [y.iloc[:, 0] if isinstance(y, pd.DataFrame) and y.shape[1] == 1 else y for y in (y_train, y_test)]
    for name, threshold in (("train_r2_threshold", train_r2_threshold), ("oot_r2_threshold", oot_r2_threshold)):
        if not isinstance(threshold, numbers.Real):
            raise TypeError("{} must be a number, not {}".format(name, type(threshold).__name__))
    check_consistent_length(X_train, y_train)
    check_consistent_length(X_test, y_test)

    parameter_lists = {
        "fit_intercept": [True, False],
        "normalize": [True, False],
    }
    search = RandomizedSearchCV(
        estimator=LinearRegression(),
        param_distributions=parameter_lists,
        random_state=42,
        n_iter=n_iter,
        scoring="r2",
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
        model = LinearRegression(**df_cv["params"][i])
        model.fit(X_train, y_train)
        train_score = r2_score(y_train, model.predict(X_train))
        test_score = r2_score(y_test, model.predict(X_test))
        train_scores.append(train_score)
        test_scores.append(test_score)
        # kept: the highest test/oot score above 0, the earliest candidate among equals
        if test_score > best_oot_score:
            best_model_by_oot = model
            best_oot_score = test_score

    summary_dataframe = pd.DataFrame(list(zip(train_scores, test_scores)), columns=["train_r2", "test/oot_r2"])
    summary_dataframe[list(df_cv.columns)] = df_cv[list(df_cv.columns)]
    summary_dataframe = summary_dataframe.sort_values("test/oot_r2", ascending=False)
    train_passes = (summary_dataframe["train_r2"] > train_r2_threshold).any()
    if train_passes and (summary_dataframe["test/oot_r2"] > oot_r2_threshold).any():
        print(
            "Search script was able to find linear regression models above {} train and {} test/oot_threshold".format(
                train_r2_threshold, oot_r2_threshold
            )
        )
    else:
        print("No linear regression models were found that surpasses the given threshold")
    return best_model_by_oot, summary_dataframe, search.best_estimator_, search
)py";

}  // namespace regressor_texts
