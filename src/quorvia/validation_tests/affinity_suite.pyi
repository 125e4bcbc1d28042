# Stub of the compiled module quorvia.validation_tests.affinity_suite, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

import unittest.case

class TestAffinity(unittest.case.TestCase):
    def test_train_affinity(self): ...
