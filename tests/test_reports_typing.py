"""Column typing shared within a report: the association with the target, the report's own
chi-square section and the chi-square getter all ask for the typing of one frame; while a
report runs the frame is typed once and the others get that result."""
import collections
import threading
from unittest import mock

import numpy as np
import pandas as pd
import pytest

from quorvia.code_generation import prep_snippets as prep
from quorvia.validations.routines import ValidationRoutine


class CountedSeries(pd.Series):
    """A column that counts how often its `unique` is looked up (the typing does, per column)."""

    lookups = collections.Counter()

    @property
    def _constructor(self):
        return CountedSeries

    def __getattribute__(self, name):
        if name == "unique":
            CountedSeries.lookups[object.__getattribute__(self, "name")] += 1
        return super().__getattribute__(name)


class CountedFrame(pd.DataFrame):
    @property
    def _constructor(self):
        return CountedFrame

    _constructor_sliced = CountedSeries


@pytest.fixture
def counted():
    CountedSeries.lookups.clear()
    rng = np.random.default_rng(0)
    n = 300
    frame = CountedFrame({
        "a": rng.normal(size=n), "b": rng.integers(0, 2, n), "c": rng.integers(0, 2, n),
        "d": rng.integers(0, 2, n), "e": rng.normal(size=n),
    })
    y = (frame["a"].to_numpy() + rng.normal(size=n) > 0).astype(int)
    return frame, y


def classification_routine(frame, y, **settings):
    half = np.full(len(y), 0.5)
    return ValidationRoutine(predicted=y, actual=y, data=frame, predicted_probability=half,
                             two_class_probability=np.c_[half, half], **settings)


@pytest.mark.parametrize("entry, module, settings", [
    ("logistic_review", "logistic_review", {}),
    ("tree_review", "tree_review", {"print_report": True, "markdown_report": False}),
    ("linear_review", "linear_review", {}),
])
def test_a_report_types_its_frame_once(in_tmp, counted, entry, module, settings):
    frame, y = counted
    obj = classification_routine(frame, y, **settings)
    if entry == "linear_review":
        obj = ValidationRoutine(predicted=frame["a"].to_numpy(), actual=frame["e"].to_numpy(), data=frame)
    # The relation chart is left out: the plotting library looks at the columns' values too.
    with mock.patch(f"quorvia.validations.routines.{module}.display"), mock.patch("matplotlib.pyplot.show"), \
            mock.patch("builtins.print"), \
            mock.patch("quorvia.validations.routines.routine_core.data_relation", return_value=None):
        getattr(obj, entry)()
    assert obj.cat_columns == ["b", "c", "d"]  # more than two: the chi-square section asked again
    assert dict(CountedSeries.lookups) == {name: 1 for name in "abcde"}
    # Outside a report every call types the frame anew.
    prep.find_columns_type(frame, 2)
    assert dict(CountedSeries.lookups) == {name: 2 for name in "abcde"}


@pytest.mark.parametrize("entry, module, markdown, mode", [
    ("logistic_review", "logistic_review", True, "manual"),
    ("logistic_review", "logistic_review", False, "Datatype"),
    ("tree_review", "tree_review", True, "x-2"),
    ("tree_review", "tree_review", False, ""),
    ("linear_review", "linear_review", True, "AUTO-2"),
    ("linear_review", "linear_review", False, "manual"),
])
def test_a_detection_mode_that_types_nothing_names_the_modes_that_do(in_tmp, counted, entry, module, markdown,
                                                                    mode):
    frame, y = counted
    settings = {"detect_type": mode, "markdown_report": markdown, "print_report": not markdown}
    obj = classification_routine(frame, y, **settings)
    if entry == "linear_review":
        obj = ValidationRoutine(predicted=frame["a"].to_numpy(), actual=frame["e"].to_numpy(), data=frame,
                                **settings)
    with mock.patch(f"quorvia.validations.routines.{module}.display"), mock.patch("matplotlib.pyplot.show"), \
            mock.patch("builtins.print"), \
            mock.patch("quorvia.validations.routines.routine_core.data_relation", return_value=None), \
            pytest.raises(AttributeError) as failed:
        getattr(obj, entry)()
    assert str(failed.value) == (
        "'ValidationRoutine' object has no attribute 'cat_columns': detect_type %r types no columns; set "
        "detect_type to 'datatype' or to 'auto-' followed by a whole number, such as 'auto-2'" % mode)
    assert not hasattr(obj, "cat_columns")


def test_within_a_report_a_frame_is_typed_once_per_threshold():
    frame = pd.DataFrame({"x": [1.0, 2.0, 3.0], "flag": [0, 1, 0]})
    prep._shared_typing_begin()
    try:
        first = prep.find_columns_type(frame, 2)
        frame["x"] = [1.0, 1.0, 1.0]  # a change within the report is not seen again
        again = prep.find_columns_type(frame, 2)
        assert again == first == (["flag"], ["x"])
        assert again[0] is not first[0] and again[1] is not first[1]  # new lists every time
        again[0].append("intruder")
        assert prep.find_columns_type(frame, 2) == (["flag"], ["x"])
        assert prep.find_columns_type(frame, 1) == (["x"], ["flag"])  # another threshold: typed now
        assert prep.find_columns_type(frame.copy(), 2) == (["x", "flag"], [])  # another frame
        assert prep.find_columns_type(frame, 2.0) == (["x", "flag"], [])  # not a whole number: typed now
        prep._shared_typing_begin()  # nested: the outer report's typing stays
        assert prep.find_columns_type(frame, 2) == (["flag"], ["x"])
        prep._shared_typing_end()
        assert prep.find_columns_type(frame, 2) == (["flag"], ["x"])
    finally:
        prep._shared_typing_end()
    assert prep.find_columns_type(frame, 2) == (["x", "flag"], [])  # forgotten at the end


def test_typing_is_shared_only_on_the_thread_of_the_report():
    frame = pd.DataFrame({"x": [1.0, 2.0, 3.0]})
    seen = []
    prep._shared_typing_begin()
    try:
        prep.find_columns_type(frame, 2)
        frame["x"] = [1.0, 1.0, 1.0]
        other = threading.Thread(target=lambda: seen.append(prep.find_columns_type(frame, 2)))
        other.start()
        other.join()
        assert prep.find_columns_type(frame, 2) == ([], ["x"])
    finally:
        prep._shared_typing_end()
    assert seen == [(["x"], [])]


def test_a_report_that_fails_forgets_its_typing(in_tmp, counted):
    frame, y = counted
    obj = classification_routine(frame, y)
    with mock.patch("quorvia.validations.routines.logistic_review.display"), \
            mock.patch.object(ValidationRoutine, "get_mutual_information_classification",
                              side_effect=RuntimeError("failed"), create=True), \
            mock.patch("builtins.print"):
        with pytest.raises(RuntimeError):
            obj.logistic_review()
    before = dict(CountedSeries.lookups)
    prep.find_columns_type(frame, 2)
    assert all(CountedSeries.lookups[name] == before[name] + 1 for name in "abcde")
