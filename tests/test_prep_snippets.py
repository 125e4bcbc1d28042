"""Behaviour of the preprocessing functions of quorvia.code_generation.prep_snippets."""
import warnings

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from inflation_support import statsmodels_factors
from sklearn.feature_selection import f_regression
from sklearn.model_selection import train_test_split
from sklearn.preprocessing import RobustScaler, StandardScaler

from quorvia.code_generation.prep_snippets import (
    categoricals_summary,
    chi_square_filter,
    code_text,
    find_columns_type,
    numericals_summary,
    onehot_encoder,
    p_val_filter,
    pearson_correlation_filter,
    robust_encoder,
    skew_kurtosis_summary,
    standardize_encoder,
    vif_filter,
)

pytestmark = pytest.mark.reference


@pytest.fixture(autouse=True)
def _quiet_libraries():
    # scikit-learn's deprecation of get_feature_names, constant-column warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        yield


# ---------------------------------------------------------------- column typing


@pytest.fixture
def typed_frame():
    # distinct values, a missing entry counting as one: 4, 3, 2, 2, 3, 2, 3
    return pd.DataFrame(
        {
            "real": [0.5, 1.5, 2.5, 3.5],
            "word": ["a", "b", "c", "a"],
            "flag": [True, False, True, True],
            "kind": pd.Categorical(["x", "y", "x", "x"]),
            "gap": [1.0, 2.0, np.nan, 1.0],
            "zero": [0.0, -0.0, 0.0, 1.0],
            "day": pd.to_datetime(["2020-01-01", None, "2020-01-02", None]),
        }
    )


def test_without_threshold_only_object_columns_are_categorical(typed_frame):
    expected = (["word"], ["real", "flag", "kind", "gap", "zero", "day"])
    assert find_columns_type(typed_frame) == expected
    assert find_columns_type(typed_frame, None) == expected
    assert find_columns_type(dataframe=typed_frame, unique_no_threshold=None) == expected


@pytest.mark.parametrize(
    "threshold, categorical",
    [
        (0, []),
        (False, []),
        (1, []),
        (2, ["flag", "kind", "zero"]),
        (2.5, ["flag", "kind", "zero"]),
        (3, ["word", "flag", "kind", "gap", "zero", "day"]),
        (4, ["real", "word", "flag", "kind", "gap", "zero", "day"]),
    ],
)
def test_with_threshold_columns_with_at_most_that_many_values_are_categorical(typed_frame, threshold, categorical):
    numerical = [c for c in typed_frame.columns if c not in categorical]
    assert find_columns_type(typed_frame, threshold) == (categorical, numerical)
    assert find_columns_type(typed_frame, unique_no_threshold=threshold) == (categorical, numerical)


def test_frames_without_rows_or_columns(typed_frame):
    empty_rows = typed_frame.iloc[:0]
    assert find_columns_type(empty_rows, 0) == (list(typed_frame.columns), [])
    assert find_columns_type(empty_rows) == find_columns_type(typed_frame)
    for threshold in (None, 0, "not compared without columns"):
        assert find_columns_type(pd.DataFrame(), threshold) == ([], [])


def test_labels_come_back_as_the_frame_has_them():
    df = pd.DataFrame(np.arange(12.0).reshape(4, 3))
    categorical, numerical = find_columns_type(df, 10)
    assert categorical == [0, 1, 2] and all(type(label) is int for label in categorical)
    assert numerical == []


def test_duplicate_labels_and_text_thresholds():
    df = pd.DataFrame([[1, "a"], [2, "b"]], columns=["x", "x"])
    assert find_columns_type(df) == (["x"], ["x"])
    with pytest.raises(AttributeError):
        find_columns_type(df, 2)
    with pytest.raises(TypeError):
        find_columns_type(pd.DataFrame({"a": [1]}), "2")


@pytest.mark.parametrize("arguments", [(None,), (None, 2)], ids=["by_data_type", "by_threshold"])
def test_a_missing_frame_is_named_by_the_function_and_its_code_text(arguments):
    namespace = {}
    exec(code_text("find_columns_type"), namespace)  # noqa: S102 - the package's own text
    for typing in (find_columns_type, namespace["find_columns_type"]):
        with pytest.raises(AttributeError) as raised:
            typing(*arguments)
        assert str(raised.value) == ("the frame is missing: dataframe is None; pass the DataFrame whose "
                                     "columns are to be typed")


def test_each_call_returns_new_lists(typed_frame):
    categorical, _ = find_columns_type(typed_frame)
    categorical.append("intruder")
    assert find_columns_type(typed_frame)[0] == ["word"]


# ---------------------------------------------------------------- summaries


def test_numericals_summary_describes_numeric_columns_in_list_order():
    df = pd.DataFrame(
        {
            "a": [0.5, 1.5, 2.5, 3.5],
            "t": ["x", "y", "z", "w"],
            "b": [1, 1, 2, np.nan],
            "n": [3, 1, 2, 2],
            "e": [np.nan] * 4,
        }
    )
    out = numericals_summary(df, ["b", "t", "n", "a", "e"])
    assert list(out.columns) == [
        "column", "count", "mean", "std", "min", "25%", "50%", "75%", "max", "missing_%", "nuniques"
    ]
    assert list(out.index) == [0, 1, 2, 3]
    assert out["column"].tolist() == ["b", "n", "a", "e"]  # the text column has no row
    expected = pd.DataFrame(
        {
            "count": [3.0, 4.0, 4.0, 0.0],
            "mean": [1.333, 2.0, 2.0, np.nan],
            "std": [0.577, 0.816, 1.291, np.nan],
            "min": [1.0, 1.0, 0.5, np.nan],
            "25%": [1.0, 1.75, 1.25, np.nan],
            "50%": [1.0, 2.0, 2.0, np.nan],
            "75%": [1.5, 2.25, 2.75, np.nan],
            "max": [2.0, 3.0, 3.5, np.nan],
            "missing_%": [25.0, 0.0, 0.0, 100.0],
            "nuniques": [2, 3, 4, 0],
        }
    )
    pd.testing.assert_frame_equal(out.drop(columns="column"), expected)
    third_missing = pd.DataFrame({"v": [1.0, np.nan, 2.0]})
    assert numericals_summary(third_missing, ["v"])["missing_%"].tolist() == [33.333]


STATISTICS = ["count", "mean", "std", "min", "25%", "50%", "75%", "max"]


def test_numericals_summary_of_long_columns_is_describe_to_the_last_bit():
    # numpy sums a long column in blocks of 8192 values; near 1e14 the last
    # bit of a mean shows in the third decimal
    n = 20_011
    columns = {}
    for seed in range(8):
        rng = np.random.default_rng(seed)
        values = 1e14 + rng.normal(size=n) * 10.0 ** rng.uniform(0, 13, n)
        columns[f"c{seed}"] = np.where(rng.random(n) < 0.2 * (seed % 2), np.nan, values)
    df = pd.DataFrame(columns)
    out = numericals_summary(df, list(df.columns))
    expected = df.describe().T.round(3).reset_index(drop=True)
    pd.testing.assert_frame_equal(out[STATISTICS], expected[STATISTICS], check_exact=True)


def test_numericals_summary_quartiles_of_whole_numbers():
    # numpy interpolates integers with their exact difference: beyond 2**53
    # the quartiles are not those of the rounded floats (75% here: 2**60 +
    # 2816, not 2**60 + 3072)
    wide = pd.DataFrame(
        {
            "id": np.array([2**60 + k for k in (1348, 204, 4253, 1539, 3184, 2555)], dtype=np.int64),
            "u": np.array([2**64 - 1 - k for k in (0, 5, 9, 17, 30, 2)], dtype=np.uint64),
            "small": np.array([3, -7, 12, 5, 0, 9], dtype=np.int16),
        }
    )
    out = numericals_summary(wide, list(wide.columns))
    expected = wide.describe().T.round(3).reset_index(drop=True)
    pd.testing.assert_frame_equal(out[STATISTICS], expected[STATISTICS], check_exact=True)
    # where the difference overflows the column's type numpy wraps around
    # (a median of 128 for -100 and 100 as int8); here it does not
    narrow = pd.DataFrame({"b": np.array([-100, 100, -90, 95], dtype=np.int8)})
    out = numericals_summary(narrow, ["b"])
    expected = narrow.astype(float).describe().T.round(3).reset_index(drop=True)
    pd.testing.assert_frame_equal(out[STATISTICS], expected[STATISTICS], check_exact=True)


def test_numericals_summary_of_text_columns_only_gives_their_counts():
    df = pd.DataFrame({"t": ["x", "y", "x", None], "u": ["p", "p", "p", "p"]})
    out = numericals_summary(df, ["u", "t"])
    assert list(out.columns) == ["column", "count", "unique", "top", "freq", "missing_%", "nuniques"]
    assert out["column"].tolist() == ["u", "t"]
    assert out["count"].tolist() == [4, 3] and out["top"].tolist() == ["p", "x"]
    assert out["missing_%"].tolist() == [0.0, 25.0] and out["nuniques"].tolist() == [1, 2]
    with pytest.raises(ValueError, match="without columns"):
        numericals_summary(df, [])


def test_categoricals_summary_counts_values_present_and_missing():
    df = pd.DataFrame(
        {
            "num": [1.0, np.nan, 1.0, 3.0],
            "word": ["a", None, "b", "a"],
            "day": pd.to_datetime(["2020-01-01", None, None, "2020-01-01"]),
            "kind": pd.Categorical(["x", "y", None, "x"]),
        }
    )
    out = categoricals_summary(df, ["word", "day", "kind", "num"])
    assert out.to_dict("list") == {
        "column": ["word", "day", "kind", "num"],
        "nuniques": [2, 1, 2, 2],
        "count": [3, 2, 3, 3],
        "missing_%": [25.0, 50.0, 25.0, 25.0],
    }
    no_rows = categoricals_summary(df.iloc[:0], ["word", "num"])
    assert no_rows["nuniques"].tolist() == [0, 0] and no_rows["count"].tolist() == [0, 0]
    assert no_rows["missing_%"].isna().all()


def test_skew_kurtosis_summary_sorts_by_skew_then_kurtosis_keeping_row_labels():
    df = pd.DataFrame(
        {
            "a": [0.0, 10, 10, 10, 10, 10],  # negative skew
            "b": [-1.0, -1, -1, 1, 1, 1],  # symmetric, light tails
            "c": [-3.0, 0, 0, 0, 0, 3],  # symmetric, heavy tails
            "short": [1.0, 2, np.nan, np.nan, np.nan, np.nan],  # too few values for a skewness
            "word": list("uvwxyz"),
        }
    )
    out = skew_kurtosis_summary(df, ["a", "short", "b", "word", "c"])
    assert out["column"].tolist() == ["c", "b", "a", "short"]
    assert list(out.index) == [3, 2, 0, 1]
    assert out["Skew"].tolist()[:2] == [0.0, 0.0] and out["Skew"].tolist()[2] < 0
    assert out["Kurtosis"].tolist()[:2] == [round(df["c"].kurt(), 3), round(df["b"].kurt(), 3)] == [2.5, -3.333]
    assert np.isnan(out["Skew"].tolist()[3])


# ---------------------------------------------------------------- Pearson filter


def test_pearson_counts_only_correlations_strictly_above_the_threshold():
    # r(x, y) is exactly 0.8 in floating point; r(x, w) is -1
    df = pd.DataFrame({"x": [0.0, 1, 2, 3], "y": [0.0, 2, 1, 3], "w": [3.0, 2, 1, 0]})
    counts, out = pearson_correlation_filter(df, ["x", "y", "w"])
    assert counts.to_dict("list") == {"column": ["x", "y", "w"], "count_corr_cols": [0, 0, 0]}
    assert list(out.columns) == ["x", "y", "w"]
    counts, out = pearson_correlation_filter(df, ["x", "y", "w"], 0.79)
    assert counts["count_corr_cols"].tolist() == [1, 1, 0]
    assert list(out.columns) == ["w"]  # both members of the pair go


def test_pearson_constant_and_text_columns():
    # constant columns whose summed mean is inexact: no spread, no correlation
    df = pd.DataFrame(
        {
            "tenth": [0.1] * 7,
            "seven": [0.7] * 7,
            "x": [1.0, 2, 3, 4, 6, 7, 9],
            "note": list("abcdefg"),
        }
    )
    counts, out = pearson_correlation_filter(df, ["tenth", "seven", "note", "x"], 0.5)
    assert counts.to_dict("list") == {"column": ["tenth", "seven", "x"], "count_corr_cols": [-1, -1, 0]}
    assert list(out.columns) == ["tenth", "seven", "note", "x"]
    assert out["note"].tolist() == list("abcdefg")


@pytest.mark.parametrize("threshold", [0.0, 0.5, 0.9, 1.0])
def test_pearson_counts_are_pandas_counts_with_infinite_and_extreme_values(threshold):
    # pandas leaves out infinite cells pair by pair, lets squares of 1e200
    # overflow to no correlation, and does not round a column's correlation
    # with itself to 1
    rng = np.random.default_rng(8)
    x = rng.normal(size=40)
    df = pd.DataFrame(
        {
            "x": np.where(np.arange(40) % 9 == 0, np.inf, x),
            "y": 2 * x + rng.normal(size=40),
            "neg": np.where(np.arange(40) % 7 == 0, -np.inf, -x + 0.3 * rng.normal(size=40)),
            "huge": rng.normal(size=40) * 1e200,
            "tiny": x * 1e-160,
            "flag": x > 0,
            "third": np.arange(40) / 3,
        }
    )
    expected = ((df.corr() > threshold).sum() - 1).astype("int64").tolist()
    counts, _ = pearson_correlation_filter(df, list(df.columns), threshold)
    assert counts["count_corr_cols"].tolist() == expected


def test_pearson_filtered_frame_appends_unselected_columns_in_frame_order_rounded():
    rng = np.random.default_rng(5)
    x = rng.normal(size=30)
    df = pd.DataFrame(
        {
            "z_other": rng.normal(size=30),
            "x": x,
            "twin": x * 3 + 0.01,
            "a_other": rng.integers(0, 9, 30),
            "note": ["%.5f" % v for v in rng.normal(size=30)],
            "y": rng.normal(size=30),
        },
        index=np.arange(30)[::-1] + 100,
    )
    before = df.copy()
    counts, out = pearson_correlation_filter(df, ["y", "twin", "x"])
    assert counts["count_corr_cols"].tolist() == [0, 1, 1]
    assert list(out.columns) == ["y", "z_other", "a_other", "note"]
    pd.testing.assert_index_equal(out.index, df.index)
    pd.testing.assert_frame_equal(out, df[["y", "z_other", "a_other", "note"]].round(3))
    pd.testing.assert_frame_equal(df, before)
    counts, out = pearson_correlation_filter(df, [])
    assert list(counts.columns) == ["column", "count_corr_cols"] and counts.empty
    assert list(out.columns) == list(df.columns)


# ---------------------------------------------------------------- chi-square filter


def chi_frame():
    # a, b and c are pairwise independent (every pair's p-value is 1); d
    # follows a; s holds one value
    return pd.DataFrame(
        {
            "a": list("00001111"),
            "b": list("00110011"),
            "c": list("01010101"),
            "d": list("00000111"),
            "s": ["k"] * 8,
        }
    )


@pytest.mark.parametrize(
    "columns, counts, kept",
    [
        (["a", "b"], [0, 0], ["a", "b"]),  # one independent partner: count 0, stays
        (["a", "b", "c"], [1, 1, 1], []),  # two partners: dropped
        (["a", "d", "s"], [0, 0, 2], ["a", "d"]),  # a single value: dropped, one more for each other
        (["s"], [0], ["s"]),  # alone, its own test (p 1) is taken off again
    ],
)
def test_chi_square_counts_partners_above_the_threshold(columns, counts, kept):
    df = chi_frame()
    table, out = chi_square_filter(df, columns)
    assert table.to_dict("list") == {"column": columns, "count_corr_cols": counts}
    assert list(out.columns) == kept + [c for c in df.columns if c not in columns]


def test_chi_square_leaves_out_missing_values_and_refuses_pairs_without_shared_rows():
    df = chi_frame().assign(g=[None, None, None, None, "u", "v", "u", "v"], none=[None] * 8)
    table, _ = chi_square_filter(df, ["g", "b"], 0.5)
    assert table["count_corr_cols"].tolist() == [0, 0]  # g and b independent on the rows where g has values
    with pytest.raises(ValueError, match="'a' and 'none'"):
        chi_square_filter(df, ["a", "none"])


# ---------------------------------------------------------------- p-value filter


@pytest.fixture
def regression_frame():
    rng = np.random.default_rng(3)
    df = pd.DataFrame({name: rng.normal(size=60) for name in ["u", "v", "w"]})
    df["other"] = rng.integers(0, 5, 60)
    target = pd.Series(2 * df["u"] + 0.3 * df["v"] + rng.normal(size=60), name="y")
    return df, target


def test_p_val_summary_and_threshold(regression_frame):
    df, target = regression_frame
    F, p = f_regression(df[["w", "u", "v"]], target)
    summary, out = p_val_filter(df, target, ["w", "u", "v"], p[2])  # v's p-value exactly
    assert list(summary.columns) == ["Variables", "F-score", "P-values", "Hypothesis"]
    assert summary["Variables"].tolist() == ["w", "u", "v"]
    np.testing.assert_array_equal(summary["F-score"], F)
    np.testing.assert_array_equal(summary["P-values"], p)
    expected = ["Fail to Reject Null Hypothesis" if value > p[2] else "Rejects Null Hypothesis" for value in p]
    assert summary["Hypothesis"].tolist() == expected
    assert expected[2] == "Rejects Null Hypothesis"  # equal to the threshold: kept
    kept = [c for c, h in zip(["w", "u", "v"], expected) if h == "Rejects Null Hypothesis"]
    assert list(out.columns) == kept + ["other"]
    _, out = p_val_filter(df, target, ["w", "u", "v"], np.nextafter(p[2], 0))
    assert "v" not in out.columns


def test_p_val_extreme_thresholds_and_target_shapes(regression_frame):
    df, target = regression_frame
    df = df.assign(flat=1.0, copy_of_target=target.values)
    columns = ["u", "v", "w", "flat", "copy_of_target"]
    _, out = p_val_filter(df, target, columns, 1)
    assert list(out.columns) == columns + ["other"]
    summary, out = p_val_filter(df, target.to_frame(), columns, 0)
    # only a p-value of 0 stays: the perfect fit, not the constant column (p-value 1)
    assert list(out.columns) == ["copy_of_target", "other"]
    assert summary["P-values"].tolist()[3:] == [1.0, 0.0]
    series_summary, _ = p_val_filter(df, target, columns, 0)
    pd.testing.assert_frame_equal(summary, series_summary)


# ---------------------------------------------------------------- variance-inflation filter


@pytest.fixture
def inflated_frame():
    rng = np.random.default_rng(9)
    p = rng.normal(size=80)
    return pd.DataFrame(
        {
            "note": rng.choice(["x", "y"], 80),
            "p": p,
            "q": 2 * p,  # exactly collinear with p: both factors infinite
            "z": rng.normal(size=80) + 3,
            "level": rng.integers(0, 4, 80),
        },
        index=pd.RangeIndex(80)[::-1] * 2,
    )


@pytest.mark.parametrize("selected, survivors", [(["p", "q", "z"], ["q", "z"]), (["q", "p", "z"], ["p", "z"])])
def test_vif_removes_the_first_of_equal_largest_factors(inflated_frame, selected, survivors):
    before = inflated_frame.copy()
    table, out = vif_filter(inflated_frame, selected)
    factors = statsmodels_factors(inflated_frame[survivors])
    # two columns explain each other alike: their factors are equal but for
    # rounding, so their order in the table is not pinned
    assert sorted(table.index) == [0, 1]  # rows keep their positions among the survivors
    assert [table.loc[i, "column"] for i in range(2)] == survivors
    assert [table.loc[i, "vif"] for i in range(2)] == pytest.approx(factors, rel=1e-9)
    assert table["vif"].is_monotonic_decreasing
    assert list(out.columns) == survivors + ["note", "level"]
    pd.testing.assert_frame_equal(out[["note", "level"]], inflated_frame[["note", "level"]])
    pd.testing.assert_frame_equal(inflated_frame, before)


def test_vif_equal_to_the_threshold_removes_nothing(inflated_frame):
    columns = ["z", "level", "p"]
    table, _ = vif_filter(inflated_frame, columns, np.inf)
    largest = table["vif"].max()  # our own factor: the library's may differ in its last bits
    table, out = vif_filter(inflated_frame, columns, largest)
    assert sorted(table["column"]) == sorted(columns)
    assert list(out.columns) == columns + ["note", "q"]
    assert largest == pytest.approx(statsmodels_factors(inflated_frame[columns]).max(), rel=1e-9)
    default_table, _ = vif_filter(inflated_frame, ["p", "q", "z", "level"])
    explicit_table, _ = vif_filter(inflated_frame, ["p", "q", "z", "level"], 5)
    pd.testing.assert_frame_equal(default_table, explicit_table)


def test_vif_single_columns_and_integer_labels():
    df = pd.DataFrame({0: [1.0, 2, 3, 4], 1: [2.0, 4, 6, 8], 2: [5.0, 1, 4, 2]})
    table, out = vif_filter(df, [0, 1])  # two collinear columns: one is left, with factor 1
    assert table.to_dict("list") == {"column": [1], "vif": [1.0]}
    assert list(out.columns) == [1, 2]
    table, out = vif_filter(df, [2], 0.5)  # a column on its own is never removed
    assert table.to_dict("list") == {"column": [2], "vif": [1.0]}
    assert list(out.columns) == [2, 0, 1]


def star98_test_part():
    """statsmodels' star98 features, the 30% test part of a stratified split
    (random_state 0) on whether more than half the pupils score above the
    median: twenty columns far from centred, most of them products of others."""
    data = sm.datasets.star98.load_pandas().data
    target = (data["NABOVE"] / (data["NABOVE"] + data["NBELOW"]) > 0.5).astype(int)
    features = data.drop(columns=["NABOVE", "NBELOW"])
    _, part, _, _ = train_test_split(features, target, test_size=0.3, stratify=target, random_state=0)
    return part


def collinear_case(name):
    """A table of one kind the variance-inflation filter meets, as a frame."""
    if name == "star98":
        return star98_test_part()
    if name == "longley":  # six economic series that rise together: factors up to about 1,800
        return sm.datasets.longley.load_pandas().exog
    rng = np.random.default_rng(31)
    n = 60
    a, b, c, d = rng.normal(size=(4, n))
    many = list(rng.normal(size=(70, 150)) + np.outer(rng.normal(size=70), rng.normal(size=150)))
    columns = {
        "well-conditioned": [a, b, c, d],
        # the intercept's own column: no factor, and no part in the others' fits
        "constant column first": [np.ones(n), a + 3, b - 2, c],
        "exact combination": [a, b, c, d, a + 2 * b],
        "more columns than rows": list(rng.normal(size=(9, 6))),
        "near-collinear pair": [a, b, a + 0.01 * c, d],
        "far from the origin": [a + 100, b + 50, c + 100, 2 * d + 30],
        # indicators that add up to the constant: with the intercept, each is
        # an exact combination of the others
        "indicator columns": [*np.eye(3)[rng.integers(0, 3, n)].T, a, b],
        "all-zero column": [a, np.zeros(n), b],
        "many columns": many,
        "many columns, one a combination": many + [many[0] - many[1] + 2 * many[2]],
        "many columns, fewer rows": list(rng.normal(size=(80, 50))),
    }[name]
    return pd.DataFrame({"c{}".format(j): v for j, v in enumerate(columns)})


# case: (columns without a factor (one value throughout), infinite factors (exact combinations))
COLLINEAR_CASES = {
    "well-conditioned": (0, 0),
    "constant column first": (1, 0),
    "exact combination": (0, 3),
    "more columns than rows": (0, 9),  # six rows: five directions about the mean
    "near-collinear pair": (0, 0),
    "far from the origin": (0, 0),
    "indicator columns": (0, 3),
    "all-zero column": (1, 0),
    "many columns": (0, 0),
    "many columns, one a combination": (0, 4),
    "many columns, fewer rows": (0, 80),
    "star98": (0, 0),
    "longley": (0, 0),
}


@pytest.mark.parametrize("case", COLLINEAR_CASES)
def test_vif_factors_are_statsmodels_own_with_an_intercept(case):
    frame = collinear_case(case)
    expected = statsmodels_factors(frame)
    table, out = vif_filter(frame, list(frame.columns), np.inf)  # nothing removed: every factor
    assert list(out.columns) == list(frame.columns)
    found = table.sort_index()["vif"].to_numpy()
    assert list(table.sort_index()["column"]) == list(frame.columns)
    assert (np.isnan(found).sum(), np.isinf(found).sum()) == COLLINEAR_CASES[case]
    # no factor where the column does not vary; where statsmodels divides by
    # zero, or finds a factor made of rounding, ours is infinite
    assert np.array_equal(np.isnan(found), np.isnan(expected))
    assert (expected[np.isinf(found)] > 1e12).all()
    finite = np.isfinite(found)
    np.testing.assert_allclose(found[finite], expected[finite], rtol=1e-9, atol=0)
    assert (found[finite] >= 1).all()


@pytest.mark.parametrize("case", ["far from the origin", "star98", "longley"])
def test_vif_does_not_change_when_a_column_is_shifted(case):
    frame = collinear_case(case)
    centred = frame - frame.mean()
    shifted = frame + np.arange(1, frame.shape[1] + 1) * 1e3
    factors = [vif_filter(f, list(frame.columns), np.inf)[0].sort_index()["vif"].to_numpy()
               for f in (frame, centred, shifted)]
    np.testing.assert_allclose(factors[1], factors[0], rtol=1e-9)
    np.testing.assert_allclose(factors[2], factors[0], rtol=1e-9)


def test_vif_of_independent_features_far_from_zero_flags_none():
    # three independent features with means 10, 5 and 50: without an
    # intercept their factors would be about 95, 28 and 120
    rng = np.random.default_rng(3)
    frame = pd.DataFrame({"a": rng.normal(10, 1, 500), "b": rng.normal(5, 1, 500), "c": rng.normal(50, 1, 500)})
    namespace = {}
    exec(code_text("vif_filter"), namespace)  # noqa: S102 - the package's own code text
    for function in (vif_filter, namespace["vif_filter"]):
        table, out = function(frame, ["a", "b", "c"])
        assert list(out.columns) == ["a", "b", "c"]
        assert (table["vif"] < 1.02).all()
        np.testing.assert_allclose(table.sort_index()["vif"], statsmodels_factors(frame), rtol=1e-9)


@pytest.mark.parametrize("threshold", [2, 5, 50])
@pytest.mark.parametrize("case", [case for case in COLLINEAR_CASES if not case.startswith("many")])
def test_vif_removes_what_its_code_text_removes(case, threshold):
    namespace = {}
    exec(code_text("vif_filter"), namespace)  # noqa: S102 - the package's own code text
    frame = collinear_case(case).assign(note="n")
    selected = [c for c in frame.columns if c != "note"]
    table, out = vif_filter(frame, selected, threshold)
    text_table, text_out = namespace["vif_filter"](frame, selected, threshold)
    assert list(out.columns) == list(text_out.columns)
    # factors that agree but for rounding may come in either order
    assert sorted(table.index) == sorted(text_table.index)
    factors = table["vif"].sort_index().to_numpy()
    text_factors = text_table["vif"].sort_index().to_numpy()
    np.testing.assert_allclose(factors, text_factors, rtol=1e-9, atol=0)
    assert table["vif"].is_monotonic_decreasing or table["vif"].isna().any()
    assert list(table["column"].sort_index()) == list(text_table["column"].sort_index())


def two_alike(seed):
    """Two columns that explain each other alike (their factors are equal in
    exact arithmetic and may differ in the last bits), with a third that
    explains neither."""
    rng = np.random.default_rng(seed)
    x = rng.normal(size=50)
    return pd.DataFrame({"u": x + rng.normal(scale=0.3, size=50), "v": x + rng.normal(scale=0.3, size=50)})


@pytest.mark.parametrize("order", [["u", "v"], ["v", "u"]])
def test_vif_factors_tied_within_rounding_remove_the_first_in_working_order(order):
    for seed in range(200):
        frame = two_alike(seed)
        factors = vif_filter(frame, order, np.inf)[0]["vif"]
        table, out = vif_filter(frame, order, factors.min() / 2)
        assert list(out.columns) == order[1:], seed


@pytest.mark.parametrize("case", ["exact combination", "more columns than rows", "all-zero column",
                                  "many columns, fewer rows", "constant column first", "indicator columns"])
def test_vif_of_exact_combinations_warns_of_nothing(case):
    frame = collinear_case(case)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        table, out = vif_filter(frame, list(frame.columns), np.inf)
        vif_filter(frame, list(frame.columns))
    assert np.isinf(table["vif"]).any() or np.isnan(table["vif"]).any()


def test_vif_keeps_columns_of_one_value():
    # the intercept's column, another constant and indicators that add up to
    # the constant: the constants have no factor and stay at any threshold;
    # the indicators are exact combinations, and the first of them leaves
    rng = np.random.default_rng(5)
    a, b = rng.normal(size=(2, 40))
    indicators = np.eye(2)[rng.integers(0, 2, 40)].T
    frame = pd.DataFrame({"one": np.ones(40), "x": indicators[0], "two": np.full(40, 2.0),
                          "y": indicators[1], "a": a, "b": b})
    table, _ = vif_filter(frame, list(frame.columns), np.inf)
    factors = dict(zip(table["column"], table["vif"]))
    assert [c for c in frame.columns if np.isnan(factors[c])] == ["one", "two"]
    assert [c for c in frame.columns if np.isinf(factors[c])] == ["x", "y"]
    assert list(table["column"])[-2:] == ["one", "two"]  # NaN sorts last
    table, out = vif_filter(frame, list(frame.columns), 1e6)
    assert list(out.columns) == ["one", "two", "y", "a", "b"]
    table, out = vif_filter(frame, list(frame.columns), 0)  # every measured column but the last leaves
    assert list(out.columns) == ["one", "two", "b"]
    assert table.set_index("column")["vif"].to_dict() == {"b": 1.0, "one": pytest.approx(np.nan, nan_ok=True),
                                                          "two": pytest.approx(np.nan, nan_ok=True)}
    only_constants = pd.DataFrame({"one": np.ones(5), "two": np.full(5, 2.0)})
    table, out = vif_filter(only_constants, ["one", "two"], 0)
    assert list(out.columns) == ["one", "two"] and table["vif"].isna().all()


# ---------------------------------------------------------------- encoders


@pytest.fixture
def encodable():
    return pd.DataFrame(
        {
            "Gender": ["Male", "Female", "Others", "Male", "Male", "Female"],
            "age": [20, 35, 41, 29, 63, 50],
            "income": [1.5, np.nan, 3.0, 2.5, 10.0, 4.0],
            "note": list("abcdef"),
        },
        index=[5, 3, 1, 0, 2, 4],
    )


@pytest.mark.parametrize("encoder, scaler", [(standardize_encoder, StandardScaler), (robust_encoder, RobustScaler)])
def test_scaling_encoders_change_only_the_chosen_columns(encodable, encoder, scaler):
    before = encodable.copy()
    out = encoder(encodable, ["income", "age"])
    assert list(out.columns) == list(encodable.columns)
    pd.testing.assert_index_equal(out.index, encodable.index)
    expected = np.nan_to_num(scaler().fit_transform(encodable[["income", "age"]].values))
    np.testing.assert_array_equal(out[["income", "age"]].to_numpy(), expected)
    assert out.loc[3, "income"] == 0.0  # the missing value comes out as 0
    pd.testing.assert_frame_equal(out[["Gender", "note"]], encodable[["Gender", "note"]])
    pd.testing.assert_frame_equal(encodable, before)
    pd.testing.assert_frame_equal(encoder(encodable, "age"), encoder(encodable, ["age"]))


def test_onehot_replaces_the_column_by_sorted_indicators_after_the_others(encodable):
    out = onehot_encoder(encodable, "Gender")
    indicators = ["Gender_Female", "Gender_Male", "Gender_Others"]
    assert list(out.columns) == ["age", "income", "note"] + indicators
    assert (out[indicators].sum(axis=1) == 1.0).all()
    assert out.loc[1, "Gender_Others"] == 1.0 and out.loc[5, "Gender_Male"] == 1.0
    both = onehot_encoder(encodable, ["note", "Gender"])
    assert list(both.columns)[:2] == ["age", "income"] and list(both.columns)[2:8] == ["note_" + c for c in "abcdef"]


@pytest.mark.parametrize("encoder", [standardize_encoder, robust_encoder, onehot_encoder])
def test_a_tuple_is_one_label(encodable, encoder):
    before = encodable.copy()
    with pytest.raises(KeyError):
        encoder(encodable, ("age", "income"))
    pd.testing.assert_frame_equal(encodable, before)


# ---------------------------------------------------------------- inputs are never written


@pytest.mark.parametrize(
    "call",
    [
        lambda df: find_columns_type(df, 3),
        lambda df: numericals_summary(df, ["age", "income"]),
        lambda df: categoricals_summary(df, ["Gender", "income"]),
        lambda df: skew_kurtosis_summary(df, ["age", "income"]),
        lambda df: pearson_correlation_filter(df, ["age", "income"], 0.1),
        lambda df: chi_square_filter(df, ["Gender", "note"], 0.1),
        lambda df: p_val_filter(df, df["age"] * 2, ["age"]),
        lambda df: vif_filter(df, ["age", "level"], 0.5),
        lambda df: standardize_encoder(df, ["age"]),
        lambda df: robust_encoder(df, ["age"]),
        lambda df: onehot_encoder(df, ["Gender"]),
    ],
)
def test_results_are_new_objects_and_the_input_stays_as_it_was(encodable, call):
    df = encodable.fillna(0.0).assign(level=[1, 2, 2, 3, 1, 5])
    before = df.copy()
    result = call(df)
    pd.testing.assert_frame_equal(df, before)
    for item in result if isinstance(result, tuple) else (result,):
        if isinstance(item, pd.DataFrame) and "age" in item.columns:
            item.loc[item.index[0], "age"] = -1  # writing a result leaves the input alone
    pd.testing.assert_frame_equal(df, before)


def _column_with_values(kind, distinct, rows=5000):
    """A column of `rows` entries holding exactly `distinct` distinct values, the last of which
    first appears in the final row."""
    codes = np.random.default_rng(distinct).permutation(np.arange(rows - 1) % max(distinct - 1, 1))
    codes = np.append(codes, distinct - 1)
    if kind == "float":
        column = np.array([np.nan, -0.0] + [0.5 * v for v in range(1, distinct)])[codes]
        column[(column == 0) & (np.arange(rows) % 2 == 0)] = 0.0  # both zeros, one value
        return pd.Series(column)
    if kind == "int":
        return pd.Series(codes * 7 - 3)
    if kind == "date":
        days = pd.to_datetime([None] + [f"2020-01-01 {h:02d}:00" for h in range(distinct - 1)])
        return pd.Series(days[codes])
    raise KeyError(kind)


@pytest.mark.parametrize("kind, distinct", [
    ("float", 1), ("float", 2), ("float", 9), ("float", 300),
    ("int", 1), ("int", 8), ("int", 9), ("int", 2000),
    ("date", 2), ("date", 20),
])
def test_distinct_counting_near_the_threshold(kind, distinct):
    """The count may stop once it passes the threshold, but never before: the last distinct value
    of each column first appears in its final row. Missing entries (NaN, NaT) count once and
    -0.0 equals 0.0, as Series.unique() counts them."""
    column = _column_with_values(kind, distinct)
    assert len(column.unique()) == distinct
    frame = pd.DataFrame({"c": column, "other": np.arange(len(column))})
    for threshold in (0, distinct - 1, distinct, distinct + 1, 2**40, 2**62, 2**70, -1, distinct + 0.5):
        expected = (["c"], ["other"]) if distinct <= threshold else ([], ["c", "other"])
        if len(column) <= threshold:
            expected = (["c", "other"], [])
        assert find_columns_type(frame, threshold) == expected, threshold
