"""Runs the shipped self-checks of the plotting functions under pytest."""
import pytest

from quorvia.validation_tests.graphs_suite import GraphsSuite  # noqa: F401

pytestmark = pytest.mark.reference
