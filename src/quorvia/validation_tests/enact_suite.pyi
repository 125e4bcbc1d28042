# Stub of the compiled module quorvia.validation_tests.enact_suite, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

import unittest.case

const_perimeter_error: str

const_area_error: str

const_smoothness_error: str

const_compactness_error: str

const_fractal_dimension_error: str

const_concavity_error: str

const_symmetry_error: str

class EnactSuiteHelpers(unittest.case.TestCase):
    def setUp(self): ...
    def test_remove_columns_sparsity(self): ...
    def test_remove_columns_correlation(self): ...
    def test_remove_skew(self): ...
    def test_remove_kurtosis(self): ...

class EnactSuite(unittest.case.TestCase):
    def test_logistic_enact(self): ...
    def test_linear_enact(self): ...
    def test_classification_enact(self): ...
