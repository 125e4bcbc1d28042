"""Runs the shipped collaborative-filtering suite (quorvia.validation_tests.affinity_suite)
under pytest, and checks that its check tells a plain dict answer from any other."""
import random
import unittest
from unittest import mock

import pandas as pd
import pytest

from quorvia.training.recommsys import affinity
from quorvia.validation_tests import affinity_suite as suite
from quorvia.validation_tests.affinity_suite import TestAffinity  # noqa: F401  (collected)

SUITE = "quorvia.validation_tests.affinity_suite"


def run_check():
    result = unittest.TestResult()
    suite.TestAffinity("test_train_affinity").run(result)
    return result


def test_suite_binds_its_names_in_order():
    import cornac
    from cornac.models import BPR

    assert [k for k in vars(suite) if not k.startswith("__")] == [
        "TestCase", "unittest", "cornac", "BPR", "pd", "random", "AffinityExperiment",
        "TrainAffinityModel", "TestAffinity"]
    assert suite.TestCase is unittest.TestCase and suite.unittest is unittest
    assert suite.cornac is cornac and suite.BPR is BPR and suite.pd is pd
    assert suite.random is random
    assert suite.AffinityExperiment is affinity.AffinityExperiment
    assert suite.TrainAffinityModel is affinity.TrainAffinityModel


def test_suite_has_one_case_class_with_one_check():
    assert suite.TestAffinity.__bases__ == (unittest.TestCase,)
    assert suite.TestAffinity.__doc__ is None
    assert "setUp" not in vars(suite.TestAffinity)
    assert unittest.TestLoader().getTestCaseNames(suite.TestAffinity) == ["test_train_affinity"]


class Draws:
    """Stands in for the random module: hands out fixed values, recording the ranges."""

    def __init__(self, users):
        self.values = iter(users + list(range(10000, 10100)) + [r % 11 for r in range(100)])
        self.ranges = []

    def randint(self, low, high):
        self.ranges.append((low, high))
        return next(self.values)


def test_check_draws_users_items_and_ratings_and_asks_for_the_third_user():
    from cornac.models import BPR

    users = list(range(20000, 20100))
    draws = Draws(users)
    seen = {}

    class Trainer(affinity.TrainAffinityModel):
        def __init__(self, model, frame, column, *rest):
            seen.update(model=model, frame=frame.copy(), column=column, rest=rest)
            super().__init__(model, frame, column, *rest)

        def predict(self, *args, **kwargs):
            seen.update(args=args, kwargs=kwargs)
            return super().predict(*args, **kwargs)

    with mock.patch(f"{SUITE}.random", draws), mock.patch(f"{SUITE}.TrainAffinityModel", Trainer):
        result = run_check()
    assert result.wasSuccessful(), result.errors + result.failures
    assert draws.ranges == [(10000, 50000)] * 200 + [(0, 10)] * 100
    frame = seen["frame"]
    assert list(frame.columns) == ["user_id", "item_id", "rating"]
    assert list(frame.index) == list(range(100))
    assert frame["user_id"].tolist() == users
    assert frame["rating"].tolist()[:12] == list(range(11)) + [0]
    model, default = seen["model"], BPR()
    assert type(model) is BPR and model.is_fitted  # trained through run()
    assert (model.k, model.max_iter, model.learning_rate) == (
        default.k, default.max_iter, default.learning_rate)
    assert seen["column"] == "user_id" and seen["rest"] == ()
    assert seen["args"] == (20002,) and seen["kwargs"] == {}


def test_check_passes_on_the_real_trainer_with_repeated_users():
    # row 2's user also stands on rows 0 and 5
    draws = Draws([31000, 32000, 31000, 33000, 34000, 31000] + list(range(40000, 40094)))
    with mock.patch(f"{SUITE}.random", draws):
        result = run_check()
    assert result.testsRun == 1 and result.wasSuccessful(), result.errors + result.failures


class DictAnswer(dict):
    pass


@pytest.mark.parametrize("answer, passes", [
    ({"Items": [1], "Confidence": [0.5]}, True),
    ({404: "User not found"}, True),
    ({}, True),
    (DictAnswer(Items=[1], Confidence=[0.5]), False),
    ([("Items", [1])], False),
    (None, False),
])
def test_check_passes_only_a_plain_dict(answer, passes):
    class Trainer:
        def __init__(self, *args):
            pass

        def run(self):
            return None

        def predict(self, user_idx, top_k=10):
            return answer

    with mock.patch(f"{SUITE}.TrainAffinityModel", Trainer):
        result = run_check()
    assert result.testsRun == 1 and not result.errors
    assert len(result.failures) == (0 if passes else 1)


def test_a_trainer_that_cannot_train_is_an_error_of_the_check():
    class Trainer:
        def __init__(self, *args):
            pass

        def run(self):
            raise RuntimeError("cannot train")

    with mock.patch(f"{SUITE}.TrainAffinityModel", Trainer):
        result = run_check()
    assert len(result.errors) == 1 and "cannot train" in result.errors[0][1]
