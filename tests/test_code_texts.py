"""The code-text registry: snippet functions take their name, parameters,
defaults and documentation from their code text, match a call's arguments as
the text's own definition does, and lead to their text from any module."""
import inspect
import sys
import types

import pytest

import quorvia.code_generation.prep_snippets as prep
from test_prep_code_texts import NAMES as PREP_NAMES



def defined_by_text(name):
    namespace = {}
    exec(prep.code_text(name), namespace)  # noqa: S102 - the package's own text
    return namespace[name]


def raised(function, args, kwargs):
    with pytest.raises(TypeError) as caught:
        function(*args, **kwargs)
    return str(caught.value)


# Calls that cannot be matched to the parameters; every argument value is a
# placeholder, since matching fails before the body runs.
X = object()
WRONG_CALLS = [
    ("find_columns_type", (), {}),
    ("find_columns_type", (X, X, X), {}),
    ("find_columns_type", (X,), {"threshold": 2}),
    ("find_columns_type", (X,), {"dataframe": X}),
    ("find_columns_type", (X, X), {"unique_no_threshold": 2}),
    ("find_columns_type", (), {"unique_no_threshold": 2}),
    ("numericals_summary", (X,), {}),
    ("numericals_summary", (X, X, X), {}),
    ("numericals_summary", (X, X, X, X), {"numerical_columns": X}),
    ("categoricals_summary", (), {"categorical_columns": X}),
    ("pearson_correlation_filter", (X, X, X, X), {}),
    ("pearson_correlation_filter", (), {"pearson_threshold": 0.5}),
    ("chi_square_filter", (X,), {"columns": X, "chi_square_threshold": 1, "extra": 1}),
    ("p_val_filter", (), {}),
    ("p_val_filter", (X,), {}),
    ("p_val_filter", (X, X, X, X, X), {}),
    ("p_val_filter", (X,), {"p_threshold": 0.1, "columns": X}),
    ("vif_filter", (X, X), {"vif_threshold": 5, "columns": X}),
    ("standardize_encoder", (X,), {"columns": X}),
    ("onehot_encoder", (X, X, X), {}),
    ("robust_encoder", (), {"dataframe": X, "columns_to_encode": X, "dataframe\udce9": X}),
]


@pytest.mark.parametrize("name, args, kwargs", WRONG_CALLS)
def test_wrong_calls_fail_as_the_texts_own_definition_fails(name, args, kwargs):
    compiled = raised(getattr(prep, name), args, kwargs)
    assert compiled == raised(defined_by_text(name), args, kwargs)
    assert compiled.startswith(name + "() ")


def test_keywords_in_any_order_reach_their_parameters():
    import pandas as pd

    df = pd.DataFrame({"a": [1.0, 2.0, 3.0, 4.0], "b": [1.0, 3.0, 2.0, 4.0], "c": [1.0, 1.5, 1.0, 1.5]})
    by_position = prep.pearson_correlation_filter(df, ["a", "b", "c"], 0.5)
    by_keyword = prep.pearson_correlation_filter(pearson_threshold=0.5, columns=["a", "b", "c"], dataframe=df)
    mixed = prep.pearson_correlation_filter(df, pearson_threshold=0.5, columns=["a", "b", "c"])
    for result in (by_keyword, mixed):
        pd.testing.assert_frame_equal(result[0], by_position[0])
        pd.testing.assert_frame_equal(result[1], by_position[1])
    assert list(by_position[0]["count_corr_cols"]) == [1, 2, 1]
    # the text's default threshold (0.8) is the one a call without it gets
    default = prep.pearson_correlation_filter(df, ["a", "b", "c"])
    pd.testing.assert_frame_equal(default[0], prep.pearson_correlation_filter(df, ["a", "b", "c"], 0.8)[0])
    assert not default[0].equals(prep.pearson_correlation_filter(df, ["a", "b", "c"], 0.9)[0])


@pytest.mark.parametrize("name", PREP_NAMES)
def test_name_signature_and_documentation_are_the_texts(name):
    function = getattr(prep, name)
    text_function = defined_by_text(name)
    assert function.__name__ == name
    assert function.__module__ == "quorvia.code_generation.prep_snippets"
    assert inspect.signature(function) == inspect.signature(text_function)
    assert function.__doc__ == text_function.__doc__ and function.__doc__.strip()


def test_the_registry_is_in_the_modules_namespace_in_definition_order():
    registry = prep.__code_texts__
    assert list(registry) == PREP_NAMES
    for name, text in registry.items():
        assert prep.code_text(name) == text == prep.code_text(getattr(prep, name))


@pytest.fixture
def other_snippet_module(monkeypatch):
    """A snippet module of its own, registered as every snippet module is:
    its code texts in its namespace."""
    module = types.ModuleType("other_snippets")
    module.__code_texts__ = {"gini_index": "def gini_index(actual, predicted):\n    return 0\n"}

    def gini_index(actual, predicted):
        return 0

    gini_index.__module__ = module.__name__
    module.gini_index = gini_index
    monkeypatch.setitem(sys.modules, module.__name__, module)
    return module


def test_a_function_leads_to_its_text_in_whichever_module_registered_it(other_snippet_module):
    assert prep.code_text(other_snippet_module.gini_index) == other_snippet_module.__code_texts__["gini_index"]
    # a name is looked up among the asking module's own snippets only
    with pytest.raises(ValueError, match="prep_snippets has no function named 'gini_index'"):
        prep.code_text("gini_index")


def test_what_has_no_code_text_is_refused(other_snippet_module):
    def unregistered(actual, predicted):
        return 1

    unregistered.__module__ = other_snippet_module.__name__
    with pytest.raises(ValueError, match="other_snippets has no function named 'unregistered'"):
        prep.code_text(unregistered)
    # a module without a registry, a module not loaded, and values that are not functions
    for thing in (print, len, 42, None, types.SimpleNamespace(__module__="not_loaded", __name__="vif_filter")):
        with pytest.raises(ValueError, match="is not a snippet function"):
            prep.code_text(thing)
    # the registry's own accessor has no code text
    with pytest.raises(ValueError, match="prep_snippets has no function named 'code_text'"):
        prep.code_text(prep.code_text)
