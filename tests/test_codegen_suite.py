"""The code-generation self-check suite.

Importing its check classes lets pytest collect and run the shipped checks.
The tests below check the suite itself: its module namespace, its failure to
load when a function under test is missing, and that each check fails when
the function it pins down is replaced by a plausible faulty one.
"""
import os
import subprocess
import sys
import textwrap
import unittest
import unittest.mock
import warnings

import numpy as np
import pandas as pd
import pytest
import sklearn
from inflation_support import statsmodels_factors
import sklearn.datasets
import sklearn.linear_model
import sklearn.model_selection

import quorvia.code_generation.classifier_search as classifier_search
import quorvia.code_generation.metric_snippets as metric_snippets
import quorvia.code_generation.prep_snippets as prep
import quorvia.code_generation.regressor_search as regressor_search
import quorvia.validation_tests.codegen_suite as suite
from quorvia.validation_tests.codegen_suite import (  # noqa: F401 - collected by pytest
    ClassificationSearchScripts,
    RegressionSearchTest,
    TestEncoding,
    TestFilters,
    TestMetrics,
    TestSummary,
)

pytestmark = pytest.mark.reference

# Where the imported package lives (an installed tree or a development tree).
SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(prep.__file__))))


def test_module_namespace_holds_what_the_suite_imports():
    assert suite.np is np and suite.pd is pd
    assert suite.patch is unittest.mock.patch and suite.TestCase is unittest.TestCase
    assert suite.datasets is sklearn.datasets
    assert suite.model_selection is sklearn.model_selection and suite.linear_model is sklearn.linear_model
    assert suite.load_breast_cancer is sklearn.datasets.load_breast_cancer
    assert suite.load_boston is sklearn.datasets.load_boston
    assert suite.train_test_split is sklearn.model_selection.train_test_split
    for name in [
        "find_columns_type", "numericals_summary", "categoricals_summary", "skew_kurtosis_summary",
        "pearson_correlation_filter", "chi_square_filter", "vif_filter", "p_val_filter",
        "standardize_encoder", "onehot_encoder", "robust_encoder",
    ]:
        assert getattr(suite, name) is getattr(prep, name)
    assert suite.gini_index is metric_snippets.gini_index is classifier_search.gini_index
    assert suite.search_xgb_classification is classifier_search.search_xgb_classification
    assert suite.search_xgb_regression is regressor_search.search_xgb_regression
    for name in ["search_random_forest_classification", "search_logistic_regression_classification"]:
        assert getattr(suite, name) is getattr(classifier_search, name)
    for name in ["search_linear_regression", "search_random_forest_regression"]:
        assert getattr(suite, name) is getattr(regressor_search, name)
    assert (suite.const_yes_no, suite.const_texture_error) == ("Yes/No", "texture error")
    classes = (TestSummary, TestFilters, TestEncoding, TestMetrics, ClassificationSearchScripts, RegressionSearchTest)
    for cls in classes:
        assert cls.__bases__ == (unittest.TestCase,) and cls.__module__ == suite.__name__
    assert [name for name in vars(suite) if name in {cls.__name__ for cls in classes}] == [c.__name__ for c in classes]
    for cls in (ClassificationSearchScripts, RegressionSearchTest):
        assert cls.setUp.__annotations__ == {"return": None}


def test_the_unittest_runner_finds_every_check():
    loaded = unittest.defaultTestLoader.loadTestsFromModule(suite)
    names = sorted(test.id().split(".", 3)[-1] for group in loaded for test in group)
    assert names == sorted(
        [
            "TestSummary.test_find_column_types", "TestSummary.test_numericals_summary",
            "TestSummary.test_categorical_summary", "TestSummary.test_skew_kurtosis_summary",
            "TestFilters.test_pearson_correlation_filter", "TestFilters.test_chi_square_filter",
            "TestFilters.test_vif_filter", "TestFilters.test_p_val_filter",
            "TestEncoding.test_standardize_encoder", "TestEncoding.test_onehot_encoder",
            "TestEncoding.test_robust_scaler", "TestMetrics.test_gini_index",
            "ClassificationSearchScripts.test_random_forest", "ClassificationSearchScripts.test_logistic_regression",
            "RegressionSearchTest.test_random_forest", "RegressionSearchTest.test_linear_regression",
        ]
    )


def test_loading_fails_when_a_search_function_is_missing():
    # the suite imports the XGBoost searches although no check calls them
    script = textwrap.dedent(
        """
        import sys, types
        import quorvia.code_generation.metric_snippets
        fake = types.ModuleType("quorvia.code_generation.classifier_search")
        fake.search_random_forest_classification = fake.search_logistic_regression_classification = print
        sys.modules[fake.__name__] = fake
        try:
            import quorvia.validation_tests.codegen_suite
        except ImportError as error:
            print(type(error).__name__, error)
        else:
            print("loaded")
        """
    )
    env = dict(os.environ, PYTHONPATH=SRC)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    assert "search_xgb_classification" in out.stdout and "loaded" not in out.stdout, out.stdout + out.stderr


# ---------------------------------------------------------------- the checks catch faults


def scaled_in_place(df, columns):
    df[columns] = (df[columns] - df[columns].mean()) / df[columns].std(ddof=0)
    return df


def keeping_the_source_column(df, columns):
    return pd.concat([df[columns], prep.onehot_encoder(df, columns)], axis=1)


def counting_itself(df, columns):
    counts, out = prep.pearson_correlation_filter(df, columns)
    return counts.assign(count_corr_cols=counts["count_corr_cols"] + 1), out


def clamped_at_zero(df, columns):
    counts, out = prep.chi_square_filter(df, columns)
    return counts.assign(count_corr_cols=counts["count_corr_cols"].clip(lower=0)), out


def table_in_column_order(df, columns):
    table, out = prep.vif_filter(df, columns)
    return table.sort_index(), out


def refusing_a_frame_target(df, target, columns):
    if isinstance(target, pd.DataFrame):
        raise ValueError("target must be a series")
    return prep.p_val_filter(df, target, columns)


def ascending_skew(df, columns):
    return prep.skew_kurtosis_summary(df, columns).iloc[::-1]


def population_std(df, columns):
    out = prep.numericals_summary(df, columns)
    return out.assign(std=(out["std"] * np.sqrt((len(df) - 1) / len(df))).round(3))


def counting_missing_too(df, columns):
    return prep.categoricals_summary(df, columns).assign(count=len(df) + 1)


def lists_swapped(df, threshold=None):
    categorical, numerical = prep.find_columns_type(df, threshold)
    return numerical, categorical


def robust_times_three(df, columns):
    out = prep.robust_encoder(df, columns)
    out[columns] = out[columns] * 3
    return out


@pytest.mark.parametrize(
    "check, function, faulty",
    [
        (TestSummary("test_find_column_types"), "find_columns_type", lists_swapped),
        (TestSummary("test_numericals_summary"), "numericals_summary", population_std),
        (TestSummary("test_categorical_summary"), "categoricals_summary", counting_missing_too),
        (TestSummary("test_skew_kurtosis_summary"), "skew_kurtosis_summary", ascending_skew),
        (TestFilters("test_pearson_correlation_filter"), "pearson_correlation_filter", counting_itself),
        (TestFilters("test_chi_square_filter"), "chi_square_filter", clamped_at_zero),
        (TestFilters("test_vif_filter"), "vif_filter", table_in_column_order),
        (TestFilters("test_p_val_filter"), "p_val_filter", refusing_a_frame_target),
        (TestEncoding("test_standardize_encoder"), "standardize_encoder", scaled_in_place),
        (TestEncoding("test_robust_scaler"), "robust_encoder", robust_times_three),
        (TestEncoding("test_onehot_encoder"), "onehot_encoder", keeping_the_source_column),
    ],
    ids=lambda value: getattr(value, "__name__", None) if callable(value) else None,
)
def test_each_check_fails_on_a_faulty_function(monkeypatch, check, function, faulty):
    result = unittest.TestResult()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        check.run(result)
        assert result.wasSuccessful(), result.errors + result.failures
        monkeypatch.setattr(suite, function, faulty)  # looked up when the check runs
        result = unittest.TestResult()
        check.run(result)
    assert not result.wasSuccessful()


def statsmodels_vif_filter(dataframe, columns, vif_threshold=5):
    """The filter made of statsmodels' factors with an intercept: the first
    column of the largest factor leaves while that factor is above the
    threshold."""
    active = list(columns)
    while True:
        factors = statsmodels_factors(dataframe[active])
        largest = int(np.nanargmax(factors))
        if factors[largest] <= vif_threshold:
            break
        active.pop(largest)
    table = pd.DataFrame({"column": active, "vif": statsmodels_factors(dataframe[active])})
    table.sort_values("vif", ascending=False, inplace=True)
    others = [c for c in dataframe.columns if c not in list(columns)]
    return table, dataframe[active + others]


def test_the_vif_check_holds_statsmodels_own_filter(monkeypatch):
    # the suite's expected survivors, in both orders, are those of
    # statsmodels' factors with an intercept on the suite's own data
    check = TestFilters("test_vif_filter")
    monkeypatch.setattr(suite, "vif_filter", statsmodels_vif_filter)
    result = unittest.TestResult()
    check.run(result)
    assert result.wasSuccessful(), result.errors + result.failures
    data = sklearn.datasets.load_breast_cancer()
    df = pd.DataFrame(data["data"], columns=data.feature_names)
    table, out = statsmodels_vif_filter(df, list(df.columns))
    assert 1 < table.shape[0] < df.shape[1] and (table["vif"] <= 5).all()


def swapped_arguments(actual, predicted_probability):
    return metric_snippets.gini_index(predicted_probability, actual)


def negated(actual, predicted_probability):
    return -metric_snippets.gini_index(actual, predicted_probability)


def area_only(actual, predicted_probability):
    return (metric_snippets.gini_index(actual, predicted_probability) + 1) / 2


@pytest.mark.parametrize("faulty", [swapped_arguments, negated, area_only], ids=lambda f: f.__name__)
def test_the_gini_check_fails_on_a_faulty_gini_index(monkeypatch, faulty):
    check = TestMetrics("test_gini_index")
    result = unittest.TestResult()
    check.run(result)
    assert result.wasSuccessful(), result.errors + result.failures
    monkeypatch.setattr(suite, "gini_index", faulty)
    result = unittest.TestResult()
    check.run(result)
    assert not result.wasSuccessful()


# Faulty searches: the real search with one fault added to what it returns or prints.


def replaying(search):
    """The search run once; later calls print its line again and return copies of its results."""
    recorded = []

    def replay(*args, **kwargs):
        if not recorded:
            lines = []
            with unittest.mock.patch("builtins.print", lambda line: lines.append(line)):
                recorded.append((search(*args, **kwargs), lines))
        (kept, summary, best, found), lines = recorded[0]
        for line in lines:
            print(line)
        return kept, summary.copy(), best, found

    return replay


def renumbered(search):
    def faulty(*args, **kwargs):
        kept, summary, best, found = search(*args, **kwargs)
        return kept, summary.reset_index(drop=True), best, found
    return faulty


def reversed_rows(search):
    def faulty(*args, **kwargs):
        kept, summary, best, found = search(*args, **kwargs)
        return kept, summary.iloc[::-1], best, found
    return faulty


def scores_swapped(search):
    def faulty(*args, **kwargs):
        kept, summary, best, found = search(*args, **kwargs)
        first, second = summary.columns[:2]
        return kept, summary.rename(columns={first: second, second: first}), best, found
    return faulty


def extra_parameter(search):
    def faulty(*args, **kwargs):
        kept, summary, best, found = search(*args, **kwargs)
        summary["params"] = [dict(p, n_jobs=None) for p in summary["params"]]
        return kept, summary, best, found
    return faulty


def printing_again(search):
    def faulty(*args, **kwargs):
        result = search(*args, **kwargs)
        print("search finished")
        return result
    return faulty


def writing_to_stdout(search):
    def faulty(*args, **kwargs):
        lines = []
        with unittest.mock.patch("builtins.print", lambda line: lines.append(line)):
            result = search(*args, **kwargs)
        sys.stdout.write(lines[-1] + "\n")
        return result
    return faulty


def not_found_line(search):
    def faulty(*args, **kwargs):
        result = search(*args, **kwargs)
        print("No {} models were found that surpasses the given threshold".format(
            "linear regression" if "train_r2" in result[1] else "logistic regression"))
        return result
    return faulty


# What each check must catch. On this split the linear search's rows are
# already in label order, so renumbered labels go unseen there; the logistic
# check compares test scores to one decimal place only.
@pytest.mark.parametrize(
    "check, function, real, faults",
    [
        (RegressionSearchTest("test_linear_regression"), "search_linear_regression",
         regressor_search.search_linear_regression,
         [reversed_rows, scores_swapped, extra_parameter, printing_again, writing_to_stdout, not_found_line]),
        (ClassificationSearchScripts("test_logistic_regression"), "search_logistic_regression_classification",
         classifier_search.search_logistic_regression_classification,
         [renumbered, extra_parameter, printing_again, writing_to_stdout, not_found_line]),
    ],
    ids=["linear", "logistic"],
)
def test_each_search_check_fails_on_a_faulty_search(monkeypatch, capsys, check, function, real, faults):
    real = replaying(real)
    monkeypatch.setattr(suite, function, real)
    result = unittest.TestResult()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        check.run(result)
        assert result.wasSuccessful(), result.errors + result.failures
        missed = []
        for fault in faults:
            monkeypatch.setattr(suite, function, fault(real))  # looked up when the check runs
            result = unittest.TestResult()
            check.run(result)
            missed += [fault.__name__] if result.wasSuccessful() else []
    assert missed == []
