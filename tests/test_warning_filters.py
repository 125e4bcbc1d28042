"""The test configuration hides the suites' known deprecation notices, and nothing else."""
import warnings

import pandas as pd
import pytest
from sklearn.datasets import load_boston, load_diabetes
from sklearn.preprocessing import OneHotEncoder


def shown(call):
    """What the warnings a call raises leave visible under the configured filters."""
    with warnings.catch_warnings(record=True) as caught:
        call()
    return [f"{w.category.__name__}: {w.message}" for w in caught]


@pytest.mark.parametrize("call", [
    load_boston,  # the loader's ethics notice, and its reading of the bundled files
    load_diabetes,
    lambda: OneHotEncoder().fit([["a"], ["b"]]).get_feature_names(),
    lambda: pd.DataFrame({"a": [1]}).append(pd.DataFrame({"a": [2]})),  # pandas' own notice
], ids=["load_boston", "load_diabetes", "get_feature_names", "DataFrame.append"])
def test_known_notices_are_hidden(call):
    assert shown(call) == []


@pytest.mark.parametrize("call, expected", [
    (lambda: warnings.warn("a new notice", FutureWarning), "FutureWarning: a new notice"),
    (lambda: warnings.warn("load_boston is deprecated", DeprecationWarning),
     "DeprecationWarning: load_boston is deprecated"),
    (lambda: list(pd.Series([1]).iteritems()), "FutureWarning: iteritems is deprecated"),
], ids=["new notice", "same words, other category", "another pandas notice"])
def test_other_warnings_still_show(call, expected):
    [message] = shown(call)
    assert message.startswith(expected)
