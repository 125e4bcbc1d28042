"""Runs the shipped self-checks of the preprocessing functions under pytest."""
from quorvia.validation_tests.codegen_suite import TestEncoding, TestFilters, TestSummary  # noqa: F401
