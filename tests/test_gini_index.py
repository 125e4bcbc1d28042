"""gini_index against scikit-learn's roc_curve + auc, and its code text.

The compiled function computes the area from the label and score buffers with
one distribution sort; it must equal 2 * auc - 1 of scikit-learn's curve to
1e-12 whatever the scores look like (ties, huge ranges, crowded values,
integers beyond 2**53), refuse what scikit-learn refuses with the same error,
and refuse a ground truth of one class. The code text, executed on its own,
must give the same result or error.
"""
import inspect
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from sklearn import metrics

import quorvia.code_generation.metric_snippets as metric_snippets
from quorvia.code_generation.metric_snippets import gini_index
from quorvia.code_generation.prep_snippets import code_text

pytestmark = pytest.mark.reference


def reference(actual, scores):
    fpr, tpr, _ = metrics.roc_curve(actual, scores)
    return 2 * metrics.auc(fpr, tpr) - 1


def from_text():
    namespace = {}
    exec(code_text(gini_index), namespace)  # noqa: S102 - the package's own text
    return namespace["gini_index"]


TEXT = from_text()

RNG = np.random.default_rng(20240611)


def labels(n, share=0.4, rng=RNG):
    y = (rng.random(n) < share).astype(np.int64)
    y[0], y[-1] = 0, 1  # both classes
    return y


def case(name, actual, scores):
    return pytest.param(actual, scores, id=name)


N = 5000
Y = labels(N)
U = RNG.random(N)
CASES = [
    case("uniform scores", Y, U),
    case("rounded scores, many ties", Y, np.round(U, 2)),
    case("two distinct scores", Y, (U > 0.7).astype(float)),
    case("informative scores", Y, Y * 0.3 + U),
    case("inverse ranking", Y, -(Y * 0.3 + U)),
    case("perfect ranking", Y, Y + U * 0.1),
    case("predicted labels 0/1", Y, (Y + (U > 0.8)) % 2),
    case("skewed scores", Y, np.exp(30 * U)),
    case("scores across the double range", Y, np.where(U > 0.5, 1e308, -1e308) * U),
    case("subnormal scores", Y, U * 5e-324 * 8),
    case("crowded scores with a far outlier", Y, np.where(np.arange(N) == 7, 1e300, U * 1e-12)),
    case("one score per class pair of neighbours", Y, np.nextafter(0.5, 1.0) * (Y == 1) + 0.5 * (Y == 0)),
    case("signed zeros tie", Y, np.where(U > 0.5, -0.0, 0.0)),
    case("integer scores beyond 2**53", Y, (2**60 + (U * 1000).astype(np.int64)).astype(np.int64)),
    case("unsigned scores beyond 2**63", Y, np.uint64(2**63) + (U * 1000).astype(np.uint64)),
    case("float32 scores", Y, U.astype(np.float32)),
    case("boolean scores", Y, U > 0.5),
    case("labels -1 and 1", np.where(Y == 1, 1, -1), U),
    case("boolean labels", Y.astype(bool), U),
    case("float labels", Y.astype(float), U),
    case("int8 labels", Y.astype(np.int8), U),
    case("uint8 labels", Y.astype(np.uint8), U),
    case("lists", Y.tolist(), U.tolist()),
    case("series with a shuffled index", pd.Series(Y, index=RNG.permutation(N)), pd.Series(U)),
    case("one-column frame of labels", pd.DataFrame({"target": Y}), U),
    case("column vectors", Y.reshape(-1, 1), U.reshape(-1, 1)),
    case("two samples", [0, 1], [0.3, 0.2]),
    case("scores of a nullable type", Y, pd.Series(np.round(U, 1), dtype="Float64")),
    case("same score everywhere", Y, np.full(N, 0.25)),
]


@pytest.mark.parametrize("actual, scores", CASES)
def test_equals_twice_the_library_area_less_one(actual, scores):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        expected = reference(actual, scores)
        result = gini_index(actual, scores)
        text_result = TEXT(actual, scores)
    assert type(result) is np.float64
    assert abs(result - expected) <= 1e-12, (result, expected)
    assert abs(text_result - result) <= 1e-12


def test_known_values():
    y = [0, 0, 0, 0, 1, 1, 1, 1, 1]
    assert gini_index(y, [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9]) == 1.0
    assert gini_index(y, [0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1]) == -1.0
    assert gini_index(y, [0.5] * 9) == 0.0
    # labels as scores: true-positive rate less false-positive rate
    actual = [1, 1, 1, 1, 1, 0, 0, 0, 0]
    predicted = [1, 1, 1, 1, 0, 1, 0, 0, 0]
    assert gini_index(actual, predicted) == pytest.approx(0.8 - 0.25, abs=1e-15)
    # the ground truth comes first
    assert gini_index([0, 0, 1, 1], [0.1, 0.4, 0.35, 0.8]) == pytest.approx(0.5, abs=1e-15)
    with pytest.raises(ValueError, match="continuous format is not supported"):
        gini_index([0.1, 0.4, 0.35, 0.8], [0, 0, 1, 1])


@pytest.mark.parametrize("n", [1_000, 200_000])
@pytest.mark.parametrize(
    "draw",
    [
        lambda n: RNG.random(n),
        lambda n: np.round(RNG.normal(size=n), 1),
        lambda n: np.exp(RNG.normal(scale=40, size=n)),
        # nearly every score in one narrow range and a few far away
        lambda n: np.where(RNG.random(n) < 0.999, 1 + RNG.random(n) * 1e-13, RNG.normal(scale=1e6, size=n)),
        lambda n: RNG.integers(-(2**62), 2**62, n),
        lambda n: RNG.integers(0, 3, n) * 1e-300 + RNG.integers(0, 2, n) * 1e300,
    ],
    ids=["uniform", "normal, rounded", "log-normal", "crowded", "wide integers", "three tiers"],
)
def test_long_inputs_of_any_shape_of_distribution(n, draw):
    y = labels(n, share=0.3)
    scores = draw(n)
    assert abs(gini_index(y, scores) - reference(y, scores)) <= 1e-12


@settings(max_examples=300, deadline=None)
@given(
    st.lists(
        st.tuples(st.booleans(), st.sampled_from([-2.5, -0.0, 0.0, 1e-300, 0.1, 0.1 + 1e-16, 3.0, 1e300])),
        min_size=2,
        max_size=60,
    ).filter(lambda rows: len({label for label, _ in rows}) == 2)
)
def test_small_samples_with_ties_match_the_library(rows):
    actual = np.array([int(label) for label, _ in rows])
    scores = np.array([score for _, score in rows])
    assert abs(gini_index(actual, scores) - reference(actual, scores)) <= 1e-12


def outcome(function, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return function(*args), None
        except Exception as error:  # compared by type and message
            return None, error


@pytest.mark.parametrize(
    "actual, scores",
    [
        pytest.param([0, 1, 2, 1], [0.1, 0.2, 0.3, 0.4], id="three classes"),
        pytest.param([-1, 0, 0, -1], [0.1, 0.2, 0.3, 0.4], id="labels -1 and 0"),
        pytest.param(["no", "yes", "yes"], [0.1, 0.2, 0.3], id="text labels"),
        pytest.param([0, 1, 0.5], [0.1, 0.2, 0.3], id="continuous labels"),
        pytest.param([0, 1, np.nan], [0.1, 0.2, 0.3], id="missing label"),
        pytest.param([0, 1, 1], [0.1, np.nan, 0.3], id="missing score"),
        pytest.param([0, 1, 1], [0.1, np.inf, 0.3], id="infinite score"),
        pytest.param([0, 1, 1], [0.1, 0.2], id="lengths differ"),
        pytest.param([], [], id="empty"),
        pytest.param([0, 1], [[0.1, 0.9], [0.8, 0.2]], id="scores of two columns"),
        pytest.param([0, 1, 1], ["a", "b", "c"], id="text scores"),
        pytest.param(np.array([0, 1, 1], dtype=object), [0.1, 0.2, 0.3], id="object array of numbers"),
        pytest.param([[0, 1], [1]], [0.1, 0.2], id="ragged labels"),
        pytest.param([0, 1], [[0.1], [0.2, 0.3]], id="ragged scores"),
    ],
)
def test_refuses_what_the_library_refuses_with_its_error(actual, scores):
    result, error = outcome(gini_index, actual, scores)
    _, library_error = outcome(reference, actual, scores)
    assert result is None and library_error is not None
    assert type(error) is type(library_error)
    assert str(error) == str(library_error)
    _, text_error = outcome(TEXT, actual, scores)
    assert type(text_error) is type(error) and str(text_error) == str(error)


@pytest.mark.parametrize(
    "actual, scores, missing",
    [
        ([1, 1, 1], [0.1, 0.2, 0.3], "negative"),
        ([0, 0, 0], [0.1, 0.2, 0.3], "positive"),
        ([-1, -1], [0.1, 0.2], "positive"),
        (np.ones(100_000, dtype=bool), RNG.random(100_000), "negative"),
        # scores of a nullable type go through the library's curve
        ([0, 0], pd.Series([0.1, 0.2], dtype="Float64"), "positive"),
    ],
)
def test_one_class_is_refused_instead_of_a_nan(actual, scores, missing):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no warning either: the error says it
        for function in (gini_index, TEXT):
            with pytest.raises(ValueError, match="one class only: it has no %s samples" % missing):
                function(actual, scores)


def test_inputs_are_left_as_they_were():
    y = pd.Series(Y)
    scores = np.round(U, 2)
    before = scores.copy()
    gini_index(y, scores)
    np.testing.assert_array_equal(scores, before)
    pd.testing.assert_series_equal(y, pd.Series(Y))


def test_signature_and_calls_as_a_python_function():
    assert str(inspect.signature(gini_index)) == "(actual, predicted_probability)"
    assert gini_index.__doc__ is None
    assert gini_index(predicted_probability=[0.2, 0.8], actual=[0, 1]) == 1.0
    for args, kwargs in [((), {}), (([0, 1],), {}), (([0, 1], [1, 2], 3), {}), (([0, 1],), {"scores": [1, 2]})]:
        with pytest.raises(TypeError) as compiled:
            gini_index(*args, **kwargs)
        with pytest.raises(TypeError) as text:
            TEXT(*args, **kwargs)
        assert str(compiled.value) == str(text.value)


def test_module_binds_only_the_function():
    public = [name for name in vars(metric_snippets) if not name.startswith("__")]
    assert public == ["gini_index"]


def test_an_interrupt_while_the_labels_are_read_gives_back_the_warning_filters():
    class Interrupting(list):
        """Labels that are not an array, read through numpy, which is interrupted."""

        def __array__(self, dtype=None):
            raise KeyboardInterrupt

    filters, show = warnings.filters, warnings.showwarning
    before = list(filters)
    with pytest.raises(KeyboardInterrupt):
        gini_index(Interrupting([0, 1, 0, 1]), [0.1, 0.9, 0.2, 0.8])
    assert warnings.filters is filters and warnings.filters == before
    assert warnings.showwarning is show
