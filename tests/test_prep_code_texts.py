"""The code texts of the preprocessing functions against the compiled functions.

Each code text is executed in an empty namespace and the function it defines is
called on the same inputs as the compiled one: results must be equal to the
last bit (frames compared exactly, dtypes and row labels included; the
variance-inflation factors to 1e-9 relative), and bad input must raise the same
error with the same message.
"""
import ast
import inspect
import warnings

import numpy as np
import pandas as pd
import pytest

import quorvia.code_generation.prep_snippets as prep

pytestmark = pytest.mark.reference

NAMES = [
    "find_columns_type",
    "numericals_summary",
    "categoricals_summary",
    "skew_kurtosis_summary",
    "pearson_correlation_filter",
    "chi_square_filter",
    "p_val_filter",
    "vif_filter",
    "standardize_encoder",
    "onehot_encoder",
    "robust_encoder",
]


def from_text(name):
    namespace = {}
    exec(prep.code_text(name), namespace)  # noqa: S102 - the text is the package's own data
    return namespace[name]


@pytest.fixture(scope="module")
def texts():
    return {name: from_text(name) for name in NAMES}


# The filter takes its factors from the table's cross products, the text from
# statsmodels' regressions: equal to 1e-9 relative, not to the last bit.
RELATIVE = {"vif_filter": 1e-9}


def assert_same(a, b, rtol=None):
    if isinstance(a, tuple):
        assert isinstance(b, tuple) and len(a) == len(b)
        for x, y in zip(a, b):
            assert_same(x, y, rtol)
    elif isinstance(a, pd.DataFrame):
        if rtol is None:
            pd.testing.assert_frame_equal(a, b, check_exact=True)
        else:
            pd.testing.assert_frame_equal(a, b, check_exact=False, rtol=rtol, atol=0)
    else:
        assert type(a) is type(b) and a == b


def outcome(function, args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return function(*args), None
        except Exception as error:  # compared below, type and message
            return None, error


def check_parity(name, args, texts, same_message=True):
    # Both get the very same objects: library estimators sum in an order that
    # follows the memory layout, which a copy of the frame may change.
    before = [a.copy() if isinstance(a, (pd.DataFrame, pd.Series)) else a for a in args]
    compiled, compiled_error = outcome(getattr(prep, name), args)
    text, text_error = outcome(texts[name], args)
    for arg, copy in zip(args, before):
        if isinstance(arg, pd.DataFrame):
            pd.testing.assert_frame_equal(arg, copy)
        elif isinstance(arg, pd.Series):
            pd.testing.assert_series_equal(arg, copy)
    if compiled_error or text_error:
        assert type(compiled_error) is type(text_error), (compiled_error, text_error)
        if same_message:
            assert str(compiled_error) == str(text_error)
    else:
        assert_same(compiled, text, RELATIVE.get(name))
    return compiled, compiled_error


# ---------------------------------------------------------------- the texts themselves


@pytest.mark.parametrize("name", NAMES)
def test_code_text_is_one_self_contained_definition_matching_the_function(name):
    text = prep.code_text(name)
    assert text.endswith("\n") and text.startswith("def {}(".format(name))
    tree = ast.parse(text)
    assert len(tree.body) == 1 and isinstance(tree.body[0], ast.FunctionDef)
    defined = from_text(name)
    compiled = getattr(prep, name)
    assert inspect.signature(defined) == inspect.signature(compiled)
    assert defined.__doc__ == compiled.__doc__
    # the function itself and its name give the same text
    assert prep.code_text(compiled) == text


def test_code_text_refuses_what_is_not_a_preprocessing_function():
    with pytest.raises(ValueError, match="no function named 'gini_index'"):
        prep.code_text("gini_index")
    with pytest.raises(ValueError):
        prep.code_text(print)
    with pytest.raises(ValueError, match=r"no function named 'find_columns_type\\udce9'"):
        prep.code_text("find_columns_type\udce9")  # a name decoded with surrogateescape


def test_only_the_pearson_text_needs_no_import():
    # every text imports what it uses inside its body: the empty namespace proves
    # it runs; the Pearson filter works through the frame's own operations
    body_imports = {
        name: [n for n in ast.walk(ast.parse(prep.code_text(name))) if isinstance(n, (ast.Import, ast.ImportFrom))]
        for name in NAMES
    }
    assert not body_imports["pearson_correlation_filter"]
    assert not body_imports["find_columns_type"]
    assert all(body_imports[name] for name in NAMES if name not in ("pearson_correlation_filter", "find_columns_type"))


# ---------------------------------------------------------------- parity on frames


def mixed_frame(rows, seed):
    rng = np.random.default_rng(seed)
    return pd.DataFrame(
        {
            "wide": rng.normal(size=rows) * 1000,
            "gaps": np.where(rng.random(rows) < 0.2, np.nan, rng.standard_exponential(rows)),
            "count": rng.integers(-5, 50, rows),
            "flag": rng.random(rows) < 0.3,
            "word": rng.choice(["a", "b", "c", None], rows),
            "day": pd.to_datetime(rng.integers(0, 5, rows), unit="D"),
            "single": rng.normal(size=rows).astype("float32"),
            "nullable": pd.array(rng.integers(0, 9, rows), dtype="Int64"),
            "kind": pd.Categorical(rng.choice(["x", "y"], rows), categories=["x", "y", "z"]),
            "tenth": np.full(rows, 0.1),
            "thirds": rng.integers(0, 4, rows) / 3.0,
        }
    )


NUMBERS = ["wide", "gaps", "count", "thirds", "tenth"]
EVERYTHING = ["word", "wide", "flag", "gaps", "day", "single", "count", "nullable", "kind", "tenth", "thirds"]
CATEGORIES = ["word", "flag", "kind", "thirds"]


@pytest.mark.parametrize("rows", [0, 3, 40, 9000], ids=lambda r: "{}_rows".format(r))
@pytest.mark.parametrize(
    "name, arguments",
    [
        ("find_columns_type", lambda df: (df,)),
        ("find_columns_type", lambda df: (df, 3)),
        ("numericals_summary", lambda df: (df, NUMBERS)),
        ("numericals_summary", lambda df: (df, EVERYTHING)),
        ("numericals_summary", lambda df: (df, ["word", "day", "flag"])),
        ("categoricals_summary", lambda df: (df, EVERYTHING)),
        ("skew_kurtosis_summary", lambda df: (df, NUMBERS + ["flag", "word"])),
        ("skew_kurtosis_summary", lambda df: (df, EVERYTHING)),
        ("pearson_correlation_filter", lambda df: (df, EVERYTHING, 0.05)),
        ("pearson_correlation_filter", lambda df: (df, ["thirds", "wide"], 0.8)),
        ("chi_square_filter", lambda df: (df, CATEGORIES, 0.3)),
    ],
)
def test_compiled_and_text_agree_on_mixed_frames(texts, rows, name, arguments):
    df = mixed_frame(rows, seed=rows)
    check_parity(name, arguments(df), texts)


def collinear_frame(labels):
    rng = np.random.default_rng(7)
    x = rng.normal(size=(200, 5))
    x[:, 2] = 2 * x[:, 0] + 0.05 * rng.normal(size=200)
    x[:, 4] = x[:, 1] + x[:, 3] + 0.1 * rng.normal(size=200)
    frame = pd.DataFrame(x, columns=labels, index=np.arange(200)[::-1] * 3)
    frame["note"] = rng.choice(["p", "q"], 200)
    frame["level"] = rng.integers(0, 3, 200)
    return frame


@pytest.mark.parametrize("labels", [list("abcde"), [0, 1, 2, 3, 4]], ids=["text_labels", "integer_labels"])
@pytest.mark.parametrize(
    "name, arguments",
    [
        ("vif_filter", lambda df, c: (df, c[:5], 2)),
        ("vif_filter", lambda df, c: (df, [c[4], c[2], c[0]], 1e9)),
        ("p_val_filter", lambda df, c: (df, df[c[0]] * 3 + df["level"], c[:5] + ["level"], 0.2)),
        ("standardize_encoder", lambda df, c: (df, c[1:4])),
        ("robust_encoder", lambda df, c: (df, c[0])),
        ("onehot_encoder", lambda df, c: (df, ["note", "level"])),
        ("pearson_correlation_filter", lambda df, c: (df, c[:5] + ["note"])),
        ("chi_square_filter", lambda df, c: (df, ["note", "level"], 0.5)),
    ],
)
def test_compiled_and_text_agree_on_estimator_calls(texts, labels, name, arguments):
    df = collinear_frame(labels)
    check_parity(name, arguments(df, labels), texts)


@pytest.mark.parametrize(
    "name, arguments, error",
    [
        ("numericals_summary", lambda df: (df, "wide"), TypeError),
        ("numericals_summary", lambda df: (df, ["wide", "absent"]), KeyError),
        ("numericals_summary", lambda df: (df, ["wide", "wide"]), ValueError),
        ("numericals_summary", lambda df: (df, []), ValueError),
        ("categoricals_summary", lambda df: (df, 5), TypeError),
        ("skew_kurtosis_summary", lambda df: (df, ["absent"]), KeyError),
        ("chi_square_filter", lambda df: (df.assign(empty=np.nan), ["word", "empty"]), ValueError),
        ("p_val_filter", lambda df: (df, df["wide"], ["wide", "word"]), TypeError),
        ("p_val_filter", lambda df: (df, df["wide"], []), ValueError),
        ("vif_filter", lambda df: (df, []), ValueError),
        ("vif_filter", lambda df: (df, ["wide", "gaps"]), ValueError),
        ("vif_filter", lambda df: (df.iloc[:0], ["wide", "count"]), ValueError),
        ("vif_filter", lambda df: (df, ["wide", "day"]), TypeError),
        ("vif_filter", lambda df: (df.assign(n=pd.array([1, None] * 15, dtype="Int64")), ["wide", "n"]), ValueError),
        ("standardize_encoder", lambda df: (df, ["word"]), TypeError),
        ("standardize_encoder", lambda df: (df, ("wide", "count")), KeyError),
        ("robust_encoder", lambda df: (df, []), ValueError),
        ("onehot_encoder", lambda df: (df.rename(columns={"word": 7}), [7]), TypeError),
        ("onehot_encoder", lambda df: (df.set_axis(["wide"] * 11, axis=1), ["wide"]), ValueError),
    ],
)
def test_compiled_and_text_refuse_bad_input_alike(texts, name, arguments, error):
    df = mixed_frame(30, seed=3)
    before = df.copy()
    result, raised = check_parity(name, arguments(df), texts)
    assert isinstance(raised, error), raised
    pd.testing.assert_frame_equal(df, before)


@pytest.mark.parametrize("name", ["pearson_correlation_filter", "chi_square_filter"])
def test_a_threshold_that_is_not_a_number_is_refused_by_both(texts, name):
    # the text meets it in pandas' comparison and fails in pandas' words
    df = mixed_frame(30, seed=4)
    result, raised = check_parity(name, (df, ["count", "thirds"], "high"), texts, same_message=False)
    assert isinstance(raised, TypeError)
    assert "must be a number" in str(outcome(getattr(prep, name), (df, ["count"], "0.5"))[1])


def test_equal_skews_are_ordered_as_the_library_orders_them(texts):
    # Eight columns holding the same 1000 values in different orders have one
    # skewness mathematically; computed, they differ in their last bits, and
    # the sort on the unrounded values follows those bits. Only arithmetic
    # that matches pandas' to the bit (pairwise sums) gives pandas' order.
    rng = np.random.default_rng(11)
    values = rng.standard_exponential(1000) * 7.3
    df = pd.DataFrame({"p{}".format(k): rng.permutation(values) for k in range(8)})
    compiled, _ = check_parity("skew_kurtosis_summary", (df, list(df.columns)), texts)
    assert compiled["Skew"].nunique() == 1  # equal once rounded
